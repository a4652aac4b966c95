// The element kinds' descriptions and what the block class descriptions add to them: that
// each kind's numbers are the ones its elements refer to, that the zero-divisor rule, the
// pictures and the netlist follow the descriptions.
#include "Fakes.h"
#include "uBlockClasses.h"
#include "uCoreBlock.h"
#include "uCoreBlocks.h"
#include "uElementKinds.h"
#include "uFormat.h"
#include "uSpiceNetlist.h"
#include "uXMLRectList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

namespace {

// Each test starts with the rectifiers AddOneRectifierOfEachType() adds, and TearDown() empties
// the global XMLRectList so that no entry carries over into the next test.
class ElementKinds : public ::testing::Test {
protected:
    void SetUp() override { AddOneRectifierOfEachType(); }
    void TearDown() override { XMLRectList.Clear(); }
    // As a member it exists before SetUp() runs and outlives TearDown().
    TFakeInteraction UI;
};

// Values that are all positive and all different, with Zero (if any) set to 0.
std::vector<double> ValuesOf(const TBlockClass& C, size_t Zero = SIZE_MAX) {
    // Field i gets 2.5 + 10 * i, so three fields give 2.5, 12.5 and 22.5, and a number found in an
    // element points back to one field. The default Zero, SIZE_MAX, equals no index and leaves
    // every value positive.
    std::vector<double> V;
    for (size_t i = 0; i < C.Fields.size(); ++i)
        V.push_back(i == Zero ? 0.0 : 2.5 + 10 * static_cast<double>(i));
    return V;
}

// The rectifier's name must suit the class: "5AR4" where its type is "VT", "1N4007" for all the
// others. Only a pointer to the values is handed on, not their count, so V needs one value for
// each of the class's fields.
std::unique_ptr<TBlock> Make(const TBlockClass& C, const std::vector<double>& V) {
    return C.Make(C.RectifierType == "VT" ? "5AR4" : "1N4007", V.data());
}

} // namespace

TEST_F(ElementKinds, EveryKindCodeIsDescribedOnceAndNoOther) {
    std::set<TElementKind> Seen;
    // The leading :: is needed: inside a TEST_F the plain name ElementKinds means the fixture
    // class, not the function. K must be a reference too, because the look-up below is compared by
    // address with the table's own entry.
    for (const TElementKindInfo& K : ::ElementKinds()) {
        EXPECT_TRUE(Seen.insert(K.Kind).second) << static_cast<int>(K.Kind);
        EXPECT_EQ(FindElementKind(K.Kind), &K);
    }
    for (int Code = 0; Code <= 6; ++Code)
        EXPECT_TRUE(Seen.count(static_cast<TElementKind>(Code))) << Code;
    // Codes 0 to 6 were all found above, so a count of exactly 7 rules out any further kind. A new
    // kind has to change this number, the loop's end and the code 7 used as unknown below.
    EXPECT_EQ(Seen.size(), 7u);
    EXPECT_EQ(FindElementKind(static_cast<TElementKind>(7)), nullptr);
    EXPECT_EQ(FindKindValue(static_cast<TElementKind>(7), 1), nullptr);
}

