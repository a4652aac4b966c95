// The data folders and the start-up file steps, run against a temporary program folder and a
// temporary per-user folder.
#include "Fakes.h"
#include "uDataFolders.h"
#include "uRectFile.h"
#include "uRemembered.h"
#include "uXMLRectList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Returns the bytes unchanged. A file that cannot be opened reads as an empty string.
std::string ReadAll(const fs::path& P) {
    std::ifstream In(P, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

// Creates the folders above the file first, so a test can name a path in a folder that does not
// exist yet. A file already there is replaced.
void WriteFile(const fs::path& P, const std::string& Data) {
    fs::create_directories(P.parent_path());
    std::ofstream(P, std::ios::binary) << Data;
}

std::string RectXml(const std::string& Name, const std::string& Type, int Version,
                    const std::string& Vfac) {
    // Laid out unlike the program's writer, so a written-anew copy differs in bytes.
    return "<?xml version=\"1.0\"?><rectifier><type>" + Type + "</type><name>" + Name +
           "</name><description>shipped " + Name + "</description><version>" +
           std::to_string(Version) +
           "</version><creationdate>2001-02-03 04:05:06</creationdate><vlaw>20</vlaw><vfac>" +
           Vfac +
           "</vfac><dres>0.042</dres><vpiv>1000</vpiv><ipks>30</ipks><ipkr>6</ipkr>"
           "</rectifier>";
}

// Files below Root, path relative to Root -> content.
std::map<std::string, std::string> Tree(const fs::path& Root) {
    // The map sorts by path, so two trees compare equal whatever order the folders are walked in.
    // Folders without files leave no trace, and a missing Root throws.
    std::map<std::string, std::string> Files;
    for (const auto& E : fs::recursive_directory_iterator(Root))
        if (E.is_regular_file()) Files[fs::relative(E.path(), Root).string()] = ReadAll(E.path());
    return Files;
}

// Sets or unsets one environment variable for its lifetime and then puts the former state back. An
// empty optional stands for an unset variable, which is not the same as one set to an empty
// string.
class ScopedEnv {
public:
    ScopedEnv(const char* AName, std::optional<std::string> Value) : Name(AName) {
        // The text is copied before Set runs, because setenv may invalidate the pointer that
        // getenv returned.
        if (const char* Old = std::getenv(AName)) Saved = Old;
        Set(Value);
    }
    ~ScopedEnv() { Set(Saved); }

private:
    void Set(const std::optional<std::string>& V) {
        if (V)
            setenv(Name, V->c_str(), 1);
        else
            unsetenv(Name);
    }
    // Only the pointer is kept, and the destructor uses it again, so the name must outlive the
    // object. A string literal does.
    const char* Name;
    std::optional<std::string> Saved;
};

class DataFolders : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device R;
        Root = fs::temp_directory_path() /
               ("rplx2-datafolders-" + std::to_string(R()) + "-" + std::to_string(R()));
        Program = Root / "program";
        // Only named here and not created: the absence of the user folders is what makes a start
        // the first run.
        AppData = Root / "appdata";
        SetProgramFolder(Program);
        AppDataEnv.emplace("APPDATA", AppData.string());

        // Version 200 is older than the current 211, so the tests can see whether an import keeps
        // the number or raises it.
        Shipped["rectifiers/a1.rect"] = RectXml("A1", "SS", 200, "0.5");
        Shipped["rectifiers/b1.rect"] = RectXml("B1", "VT", 211, "9.353");
        // Refused on two counts: an unknown type and a version above 211.
        Shipped["rectifiers/bad.rect"] = RectXml("BAD", "XX", 300, "1");
        Shipped["rectifiers/broken.rect"] = "<rectifier><name>oops";
        Shipped["rectifiers/.hidden.rect"] = RectXml("HID", "SS", 211, "1");
        Shipped["rectifiers/README.txt"] = "not a rectifier";
        Shipped["examples/default.rpx"] = std::string("\x06\x08RPLX2-00\x02\x03", 12);
        Shipped["examples/push-pull.rpx"] = "push-pull design bytes";
        Shipped["examples/.hidden"] = "hidden but copied";
        for (const auto& [Name, Data] : Shipped)
            WriteFile(Program / Name, Data);
        // Left out of Shipped because sub-folders are not copied. The map can therefore serve as
        // the list of what must arrive.
        WriteFile(Program / "examples" / "more" / "nested.rpx", "not copied");
    }
    void TearDown() override {
        // The library and the program folder are global, so they are reset for the tests that
        // follow. An empty program folder means the folder of the running executable again.
        XMLRectList.Clear();
        SetProgramFolder({});
        AppDataEnv.reset();
        std::error_code Ec;
        fs::remove_all(Root, Ec);
    }

    fs::path UserRect(const std::string& Name) const {
        return AppData / "rplx" / "rectifiers" / Name;
    }
    fs::path UserExample(const std::string& Name) const {
        return AppData / "rplx" / "examples" / Name;
    }
    std::vector<std::string> LibraryNames() const {
        std::vector<std::string> Names;
        for (int i = 0; i < XMLRectList.Count(); ++i)
            Names.push_back(XMLRectList.Entry(i)->name);
        return Names;
    }

    TFakeInteraction UI;
    fs::path Root, Program, AppData;
    std::optional<ScopedEnv> AppDataEnv;
    std::map<std::string, std::string> Shipped;
};

} // namespace

