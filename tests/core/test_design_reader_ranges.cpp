// Mutated design files: names beyond any sensible length, values no dialog allows and chains
// the editor could never build are refused; what the driver refuses itself is still read.
#include "Fakes.h"
#include "StreamBytes.h"
#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uStream.h"
#include "uXMLRectList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

using namespace stream_bytes;

namespace {

// A string of a long tag: its 4-byte count, then Body, which may hold less than it claims.
std::string Tagged(uint8_t Tag, uint32_t Count, const std::string& Body) {
    // Count goes out lowest byte first: 40000, which is 0x9C40, becomes 40 9C 00 00. It is written
    // as given and not measured from Body, so a case can claim 100000000 characters and supply
    // none.
    std::string S(1, static_cast<char>(Tag));
    char Length[4];
    for (int i = 0; i < 4; ++i)
        Length[i] = static_cast<char>(Count >> (8 * i));
    S.append(Length, 4);
    return S + Body;
}

std::string Repeat(const std::string& Piece, int Times) {
    std::string S;
    for (int i = 0; i < Times; ++i)
        S += Piece;
    return S;
}

std::string Mark() {
    return Str("RPLX2-00");
}
// Count is the caller's claim and is not checked against Records. The case with the 100 MB name
// announces two blocks and holds one, as the name has to be refused before the second is reached.
std::string File(int Count, const std::string& Records) {
    return Mark() + Int(Count) + Records;
}

// RectName is spliced in as bytes that are already encoded, so a case can pass a string with a
// false count from Tagged. A plain name has to go through Str first.
std::string Source(double V, double Rs, const std::string& RectName = Str("1N4007")) {
    return Str("TBlockSourceFWS") + Float(V) + Float(Rs) + RectName;
}
std::string Src() {
    return Source(250, 30);
}
std::string Doubler(double Rs, double E1, double E2) {
    return Str("TBlockSourceVDS") + Float(100) + Float(Rs) + Float(1e-4) + Float(E1) + Float(1e-4) +
           Float(E2) + Str("1N4007");
}
std::string C(double Esr = 1) {
    return Str("TBlockFilterC") + Float(1e-4) + Float(Esr);
}
std::string RC(double Esr = 1) {
    return Str("TBlockFilterRC") + Float(100) + Float(1e-4) + Float(Esr);
}
std::string LC(double Dcr, double Esr = 1) {
    return Str("TBlockFilterLC") + Float(1) + Float(Dcr) + Float(1e-4) + Float(Esr);
}
std::string Tap(double I1 = 0.01, double I2 = 0.01, double T = 0) {
    return Str("TBlockFilterT") + Float(I1) + Float(I2) + Float(T);
}
std::string LoadR() {
    return Str("TBlockLoadR") + Float(1000);
}
std::string LoadI(double I1, double I2, double T) {
    return Str("TBlockLoadI") + Float(I1) + Float(I2) + Float(T);
}

// Gives each test an empty chain, a library with one rectifier and a counter of change notices.
// The library is a global, so what SetUp adds must be taken out again in TearDown or the next test
// would find it.
class DesignReader : public ::testing::Test {
protected:
    void SetUp() override {
        auto E = std::make_unique<TXMLRectEntry>("1N4007");
        E->type = "SS";
        XMLRectList.Add(std::move(E));
        Blocks.OnChange = [this](TBlocks*, const TChainEdit*) { ++Changes; };
    }
    void TearDown() override {
        // The chain goes first, while the library entries its rectifiers refer to still exist.
        Blocks.Clear();
        XMLRectList.Clear();
    }
    void Load(const std::string& Data) { LoadDesignBytes(Blocks, Data); }

    TFakeInteraction UI;
    TBlocks Blocks;
    int Changes = 0;
};

} // namespace