// A slot the description names must be one the element fills (a sweep writes through it), and
// together the described slots of a block's elements are every number of its record, each
// once: what the dialogs edit is what the file keeps.
TEST_F(ElementKinds, DescribedNumbersAreExactlyTheBlocksRecord) {
    for (const TBlockClass& C : BlockClasses()) {
        SCOPED_TRACE(std::string(C.Name));
        const std::vector<double> V = ValuesOf(C);
        const auto B = Make(C, V);
        // A multiset, so that a number described twice counts twice and spoils the comparison at
        // the end; a plain set would hide it.
        std::multiset<double> Described;
        for (const auto& E : B->Elements) {
            const TElementKindInfo* Kind = FindElementKind(E->Kind);
            // ASSERT rather than EXPECT, since the pointer is dereferenced just below.
            ASSERT_NE(Kind, nullptr);
            std::set<int> Slots;
            for (const TKindValue& Value : Kind->Values) {
                EXPECT_TRUE(Slots.insert(Value.Slot).second) << E->Name << " slot " << Value.Slot;
                EXPECT_FALSE(SlotRef(*E, Value.Slot).IsShared()) << E->Name << " " << Value.Slot;
                Described.insert(SlotRef(*E, Value.Slot).Get());
            }
            // The reverse check: a slot from 1 to 4 that the kind does not describe must report
            // itself as shared. An element that fills a slot its kind leaves out fails here.
            for (int Slot = 1; Slot <= 4; ++Slot) {
                if (!Slots.count(Slot)) {
                    EXPECT_TRUE(SlotRef(*E, Slot).IsShared()) << E->Name << " slot " << Slot;
                }
            }
        }
        // With three fields the elements together must give exactly 2.5, 12.5 and 22.5. A
        // forgotten field is missing on the left, and a number reached through two slots appears
        // there twice.
        EXPECT_EQ(Described, std::multiset<double>(V.begin(), V.end()));
    }
}

TEST_F(ElementKinds, SweepNamesAndDialogRowsAreDistinctWithinAKind) {
    for (const TElementKindInfo& K : ::ElementKinds()) {
        SCOPED_TRACE(static_cast<int>(K.Kind));
        // The sets are made anew for each kind, so two kinds may use the same name; only a repeat
        // within one kind fails.
        std::set<std::string_view> Sweep, Edits;
        for (const TKindValue& V : K.Values) {
            EXPECT_TRUE(Sweep.insert(V.SweepName).second) << V.SweepName;
            EXPECT_TRUE(Edits.insert(V.EditName).second) << V.EditName;
            EXPECT_TRUE(V.EditName.starts_with("edt")) << V.EditName;
            EXPECT_FALSE(V.Caption.empty());
            EXPECT_LT(V.Limit.Min, V.Limit.Max);
        }
        // This holds both ways: a kind with the rectifier choice has no values, and a kind without
        // it has at least one.
        EXPECT_EQ(K.Dialog.Extra == TDialogExtra::RectifierChoice, K.Values.empty());
    }
}

TEST_F(ElementKinds, EveryHelpKeywordNamesAShippedPage) {
    const std::filesystem::path Help = std::filesystem::path(RPLX2_SOURCE_DIR) / "data/help/html";
    const std::string Prefix = "rplx2help/";
    // The ASSERT leaves only this lambda, so the remaining keywords are still checked. It also
    // guards the substr() below, which drops the prefix: "rplx2help/x.html" is looked for as
    // x.html in the help folder.
    auto Check = [&](std::string_view Keyword) {
        ASSERT_TRUE(Keyword.starts_with(Prefix)) << Keyword;
        EXPECT_TRUE(std::filesystem::is_regular_file(Help / Keyword.substr(Prefix.size())))
            << Keyword;
    };
    for (const TElementKindInfo& K : ::ElementKinds()) {
        Check(K.Dialog.HelpKeyword);
        for (const TKindValue& V : K.Values)
            Check(V.Limit.HelpKeyword);
    }
}