TEST_F(DataFolders, PathsDeriveFromAppDataAndTheProgramFolder) {
    EXPECT_EQ(UserDataFolder(), AppData / "rplx");
    EXPECT_EQ(UserRectifierFolder(), AppData / "rplx" / "rectifiers");
    EXPECT_EQ(UserExamplesFolder(), AppData / "rplx" / "examples");
    EXPECT_EQ(DefaultDesignFileName(), AppData / "rplx" / "examples" / "default.rpx");
    EXPECT_EQ(ProgramRectifierFolder(), Program / "rectifiers");
    EXPECT_EQ(ProgramExamplesFolder(), Program / "examples");

    // Without a set folder the path comes from the executable itself, which Linux shows as the
    // link /proc/self/exe.
    SetProgramFolder({});
    EXPECT_EQ(ProgramFolder(), fs::read_symlink("/proc/self/exe").parent_path());
}

TEST(UserDataFolderRules, EnvironmentDecides) {
    struct Case {
        std::optional<std::string> AppData, Xdg, Home;
        fs::path Expected;
    };
    // APPDATA comes first, then XDG_DATA_HOME, then .local/share below HOME. An empty variable
    // counts as unset, and a relative XDG_DATA_HOME is passed over as well, so the last three rows
    // all end below /h.
    const Case Cases[] = {
        {"/a/roaming", "/x/data", "/h", "/a/roaming/rplx"},
        {"", "/x/data", "/h", "/x/data/rplx"},
        {std::nullopt, "/x/data", "/h", "/x/data/rplx"},
        {std::nullopt, std::nullopt, "/h", "/h/.local/share/rplx"},
        {std::nullopt, "", "/h", "/h/.local/share/rplx"},
        {std::nullopt, "relative/data", "/h", "/h/.local/share/rplx"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Expected.string());
        // The three objects live for one pass of the loop, so each row starts from the real
        // environment and not from what the row before it left.
        ScopedEnv A("APPDATA", C.AppData), X("XDG_DATA_HOME", C.Xdg), H("HOME", C.Home);
        EXPECT_EQ(UserDataFolder(), C.Expected);
    }
}