// A refused case checks more than the message: the default chain set up before it must survive
// byte for byte, with no change notified. A reader that altered the chain before finding the fault
// would fail here.
TEST_F(DesignReader, MutatedRecordsAreRefusedWithTheirMessageOrRead) {
    const std::string Corrupt = DesignFileCorrupt;
    const std::string Illegal = "Cannot open the file - illegal block combination (a current tap "
                                "right after the source, before the load or after another tap, "
                                "or a C filter not right after the source)";
    // One byte above the limit; a further case uses a name of exactly MaxNameBytes and must load,
    // which pins the limit from both sides.
    const std::string Huge(MaxNameBytes + 1, 'N');
    struct Case {
        const char* What;
        std::string Data;
        std::string Message; // empty: the file is read
    };
    // The UTF-16 case repeats U+20AC, which takes two bytes there but three in UTF-8: 40000 units
    // become 120000 bytes. The block numbers in the messages start at 1, so in the chain of
    // source, C filter, sink and resistor the misplaced load is block 3.
    const Case Cases[] = {
        // Names: a string longer than any name is corrupt, before it is read whole.
        {"rectifier name one byte too long", File(2, Source(250, 30, Str(Huge)) + LoadR()),
         Corrupt},
        {"class name one byte too long", File(2, Src() + Str(Huge) + Float(1)), Corrupt},
        {"rectifier name claiming 100 MB", File(2, Source(250, 30, Tagged(12, 100000000, ""))),
         Corrupt},
        {"UTF-16 name of few units but too many UTF-8 bytes",
         File(2, Source(250, 30, Tagged(18, 40000, Repeat("\xAC\x20", 40000))) + LoadR()), Corrupt},
        {"rectifier name of the longest length",
         File(2, Source(250, 30, Str(std::string(MaxNameBytes, 'N'))) + LoadR()), ""},
        // Values: none that a dialog bounds may be negative; zero stays where it is no divisor.
        {"negative C filter ESR", File(3, Src() + C(-0.5) + LoadR()), Corrupt},
        {"negative RC filter ESR", File(4, Src() + C() + RC(-0.5) + LoadR()), Corrupt},
        {"negative LC filter DCR", File(3, Src() + LC(-10) + LoadR()), Corrupt},
        {"negative LC filter ESR", File(3, Src() + LC(10, -0.5) + LoadR()), Corrupt},
        {"negative source resistance", File(3, Source(250, -0.5) + C() + LoadR()), Corrupt},
        {"negative transformer voltage", File(3, Source(-250, 30) + C() + LoadR()), Corrupt},
        {"negative doubler ESR", File(2, Doubler(10, -1, 1) + LoadR()), Corrupt},
        {"negative sink current", File(3, Src() + C() + LoadI(-1, -1, 0)), Corrupt},
        {"negative second sink current", File(3, Src() + C() + LoadI(0.1, -0.1, 0.5)), Corrupt},
        {"negative step time", File(3, Src() + C() + LoadI(0.1, 0.2, -1)), Corrupt},
        {"negative tap current", File(5, Src() + C() + Tap(0.01, -0.01) + RC() + LoadR()), Corrupt},
        {"zero ESR, DCR and currents, negative zero",
         File(6, Src() + C(0) + LC(0, 1) + Tap(0, -0.0) + RC() + LoadI(0, 0, 0)), ""},
        {"zero source resistance before an ESR", File(3, Source(250, 0) + C() + LoadR()), ""},
        // Chains: what the editor's rules refuse.
        {"tap right after the source", File(4, Src() + Tap() + RC() + LoadR()), Illegal},
        {"tap right before the load", File(4, Src() + C() + Tap() + LoadR()), Illegal},
        {"tap after a tap", File(5, Src() + C() + Tap() + Tap() + LoadR()), Illegal},
        {"C filter not right after the source", File(4, Src() + RC() + C() + LoadR()), Illegal},
        {"two sources", File(4, Src() + Src() + C() + LoadR()),
         "Cannot open the file - block 2 is a source; only the first block may be one"},
        {"filter left of the source", File(3, C() + Src() + LoadR()),
         "Cannot open the file - block 2 is a source; only the first block may be one"},
        {"two loads", File(4, Src() + C() + LoadI(0.1, 0.1, 0) + LoadR()),
         "Cannot open the file - block 3 is a load; only the last block may be one"},
        // A chain without its source or its load is left for the driver to refuse.
        {"no load", File(2, Src() + C()), ""},
        {"a load alone", File(1, LoadR()), ""},
    };
    for (const Case& K : Cases) {
        SCOPED_TRACE(K.What);
        // MakeDefault may itself raise OnChange, so the counter is reset after it and just before
        // the load.
        Blocks.MakeDefault();
        const std::string Before = SaveDesignBytes(Blocks);
        Changes = 0;
        try {
            Load(K.Data);
            EXPECT_EQ(K.Message, "") << "accepted";
            // A case that is read must also save to the same bytes, so no value may be normalised
            // on the way: the -0.0 tap current has to keep its sign.
            EXPECT_EQ(SaveDesignBytes(Blocks), K.Data);
        } catch (const std::exception& E) {
            EXPECT_EQ(E.what(), K.Message);
            EXPECT_EQ(SaveDesignBytes(Blocks), Before);
            EXPECT_EQ(Changes, 0);
        }
        // Checked on both paths, since a refusal leaves the reader by an exception and the flag
        // must be down then as well.
        EXPECT_FALSE(Blocks.Loading);
    }
}

// A name the library lacks is echoed cut, with its control characters escaped, wherever it
// is shown: the message that refuses the run, the schematic's label, the library's lookup.
TEST_F(DesignReader, AMissingRectifierOfAHugeNameIsShownCut) {
    // 60003 bytes, which must be within MaxNameBytes, as the file has to load before the
    // shortening can be seen.
    const std::string Name = "GZ\n" + std::string(60000, 'Z');
    Load(File(3, Source(250, 30, Str(Name)) + C() + LoadR()));
    const TElement* Missing = Blocks.MissingRectifier();
    ASSERT_NE(Missing, nullptr);
    EXPECT_EQ(Missing->RectName, Name);

    const std::string Text = MissingRectifierText(Missing->RectName);
    EXPECT_LT(Text.size(), 400u) << Text.substr(0, 200);
    // rfind with position 0 is a starts-with test. The line feed has to appear as the four
    // characters \x0A, so it cannot break the message into two lines.
    EXPECT_EQ(Text.rfind("The rectifier \"GZ\\x0AZZZ", 0), 0u) << Text.substr(0, 200);
    EXPECT_NE(Text.find("...\" is not in the rectifier library"), std::string::npos)
        << Text.substr(0, 200);

    const std::string Label = Missing->LabelText();
    EXPECT_LT(Label.size(), 100u) << Label.substr(0, 200);
    EXPECT_EQ(Label.rfind("D1 (missing) GZ\\x0A", 0), 0u) << Label.substr(0, 200);

    try {
        XMLRectList.RectObject(Name);
        ADD_FAILURE() << "found";
    } catch (const std::runtime_error& E) {
        EXPECT_LT(std::strlen(E.what()), 200u);
    }

    Blocks.ReportInterval = 1e-4;
    Blocks.EndTime = 0.01;
    try {
        // The run must be refused with exactly the text checked above. ADD_FAILURE does not throw,
        // so it cannot end up in the catch below.
        Blocks.Simulate(5e-5);
        ADD_FAILURE() << "ran";
    } catch (const std::runtime_error& E) {
        EXPECT_EQ(E.what(), Text);
    }
}