// The values the simulation divides by, as the chain's rule names them: capacitances,
// inductances and the load's resistance; the doubler's charging paths are its own check.
TEST_F(ElementKinds, ZeroDivisorFollowsTheKindsAndTheDoublersPaths) {
    const std::map<std::string_view, std::set<std::string_view>> Divisors{
        {"TBlockSourceVDS", {"Capacitance1", "Capacitance2"}},
        {"TBlockSourceVDT", {"Capacitance1", "Capacitance2"}},
        {"TBlockFilterC", {"Capacitance"}},
        {"TBlockFilterRC", {"Capacitance"}},
        {"TBlockFilterLC", {"Inductance", "Capacitance"}},
        {"TBlockLoadR", {"Resistance"}},
    };
    for (const TBlockClass& C : BlockClasses()) {
        SCOPED_TRACE(std::string(C.Name));
        EXPECT_FALSE(BlockHasZeroDivisor(*Make(C, ValuesOf(C))));
        // A class that is not in the map has no dividing field, so zeroing any of its fields must
        // leave the answer false.
        const auto It = Divisors.find(C.Name);
        for (size_t i = 0; i < C.Fields.size(); ++i) {
            const bool Divides = It != Divisors.end() && It->second.count(C.Fields[i].Name);
            // Only field i is zero and the rest stay positive. For TBlockFilterRC a zero
            // Capacitance must be reported, and a zero in any other field must not.
            const auto B = Make(C, ValuesOf(C, i));
            EXPECT_EQ(BlockHasZeroDivisor(*B), Divides) << C.Fields[i].Name;
            EXPECT_EQ(TBlocks::HasZeroDivisor({B.get()}), Divides) << C.Fields[i].Name;
        }
    }
    // A doubler's capacitor charges through the winding and its ESR: both zero cannot run,
    // either alone can.
    const TBlockClass* VD = FindBlockClass("TBlockSourceVDS");
    ASSERT_NE(VD, nullptr);
    for (const auto& [Rs, Esr1, Esr2, Zero] :
         {std::tuple{0.0, 0.0, 1.0, true}, std::tuple{0.0, 1.0, 0.0, true},
          std::tuple{0.0, 1.0, 1.0, false}, std::tuple{1.0, 0.0, 0.0, false}}) {
        // Both capacitances are 1e-4, so only the charging paths can give true. In the first row
        // the first path is 0 + 0 while the second has 1, and one dead path is enough.
        const double V[] = {300, Rs, 1e-4, Esr1, 1e-4, Esr2};
        EXPECT_EQ(BlockHasZeroDivisor(*VD->Make("1N4007", V)), Zero)
            << Rs << " " << Esr1 << " " << Esr2;
    }
}

TEST_F(ElementKinds, PicturesTakeTheirSizeFromTheClass) {
    const std::filesystem::path Pictures =
        std::filesystem::path(RPLX2_SOURCE_DIR) / "resources/pictures";
    std::set<std::string_view> Names;
    for (const TBlockClass& C : BlockClasses()) {
        SCOPED_TRACE(std::string(C.Name));
        EXPECT_GT(C.PictureWidth, 0);
        // Two classes may share a picture only if they were drawn alike; none do.
        EXPECT_TRUE(Names.insert(C.Picture).second);
        const std::string Name(C.Picture);
        // The dark picture must match the light one in size, as the class holds a single width for
        // both.
        for (const std::string& N : {Name, Name + "dark"}) {
            const TPicture P = LoadPicture(N);
            EXPECT_EQ(P.Name, N);
            EXPECT_EQ(P.Width, C.PictureWidth) << N;
            EXPECT_EQ(P.Height, PictureHeight) << N;
            EXPECT_TRUE(std::filesystem::is_regular_file(Pictures / (N + ".svg"))) << N;
        }
        const auto B = Make(C, ValuesOf(C));
        EXPECT_EQ(B->Picture.Name, Name);
        EXPECT_EQ(B->PictureDark.Name, Name + "dark");
        EXPECT_EQ(B->Width(), C.PictureWidth);
        // The dark name must lead back to the class as well, although C.Picture holds only the
        // light one.
        EXPECT_EQ(BlockClassOfPicture(Name + "dark"), &C);
    }
    // An unknown name gives a picture of size 0 by 0 instead of an exception.
    const TPicture Unknown = LoadPicture("bmpNothing");
    EXPECT_EQ(Unknown.Width, 0);
    EXPECT_EQ(Unknown.Height, 0);
    // The suffix alone, with no picture name before it, belongs to no class.
    EXPECT_EQ(BlockClassOfPicture("dark"), nullptr);
}

