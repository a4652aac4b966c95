#include "uDataFolders.h"

#include "uRectFile.h"
#include "uXMLRectList.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <pwd.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

fs::path ProgramFolderOverride;

std::string Env(const char* Name) {
    const char* V = std::getenv(Name);
    return V ? std::string(V) : std::string();
}

fs::path HomeFolder() {
    const std::string Home = Env("HOME");
    if (!Home.empty()) return Home;
#if defined(__unix__) || defined(__APPLE__)
    if (const passwd* P = getpwuid(getuid()); P && P->pw_dir && *P->pw_dir) return P->pw_dir;
#endif
    std::error_code Ec;
    return fs::current_path(Ec);
}

// File names of the entries of Folder that pass Keep, in byte order; nothing when the folder
// cannot be read.
template <class F> std::vector<std::string> SortedFiles(const fs::path& Folder, F&& Keep) {
    std::vector<std::string> Names;
    std::error_code Ec;
    for (fs::directory_iterator It(Folder, Ec), End; !Ec && It != End; It.increment(Ec)) {
        std::error_code Kind;
        // Symbolic links count as what they point to; folders are never taken.
        if (It->is_directory(Kind) || !It->exists(Kind)) continue;
        const std::string Name = It->path().filename().string();
        if (Keep(Name)) Names.push_back(Name);
    }
    std::sort(Names.begin(), Names.end());
    return Names;
}

// Anything of that name, a dangling link included; a path that cannot be examined counts as
// present, so nothing is written over it.
bool Present(const fs::path& Path) {
    std::error_code Ec;
    return fs::symlink_status(Path, Ec).type() != fs::file_type::not_found;
}

bool IsRectFileName(const std::string& Name) {
    constexpr std::string_view Extension = ".rect";
    // Hidden files take no part, as in the library load.
    return !Name.empty() && Name[0] != '.' && Name.size() > Extension.size() &&
           Name.compare(Name.size() - Extension.size(), Extension.size(), Extension) == 0;
}

} // namespace

fs::path ProgramFolder() {
    if (!ProgramFolderOverride.empty()) return ProgramFolderOverride;
    std::error_code Ec;
    const fs::path Exe = fs::read_symlink("/proc/self/exe", Ec);
    if (!Ec && Exe.has_parent_path()) return Exe.parent_path();
    return fs::current_path(Ec);
}

void SetProgramFolder(const fs::path& Folder) {
    ProgramFolderOverride = Folder;
}

fs::path ShippedDataFolderFor(const fs::path& ExecutableFolder) {
    std::error_code Ec;
    for (const char* Shipped : {"rectifiers", "examples", "help"})
        if (fs::is_directory(ExecutableFolder / Shipped, Ec)) return ExecutableFolder;
    const fs::path Installed = (ExecutableFolder / RPLX2_DATA_FROM_BIN).lexically_normal();
    if (fs::is_directory(Installed, Ec)) return Installed;
    return ExecutableFolder;
}

fs::path ProgramDataFolder() {
    if (!ProgramFolderOverride.empty()) return ProgramFolderOverride;
    return ShippedDataFolderFor(ProgramFolder());
}

fs::path ProgramRectifierFolder() {
    return ProgramDataFolder() / "rectifiers";
}
fs::path ProgramExamplesFolder() {
    return ProgramDataFolder() / "examples";
}
fs::path ProgramHelpFolder() {
    return ProgramDataFolder() / "help" / "html";
}

fs::path UserDataFolder() {
    const std::string AppData = Env("APPDATA");
    if (!AppData.empty()) return fs::path(AppData) / "rplx";
    // The XDG rule: a relative XDG_DATA_HOME is ignored.
    const std::string Xdg = Env("XDG_DATA_HOME");
    if (!Xdg.empty() && fs::path(Xdg).is_absolute()) return fs::path(Xdg) / "rplx";
    return HomeFolder() / ".local" / "share" / "rplx";
}

fs::path UserRectifierFolder() {
    return UserDataFolder() / "rectifiers";
}
fs::path UserExamplesFolder() {
    return UserDataFolder() / "examples";
}
fs::path DefaultDesignFileName() {
    return UserExamplesFolder() / "default.rpx";
}

void ImportFactoryRectifiers() {
    const fs::path Target = UserRectifierFolder();
    // The user folder's existence alone marks the first run as done.
    if (Present(Target)) return;
    std::error_code Ec;
    fs::create_directories(Target, Ec);
    const fs::path Source = ProgramRectifierFolder();
    for (const std::string& Name : SortedFiles(Source, IsRectFileName)) {
        try {
            TXMLRectEntry Entry;
            Entry.FileName = (Source / Name).string();
            std::string ErrorText;
            LoadFromFile(Entry, ErrorText);
            if (!ErrorText.empty()) continue;
            Entry.FileName = (Target / Name).string();
            SaveToFile(Entry);
        } catch (const std::exception&) {
            // A file that cannot be imported is left to the raw copy of step 4.
        }
    }
}

void CopyMissingFiles(const fs::path& Source, const fs::path& Target) {
    std::error_code Ec;
    fs::create_directories(Target, Ec);
    // One listing of the target instead of a look-up per file: every start runs this, and a
    // system call can cost more than the rest of the step. A target that cannot be listed is
    // asked about each name.
    std::set<std::string> Existing;
    bool Listed = false;
    {
        std::error_code ListEc;
        fs::directory_iterator It(Target, ListEc), End;
        for (Listed = !ListEc; Listed && It != End; It.increment(ListEc)) {
            Existing.insert(It->path().filename().string());
            if (ListEc) Listed = false;
        }
        if (ListEc) Listed = false;
    }
    for (const std::string& Name : SortedFiles(Source, [](const std::string&) { return true; })) {
        const fs::path To = Target / Name;
        if (Listed ? Existing.count(Name) > 0 : Present(To)) continue;
        fs::copy_file(Source / Name, To, fs::copy_options::none, Ec);
        // A half-written copy would never be replaced later, so it goes; a file that
        // appeared meanwhile is someone else's and stays.
        if (Ec && Ec != std::errc::file_exists) fs::remove(To, Ec);
    }
}

void CopyExamples() {
    CopyMissingFiles(ProgramExamplesFolder(), UserExamplesFolder());
}
void CopyRectifiers() {
    CopyMissingFiles(ProgramRectifierFolder(), UserRectifierFolder());
}

void RunStartupFileSteps() {
    ImportFactoryRectifiers();
    std::string ErrorText;
    LoadFromFolder(XMLRectList, UserRectifierFolder(), ErrorText);
    CopyExamples();
    CopyRectifiers();
    // An empty user folder has just been filled by the raw copy; the library takes the copies
    // now rather than at the next start.
    if (XMLRectList.Count() == 0) LoadFromFolder(XMLRectList, UserRectifierFolder(), ErrorText);
}