TEST_F(DataFolders, FirstRunImportsValidRectifiersAndCopiesEverything) {
    RunStartupFileSteps();

    // The library holds the valid, not hidden entries in file-name order.
    EXPECT_EQ(LibraryNames(), (std::vector<std::string>{"A1", "B1"}));
    EXPECT_EQ(XMLRectList.DefaultSS(), "A1");
    EXPECT_EQ(XMLRectList.DefaultVT(), "B1");

    // Valid files were written anew, keeping the shipped version and date.
    for (const char* Name : {"a1.rect", "b1.rect"}) {
        SCOPED_TRACE(Name);
        // The shipped text has another layout than the program's writer, so equal bytes would mean
        // a plain copy instead of an import.
        EXPECT_NE(ReadAll(UserRect(Name)), Shipped[std::string("rectifiers/") + Name]);
        TXMLRectEntry Entry;
        Entry.FileName = UserRect(Name).string();
        std::string Errors;
        EXPECT_TRUE(LoadFromFile(Entry, Errors)) << Errors;
        EXPECT_EQ(Entry.creationdate, (TRectDate{2001, 2, 3, 4, 5, 6}));
        EXPECT_EQ(Entry.description, std::string("shipped ") + (Name[0] == 'a' ? "A1" : "B1"));
    }
    TXMLRectEntry A;
    A.FileName = UserRect("a1.rect").string();
    std::string Errors;
    LoadFromFile(A, Errors);
    // The 200 of the shipped file is kept: writing it anew does not raise it to the current 211.
    EXPECT_EQ(A.version, 200);
    EXPECT_EQ(A.vfac, 0.5);

    // Everything else arrived byte for byte; the sub-folder did not.
    std::map<std::string, std::string> Expected = Shipped;
    Expected.erase("rectifiers/a1.rect");
    Expected.erase("rectifiers/b1.rect");
    std::map<std::string, std::string> Got = Tree(AppData / "rplx");
    // The two imported files must exist, but their bytes differ from the shipped ones. They are
    // counted first and then taken out of both maps, so that everything else can be compared
    // exactly.
    EXPECT_EQ(Got.count("rectifiers/a1.rect") + Got.count("rectifiers/b1.rect"), 2u);
    Got.erase("rectifiers/a1.rect");
    Got.erase("rectifiers/b1.rect");
    EXPECT_EQ(Got, Expected);
    EXPECT_FALSE(fs::exists(UserExample("more")));
}

TEST_F(DataFolders, ImportSkipsFilesWithErrorsAndRunsOnlyOnce) {
    ImportFactoryRectifiers();
    // The import alone leaves out bad, broken, hidden and other files. In a full start these
    // arrive through the raw copy that follows it.
    EXPECT_EQ(Tree(UserRectifierFolder()).size(), 2u);
    EXPECT_TRUE(fs::exists(UserRect("a1.rect")));
    EXPECT_TRUE(fs::exists(UserRect("b1.rect")));
    // The files with errors are skipped without a message to the user.
    EXPECT_TRUE(UI.Messages.empty());

    // With the user folder present the import does nothing, even when it is empty.
    fs::remove(UserRect("a1.rect"));
    fs::remove(UserRect("b1.rect"));
    // The existing folder is the only sign that the import has run, so a user who deletes
    // rectifiers does not get them back from this step.
    ImportFactoryRectifiers();
    EXPECT_TRUE(fs::is_empty(UserRectifierFolder()));
}

TEST_F(DataFolders, SecondRunRestoresMissingFilesAndKeepsTheUsersOwn) {
    RunStartupFileSteps();
    const std::string UserB1 = ReadAll(UserRect("b1.rect"));
    fs::remove(UserExample("push-pull.rpx"));
    fs::remove(UserRect("a1.rect"));
    WriteFile(UserExample("default.rpx"), "the user's own default");
    // This file has a shipped name but other content. It must survive the copy, and since it is no
    // valid document it does not join the library either.
    WriteFile(UserRect("bad.rect"), "the user's own fix");

    RunStartupFileSteps();
    EXPECT_EQ(ReadAll(UserExample("push-pull.rpx")), Shipped["examples/push-pull.rpx"]);
    // The import does not run again: the missing file comes back as a raw copy.
    EXPECT_EQ(ReadAll(UserRect("a1.rect")), Shipped["rectifiers/a1.rect"]);
    EXPECT_EQ(ReadAll(UserRect("b1.rect")), UserB1);
    EXPECT_EQ(ReadAll(UserExample("default.rpx")), "the user's own default");
    EXPECT_EQ(ReadAll(UserRect("bad.rect")), "the user's own fix");
    // The library was loaded before the copy, so a1 joins at the next load.
    EXPECT_EQ(LibraryNames(), (std::vector<std::string>{"B1"}));
}

