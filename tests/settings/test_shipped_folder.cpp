// Where the programs find their shipped folders: beside the executable in a build tree, in
// share/rplx2 of an installed tree wherever that tree was put.
#include "uDataFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks the lookup of shipped folders against real but empty trees on disk. Every test gets its
// own randomly named Root under the temporary directory, fills it through Make when the lookup
// depends on what exists, and compares the returned path with the expected one. Teardown lifts the
// program folder override, which would otherwise outlast the test, and then deletes the tree.
class ShippedFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // Two random numbers go into the name so that test processes running side by side do not
        // wipe each other's Root.
        std::random_device R;
        Root = fs::temp_directory_path() /
               ("rplx2-shipped-" + std::to_string(R()) + "-" + std::to_string(R()));
        fs::create_directories(Root);
    }
    void TearDown() override {
        SetProgramFolder({});
        // With an error code remove_all reports failure instead of throwing, so a file that cannot
        // be deleted does not fail the test.
        std::error_code Ec;
        fs::remove_all(Root, Ec);
    }
    // Folders end in "/", anything else is an empty file.
    void Make(const std::vector<std::string>& Entries) {
        for (const std::string& E : Entries) {
            // back() needs a non-empty string, so an entry must never be "".
            if (E.back() == '/') {
                fs::create_directories(Root / E);
            } else {
                // An ofstream creates no folders, so the parent has to exist first: "bin/rplx2"
                // makes bin and then an empty file rplx2 in it.
                fs::create_directories((Root / E).parent_path());
                std::ofstream(Root / E) << "";
            }
        }
    }
    fs::path Root;
};

} // namespace

TEST_F(ShippedFolder, BesideTheProgramFirstThenTheInstalledDataFolder) {
    struct Case {
        const char* What;
        std::vector<std::string> Entries;
        const char* Expected; // relative to Root
    };
    const std::vector<Case> Cases = {
        {"build tree", {"bin/rplx2", "bin/rectifiers/", "bin/examples/", "bin/help/html/"}, "bin"},
        {"build tree with only the help pages", {"bin/help/html/"}, "bin"},
        {"installed",
         {"bin/rplx2", "share/rplx2/rectifiers/", "share/rplx2/examples/"},
         "share/rplx2"},
        {"both: the folders beside the program win",
         {"bin/examples/", "share/rplx2/examples/"},
         "bin"},
        {"a file named like a shipped folder is no folder",
         {"bin/rectifiers", "share/rplx2/rectifiers/"},
         "share/rplx2"},
        {"nothing shipped anywhere", {"bin/rplx2", "share/other/"}, "bin"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        // All cases share one Root, so a folder left from the case before could be found and
        // decide the answer.
        fs::remove_all(Root);
        fs::create_directories(Root / "bin");
        Make(C.Entries);
        // Paths compare element by element, not by the folder they lead to: "bin/../share/rplx2"
        // would not equal "share/rplx2", so the result has to come back already normalised.
        EXPECT_EQ(ShippedDataFolderFor(Root / "bin"), (Root / C.Expected).lexically_normal());
    }
}

TEST_F(ShippedFolder, AMovedInstallFindsItsDataRelativeToTheProgram) {
    Make({"first/bin/rplx2", "first/share/rplx2/rectifiers/"});
    EXPECT_EQ(ShippedDataFolderFor(Root / "first" / "bin"), Root / "first" / "share" / "rplx2");
    // The second lookup runs in the same process after the whole tree has moved, so an answer
    // remembered from the first would name a folder that is gone.
    fs::rename(Root / "first", Root / "moved");
    EXPECT_EQ(ShippedDataFolderFor(Root / "moved" / "bin"), Root / "moved" / "share" / "rplx2");
}

TEST_F(ShippedFolder, ProgramFoldersFollowTheShippedFolder) {
    // Neither this folder nor its subfolders are created, so the checks below concern how the
    // paths are joined, not what exists.
    SetProgramFolder(Root / "program");
    EXPECT_EQ(ProgramDataFolder(), Root / "program");
    EXPECT_EQ(ProgramRectifierFolder(), Root / "program" / "rectifiers");
    EXPECT_EQ(ProgramExamplesFolder(), Root / "program" / "examples");
    EXPECT_EQ(ProgramHelpFolder(), Root / "program" / "help" / "html");

    // Without the override the running program's own folder decides.
    SetProgramFolder({});
    EXPECT_EQ(ProgramDataFolder(), ShippedDataFolderFor(ProgramFolder()));
}
