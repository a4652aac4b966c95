// The block classes' descriptions: that each one matches its class, and that the design file,
// the captions, the legality kinds and the pickers follow them.
#include "Fakes.h"
#include "uBlockClasses.h"
#include "uCoreBFilter.h"
#include "uCoreBLoad.h"
#include "uCoreBSource.h"
#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uRemembered.h"
#include "uStream.h"
#include "uXMLRectList.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>

namespace {

// The tests walk the global table of class descriptions, build a block from each entry and compare
// what the block reports with the entry it came from. SetUp fills the process-wide rectifier list
// so that sources can be built with a rectifier name, and TearDown empties it so that no entry
// reaches another test. UI supplies the answers a user would give to the pickers.
class BlockClasses : public ::testing::Test {
protected:
    void SetUp() override { AddOneRectifierOfEachType(); }
    void TearDown() override { XMLRectList.Clear(); }
    TFakeInteraction UI;
};

// Distinct values, so a field read from the wrong member or passed in the wrong place shows.
std::vector<double> DistinctValues(const TBlockClass& C) {
    std::vector<double> V;
    for (size_t i = 0; i < C.Fields.size(); ++i)
        V.push_back(1.5 + 10 * static_cast<double>(i));
    return V;
}

} // namespace

TEST_F(BlockClasses, EachDescriptionBuildsItsClassWithTheValuesInFieldOrder) {
    std::set<std::string_view> Names;
    // The leading :: is needed because the fixture has the same name as the function and hides it
    // inside a test. C must stay a reference: the address check below compares it with the entry
    // that the lookup returns, and a copy would fail.
    for (const TBlockClass& C : ::BlockClasses()) {
        SCOPED_TRACE(std::string(C.Name));
        EXPECT_TRUE(Names.insert(C.Name).second) << "described twice";
        // The doublers have the most fields, six.
        EXPECT_LE(C.Fields.size(), MaxBlockFields);
        const std::vector<double> V = DistinctValues(C);
        // Make receives a bare pointer without a count, so V must hold one value for each field of
        // this class.
        const std::unique_ptr<TBlock> B = C.Make("5AR4", V.data());
        // A fatal check, because the lines below dereference B.
        ASSERT_NE(B, nullptr);
        EXPECT_EQ(B->ClassName(), C.Name);
        // Compares addresses, so the lookup must lead back to this very entry and not to an equal
        // one.
        EXPECT_EQ(BlockClassOf(*B), &C);
        for (size_t i = 0; i < C.Fields.size(); ++i)
            EXPECT_EQ(C.Fields[i].Get(*B), V[i]) << C.Fields[i].Name;
        EXPECT_EQ(TBlocks::GetClassType(B.get()), static_cast<int>(C.Family));
        EXPECT_EQ(TBlocks::BlockCaption(B.get()), C.Caption);
        // Exactly the sources carry a rectifier, and it is the one named.
        const auto* Source = dynamic_cast<const TBlockSource*>(B.get());
        EXPECT_EQ(C.HasRectName, Source != nullptr);
        EXPECT_EQ(C.Family == TBlockFamily::Source, Source != nullptr);
        if (Source) {
            EXPECT_EQ(Source->Rectifier->RectName, "5AR4");
        }
    }
    // Eight sources, four filters and two loads. A newly described class changes this count and
    // also needs a row in the picker test's table.
    EXPECT_EQ(Names.size(), 14u);
    // The common filter base has no description, and its name is the beginning of several
    // described names, so a lookup by prefix would fail here.
    EXPECT_EQ(FindBlockClass("TBlockFilter"), nullptr);
    EXPECT_EQ(FindBlockClass("TBlockFilterRC")->Name, "TBlockFilterRC");
}

TEST_F(BlockClasses, RecordsHoldTheNameTheFieldsAndTheRectifierAndReadBack) {
    for (const TBlockClass& C : ::BlockClasses()) {
        SCOPED_TRACE(std::string(C.Name));
        const std::vector<double> V = DistinctValues(C);
        const std::unique_ptr<TBlock> B = C.Make("1N4007", V.data());
        std::ostringstream Out, Expected;
        // The expected record goes through the same writer class, so this test pins the order and
        // content of a record, not how the writer encodes a value.
        TValueWriter W(Out), E(Expected);
        B->_Write(W);
        E.WriteString(std::string(C.Name));
        for (double D : V)
            E.WriteFloat(D);
        // The rectifier name comes after the numbers, and filters and loads write nothing in its
        // place.
        if (C.HasRectName) E.WriteString("1N4007");
        EXPECT_EQ(Out.str(), Expected.str());

        std::istringstream In(Out.str());
        TValueReader R(In);
        TBlocks Parent;
        const std::unique_ptr<TBlock> Read = _Read(R, &Parent);
        EXPECT_EQ(Read->ClassName(), C.Name);
        EXPECT_EQ(Read->Parent, &Parent);
        for (size_t i = 0; i < C.Fields.size(); ++i)
            EXPECT_EQ(C.Fields[i].Get(*Read), V[i]);
        // The reader must consume exactly what _Write produced. A leftover byte would mean that
        // the two disagree on the length of the record.
        EXPECT_EQ(In.peek(), std::char_traits<char>::eof()) << "record not read to its end";
    }
}