TEST_F(DataFolders, MissingProgramFoldersStillCreateTheUserFolders) {
    SetProgramFolder(Root / "nowhere");
    RunStartupFileSteps();
    EXPECT_TRUE(fs::is_directory(UserRectifierFolder()));
    EXPECT_TRUE(fs::is_directory(UserExamplesFolder()));
    // Tree lists files only, so this holds although both folders now exist.
    EXPECT_TRUE(Tree(AppData).empty());
    EXPECT_EQ(XMLRectList.Count(), 0);
}

TEST_F(DataFolders, CopyMissingFilesNeverOverwritesOrDescends) {
    const fs::path Target = Root / "target" / "deep";
    WriteFile(Target / "push-pull.rpx", "mine");
    // A dangling link of a shipped name counts as present and is left alone.
    fs::create_symlink(Root / "gone", Target / "default.rpx");
    CopyMissingFiles(Program / "examples", Target);
    EXPECT_EQ(ReadAll(Target / "push-pull.rpx"), "mine");
    // is_symlink looks at the link itself, whereas exists would follow it and report false. A copy
    // made through the link would have created the file it points to.
    EXPECT_TRUE(fs::is_symlink(Target / "default.rpx"));
    EXPECT_EQ(ReadAll(Target / ".hidden"), Shipped["examples/.hidden"]);
    EXPECT_FALSE(fs::exists(Target / "more"));
}

// The user emptied the rectifier folder: the raw copy refills it in the same start, and the
// library takes the copies at once, so the built-in circuit can be made.
TEST_F(DataFolders, AnEmptiedRectifierFolderIsRefilledAndLoadedInTheSameStart) {
    // UserRect("") is the folder itself. It exists but is empty, so the import is skipped and the
    // first load finds nothing. Only the raw copy brings the files, and the library must then be
    // loaded once more. A library that already has entries is not reloaded, as the second-run test
    // shows.
    fs::create_directories(UserRect(""));
    RunStartupFileSteps();
    EXPECT_EQ(LibraryNames(), (std::vector<std::string>{"A1", "B1"}));
    EXPECT_EQ(XMLRectList.Folder, UserRectifierFolder().string());
    EXPECT_EQ(XMLRectList.DefaultSS(), "A1");
}

// Named pipes among the shipped and the user's files: every start-up step passes them by at
// once (opening one for reading would wait for a writer), copies none of them and leaves them
// as they are. Should a step wait anyway, the pipes are opened for writing until it ends.
TEST_F(DataFolders, NamedPipesAreSkippedWithoutWaiting) {
    const std::vector<fs::path> Pipes = {Program / "rectifiers" / "pipe.rect",
                                         Program / "examples" / "pipe.rpx", UserRect("mine.rect"),
                                         UserExample("mine.rpx")};
    for (const fs::path& P : Pipes) {
        fs::create_directories(P.parent_path());
        ASSERT_EQ(::mkfifo(P.c_str(), 0600), 0) << P;
    }
    auto Run = std::async(std::launch::async, [] { RunStartupFileSteps(); });
    const bool Waited = Run.wait_for(std::chrono::seconds(5)) != std::future_status::ready;
    while (Run.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        for (const fs::path& P : Pipes)
            if (const int Fd = ::open(P.c_str(), O_WRONLY | O_NONBLOCK); Fd >= 0) ::close(Fd);
    Run.get();
    EXPECT_FALSE(Waited) << "a start-up step waited on a pipe";
    for (const fs::path& P : Pipes)
        EXPECT_EQ(fs::symlink_status(P).type(), fs::file_type::fifo) << P;
    EXPECT_FALSE(fs::exists(fs::symlink_status(UserRect("pipe.rect"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(UserExample("pipe.rpx"))));
    EXPECT_EQ(ReadAll(UserExample("push-pull.rpx")), Shipped["examples/push-pull.rpx"]);
    EXPECT_EQ(LibraryNames(), (std::vector<std::string>{"A1", "B1"}));
}
