// Inputs kept from fuzzing and hand-made hostile files: the readers refuse or accept them
// cleanly, never crash, and what they accept writes back unchanged.
#include "Fakes.h"
#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uRectFile.h"
#include "uRemembered.h"
#include "uStream.h"
#include "uXMLRectList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const fs::path Fixtures = RPLX2_FUZZ_FIXTURES;

std::string ReadAll(const fs::path& P) {
    std::ifstream In(P, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

// Gives the written form as a string, so two circuits can be compared by comparing what the writer
// makes of them.
std::string Save(const TBlocks& B) {
    std::ostringstream Out;
    TValueWriter W(Out);
    WriteDesign(B, W);
    return Out.str();
}

} // namespace

TEST(FuzzFixtures, DesignFilesAreRefusedOrReadCleanly) {
    TFakeInteraction UI;
    std::string Errors;
    // Filled before any design is read. The list is shared by the whole process, which is why the
    // test empties it at its end.
    LoadFromFolder(XMLRectList, fs::path(RPLX2_SOURCE_DIR) / "data" / "rectifiers", Errors);
    ASSERT_GT(XMLRectList.Count(), 0);
    int Seen = 0;
    for (const auto& E : fs::directory_iterator(Fixtures / "design")) {
        const std::string Name = E.path().filename().string();
        SCOPED_TRACE(Name);
        ++Seen;
        std::istringstream In(ReadAll(E.path()));
        TValueReader R(In);
        TBlocks Blocks;
        bool Read = true;
        try {
            ReadDesign(Blocks, R);
        } catch (const std::exception&) {
            // An exception derived from std::exception counts as a refusal; anything else that
            // escapes ends the test as a failure.
            Read = false;
        }
        // A "refused-" file must be refused; whatever is read writes back and reads again.
        EXPECT_EQ(Read, Name.rfind("refused-", 0) != 0);
        if (Read) {
            const std::string Once = Save(Blocks);
            std::istringstream Again(Once);
            TValueReader R2(Again);
            TBlocks Copy;
            ReadDesign(Copy, R2);
            // Compares the first writing with the second, not with the fixture's own bytes, so a
            // file the reader accepts in another spelling still passes.
            EXPECT_EQ(Save(Copy), Once);
        }
    }
    // An empty folder would otherwise pass without checking anything.
    EXPECT_GT(Seen, 0);
    XMLRectList.Clear();
}

TEST(FuzzFixtures, RectFilesGiveErrorLines) {
    TFakeInteraction UI;
    int Seen = 0;
    for (const auto& E : fs::directory_iterator(Fixtures / "rect")) {
        SCOPED_TRACE(E.path().filename().string());
        ++Seen;
        TXMLRectEntry Entry;
        Entry.FileName = E.path().string();
        std::string Errors;
        // No fixture in this folder may load, and the error text has to contain the name of the
        // file at fault.
        EXPECT_FALSE(LoadFromFile(Entry, Errors));
        EXPECT_NE(Errors.find(E.path().filename().string()), std::string::npos) << Errors;
    }
    EXPECT_GT(Seen, 0);
}