TEST_F(ElementKinds, LabelsTakeTheUnitAndTheBracketFromTheKind) {
    // Every case is formatted with 12 and 0.3. The 0.3 shows as "(300m#)" only for the
    // transformer, capacitor and inductor; the other kinds must drop it, and the rectifier has no
    // unit either.
    const struct {
        TElementKind Kind;
        const char* Text;
    } Cases[] = {
        {TElementKind::ekTransformer, "12V (300m#)"}, {TElementKind::ekRectifier, "12"},
        {TElementKind::ekCurrentSink, "12A"},         {TElementKind::ekLoadResistor, "12#"},
        {TElementKind::ekSeriesResistor, "12#"},      {TElementKind::ekCapacitor, "12F (300m#)"},
        {TElementKind::ekInductor, "12H (300m#)"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(FormatElement(static_cast<int>(C.Kind), 12, 0.3), C.Text);
    // -1 and 7 lie just outside the valid codes. 256 would turn into the valid code 0 if the
    // number were cut to eight bits before the check.
    for (int Bad : {-1, 7, 256})
        EXPECT_THROW(FormatElement(Bad, 1, 1), std::runtime_error) << Bad;
}

namespace {
// A block the netlist knows only through its elements: two series elements and a shunt.
class TLadderBlock : public TBlock {
public:
    // The elements refer to this block's own fields. Those are declared further down, but their
    // initial values are set before the constructor's body runs.
    TLadderBlock() : TBlock("bmpFilterRC", "bmpFilterRCdark") {
        AddElement(TElementKind::ekSeriesResistor, "R", 0, 0, 0, false, {}, TValueRef(R));
        AddElement(TElementKind::ekInductor, "L", 0, 0, 0, false, {}, TValueRef(L), {}, {},
                   TValueRef(DCR));
        AddElement(TElementKind::ekCapacitor, "C", 0, 0, 0, false, {}, TValueRef(C), {}, {},
                   TValueRef(ESR));
        Elements[0]->Name = "R7";
        Elements[1]->Name = "L7";
        Elements[2]->Name = "C7";
    }
    double R = 10, L = 2, DCR = 50, C = 1e-4, ESR = 0.5;
    std::string ClassName() const override { return "TLadderBlock"; }
    // The electrical methods return constants because the test only writes a netlist from this
    // block and never simulates it.
    double GetInputEMF() override { return 0; }
    double GetInputResistance() override { return 0; }
    double GetOutputEMF() override { return 0; }
    double GetOutputResistance() override { return 0; }
    bool CalcDeltas(double, double) override { return true; }
    double CalcInputVoltage() override { return 0; }
    double CalcOutputVoltage() override { return 0; }
    std::unique_ptr<TBlock> MakeNew() const override { return nullptr; }
    void RecordSample() override {}
};
} // namespace

TEST_F(ElementKinds, ElementsInOneBlockEachGetTheirOwnNodes) {
    TBlocks Blocks;
    const TRunSettings Run;
    TSpiceNetlist Net(Blocks, Run);
    TLadderBlock B;
    // Starting from n2 with number 3, the resistor ends at n3. The inductor needs an end of its
    // own, n3_2, and the capacitor hangs from that node, which is also the one returned for
    // whatever follows.
    const std::string Out = SpiceElements(Net, B, "n2", 3);
    const std::string Body = Net.Body.str();
    EXPECT_EQ(Out, "n3_2");
    EXPECT_NE(Body.find("vs_r7 n2 r7_s 0\n"), std::string::npos) << Body;
    EXPECT_NE(Body.find("r_r7 r7_s n3 10\n"), std::string::npos) << Body;
    EXPECT_NE(Body.find("vs_l7 n3 l7_s 0\n"), std::string::npos) << Body;
    // The winding's 50 ohms come from DCR and sit behind an inner node, l7_m.
    EXPECT_NE(Body.find("r_l7 l7_m n3_2 50\n"), std::string::npos) << Body;
    EXPECT_NE(Body.find("vs_c7 n3_2 c7_s 0\n"), std::string::npos) << Body;
    // A kind only its block can write stops the netlist with the class's name.
    B.Elements[0]->Kind = TElementKind::ekTransformer;
    // A fresh netlist, so the text already written by the first call plays no part.
    TSpiceNetlist Again(Blocks, Run);
    try {
        SpiceElements(Again, B, "n2", 3);
        FAIL();
    } catch (const std::runtime_error& E) {
        EXPECT_STREQ(E.what(), "Classname TLadderBlock not handled in SpiceNetlist()");
    }
}