TEST_F(BlockClasses, PickersBuildTheChosenClassFromTheRememberedValues) {
    // Nearly every setting gets a number of its own, so a picker that takes the wrong one shows up
    // in the comparison of values.
    TRemembered R;
    R.LastSSRectifier = "1N4007";
    R.LastVTRectifier = "5AR4";
    R.LastSourceVoltage = 230;
    R.LastSourceResistance = 7;
    R.LastDoublerCapacitance = 2e-4;
    R.LastDoublerESR = 0.7;
    R.LastFilterR = 330;
    R.LastFilterC = 1e-4;
    R.LastFilterESR = 0.2;
    R.LastFilterL = 4;
    R.LastFilterDCR = 60;
    R.LastTapCurrent = 0.02;
    R.LastLoadCurrent = 0.3;
    R.LastLoadResistance = 1500;
    struct TCase {
        std::function<std::unique_ptr<TBlock>()> Pick;
        std::string Class;
        std::vector<double> Values;
    };
    using S = TSourceChoice;
    // Returns a function that queues the answer just before it opens the picker. Building the
    // table below therefore queues nothing, and each answer meets the pick it belongs to. R is
    // held by reference and has to outlive the table.
    auto Source = [this, &R](S Choice) {
        return [this, &R, Choice] {
            UI.SourceAnswers.push_back(Choice);
            return TBlockSource::MakeNewSource(R);
        };
    };
    auto Filter = [this, &R](TFilterChoice Choice) {
        return [this, &R, Choice] {
            UI.FilterAnswers.push_back(Choice);
            return TBlockFilter::MakeNewFilter(R);
        };
    };
    auto Load = [this, &R](TLoadChoice Choice) {
        return [this, &R, Choice] {
            UI.LoadAnswers.push_back(Choice);
            return TBlockLoad::MakeNewLoad(R);
        };
    };
    // Both capacitors of a doubler start from the one remembered capacitance and ESR, hence the
    // repeated pair.
    const std::vector<double> Doubler = {230, 7, 2e-4, 0.7, 2e-4, 0.7};
    // Values stand in the field order of the class description. The tap and the constant-current
    // load put their one remembered current into the first two fields and 0 into the third.
    const TCase Cases[] = {
        {Source(S::HWSS), "TBlockSourceHWS", {230, 7}},
        {Source(S::FWSS), "TBlockSourceFWS", {230, 7}},
        {Source(S::BRSS), "TBlockSourceBRS", {230, 7}},
        {Source(S::VDSS), "TBlockSourceVDS", Doubler},
        {Source(S::HWVT), "TBlockSourceHWT", {230, 7}},
        {Source(S::FWVT), "TBlockSourceFWT", {230, 7}},
        {Source(S::BRVT), "TBlockSourceBRT", {230, 7}},
        {Source(S::VDVT), "TBlockSourceVDT", Doubler},
        {Filter(TFilterChoice::C), "TBlockFilterC", {1e-4, 0.2}},
        {Filter(TFilterChoice::RC), "TBlockFilterRC", {330, 1e-4, 0.2}},
        {Filter(TFilterChoice::LC), "TBlockFilterLC", {4, 60, 1e-4, 0.2}},
        {Filter(TFilterChoice::Tap), "TBlockFilterT", {0.02, 0.02, 0}},
        {Load(TLoadChoice::Resistive), "TBlockLoadR", {1500}},
        {Load(TLoadChoice::ConstantCurrent), "TBlockLoadI", {0.3, 0.3, 0}},
    };
    for (const TCase& K : Cases) {
        SCOPED_TRACE(K.Class);
        const std::unique_ptr<TBlock> B = K.Pick();
        ASSERT_NE(B, nullptr);
        EXPECT_EQ(B->ClassName(), K.Class);
        const TBlockClass* C = BlockClassOf(*B);
        ASSERT_NE(C, nullptr);
        std::vector<double> Values;
        for (const TBlockField& F : C->Fields)
            Values.push_back(F.Get(*B));
        // Comparing whole vectors also catches a missing or an extra field.
        EXPECT_EQ(Values, K.Values);
        if (const auto* Built = dynamic_cast<const TBlockSource*>(B.get())) {
            // A source class name ending in S takes the remembered 1N4007, one ending in T the
            // 5AR4. The cast comes first because TBlockFilterT also ends in T but has no
            // rectifier.
            EXPECT_EQ(Built->Rectifier->RectName, K.Class.back() == 'S' ? "1N4007" : "5AR4");
        }
    }
    // Every choice of every picker is some class's, and only one class's.
    std::set<std::pair<int, int>> Choices;
    // The picker's family is part of the key because Choice is a plain number that may recur in
    // another picker. A failed insert means that two classes claim the same choice.
    for (const TBlockClass& C : ::BlockClasses())
        EXPECT_TRUE(Choices.insert({static_cast<int>(C.PickerFamily()), C.Choice}).second)
            << C.Name;
    EXPECT_EQ(Choices.size(), std::size(Cases));
    // A picker closed with OK but no choice is an internal error, as before.
    UI.FilterAnswers.push_back(TFilterChoice::Unset);
    EXPECT_THROW(TBlockFilter::MakeNewFilter(R), std::logic_error);
}

TEST_F(BlockClasses, AClassWithoutADescriptionHasNoCaptionAndNoRecord) {
    // A working resistive load in all but its reported name. That it finds no description shows
    // that the lookup goes by ClassName and does not fall back to the described base class.
    struct TUndescribed : TBlockLoadR {
        TUndescribed() : TBlockLoadR(1) {}
        std::string ClassName() const override { return "TUndescribed"; }
    } B;
    EXPECT_EQ(BlockClassOf(B), nullptr);
    EXPECT_EQ(TBlocks::BlockCaption(&B), "TUndescribed");
    std::ostringstream Out;
    TValueWriter W(Out);
    EXPECT_THROW(B._Write(W), std::logic_error);
    // The error has to come before the first write, or the stream would be left with part of a
    // record.
    EXPECT_TRUE(Out.str().empty());
}
