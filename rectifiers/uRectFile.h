// Reading and writing of .rect rectifier definition files, and loading the library folder.
#pragma once

#include "uXMLRectList.h"

#include <filesystem>
#include <string>

// Reads Entry.FileName into every other field. ErrorText is cleared, then receives one line
// ("...\r\n") per problem; the entry is usable when it stays empty (the return value says so).
bool LoadFromFile(TXMLRectEntry& Entry, std::string& ErrorText);

// Writes the entry to Entry.FileName through a temporary file in the same folder, so a failed
// save leaves any earlier file untouched. Raises std::runtime_error
// "Unable to save <path>: <reason>".
void SaveToFile(const TXMLRectEntry& Entry);

// Fills List afresh from the "*.rect" files of Folder, in byte order of their names. Refused
// files are left out; their error lines are collected in ErrorText.
void LoadFromFolder(TXMLRectList& List, const std::filesystem::path& Folder,
                    std::string& ErrorText);

// Number and date texts of the .rect format; they never depend on the locale.
std::string FormatRectReal(double Value);
std::string FormatRectDate(const TRectDate& Date);
