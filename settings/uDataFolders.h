// The data folders and the start-up file steps: shipped files beside the program, the user's
// working copies under the per-user application-data folder.
#pragma once

#include <filesystem>

// The folder of the running executable. Tests point it elsewhere with SetProgramFolder; an
// empty path returns to the executable's folder.
std::filesystem::path ProgramFolder();
void SetProgramFolder(const std::filesystem::path& Folder);

// Where the shipped folders (rectifiers, examples, help/html) lie for a program in
// ExecutableFolder: beside it when it holds any of them (a build tree, a portable copy), else
// in the installed data folder reached from it (bin/../share/rplx2), so a moved install still
// finds its data.
std::filesystem::path ShippedDataFolderFor(const std::filesystem::path& ExecutableFolder);
// The shipped folders of the running program; SetProgramFolder points it at that folder exactly.
std::filesystem::path ProgramDataFolder();
std::filesystem::path ProgramRectifierFolder();
std::filesystem::path ProgramExamplesFolder();
std::filesystem::path ProgramHelpFolder();

// APPDATA when set and not empty, else $XDG_DATA_HOME or ~/.local/share; then "rplx".
std::filesystem::path UserDataFolder();
std::filesystem::path UserRectifierFolder();
std::filesystem::path UserExamplesFolder();
// The design that start-up and File New open.
std::filesystem::path DefaultDesignFileName();

// First run only (no user rectifier folder yet): creates the folder and writes every shipped
// .rect file that loads without error lines into it anew. Never raises.
void ImportFactoryRectifiers();
// Copies every file of Source (not its sub-folders) that Target lacks, creating Target first.
// Existing files are never overwritten; failed copies are skipped. Never raises.
void CopyMissingFiles(const std::filesystem::path& Source, const std::filesystem::path& Target);
void CopyExamples();
void CopyRectifiers();

// Start-up steps 1 to 4: import, load the library from the user rectifier folder (its error
// text dropped), copy the examples, copy the rectifiers; a library still empty then is loaded
// again from the copies.
void RunStartupFileSteps();
