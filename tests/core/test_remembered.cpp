/*
 * Checks the values that a chain keeps in Remembered and hands to newly made blocks.
 * RememberValues copies values out of the blocks in the chain, and PerformChange, PerformInsert
 * and the MakeNew functions start new blocks from them. The kind of the new block comes from an
 * answer queued in Fake, so it has to be pushed before the call that asks for it. Sources and
 * loads are read whether or not they are selected, while a filter counts when the block itself is
 * highlighted.
 */
#include "Chains.h"

#include <gtest/gtest.h>

namespace {

class RememberedTest : public TChainTest {
protected:
    TRecordingCanvas Canvas;
    void SetUp() override {
        TChainTest::SetUp();
        // The type is left as constructed, and the tests below find this entry remembered as a
        // solid-state rectifier. The valve needs its type set to VT.
        auto Fast = std::make_unique<TXMLRectEntry>("UF4007");
        XMLRectList.Add(std::move(Fast));
        auto Valve = std::make_unique<TXMLRectEntry>("5U4GB");
        Valve->type = "VT";
        XMLRectList.Add(std::move(Valve));
    }
    // Takes ownership of the block and sets its parent first, so it already points to its chain
    // when Add runs.
    void Append(std::unique_ptr<TBlock> B) {
        B->Parent = &Blocks;
        Blocks.Add(std::move(B));
    }
};

TEST_F(RememberedTest, FirstSourceTakesTheLibraryDefaults) {
    // Before a source is added the name is empty.
    EXPECT_EQ(Blocks.Remembered.LastSSRectifier, "");
    Build("SCI");
    EXPECT_EQ(Blocks.Remembered.LastSSRectifier, "1N4007");
    EXPECT_EQ(Blocks.Remembered.LastVTRectifier, "5AR4");
    // These are defaults, not the values of the source just built: that one has 12 V, which
    // arrives with a RememberValues call.
    EXPECT_EQ(Blocks.Remembered.LastSourceVoltage, 250);
    EXPECT_EQ(Blocks.Remembered.LastSourceResistance, 30);
    EXPECT_EQ(Blocks.Remembered.LastDoublerCapacitance, 0.00047);
    EXPECT_EQ(Blocks.Remembered.LastDoublerESR, 2);
}

TEST_F(RememberedTest, ChangedSourceKeepsVoltageResistanceAndRectifier) {
    Append(std::make_unique<TBlockSourceFWS>("UF4007", 300, 47));
    // Build adds to what is already there, so the chain becomes source, capacitor, load and the
    // source stays block 0.
    Build("CI");
    Blocks.RememberValues();
    Blocks.Selected = Blocks.Block(0);
    Fake.SourceAnswers.push_back(TSourceChoice::BRSS);
    Blocks.PerformChange();
    // The change puts another object at index 0, so the block is fetched again instead of reusing
    // an older pointer.
    auto* Bridge = dynamic_cast<TBlockSourceBRS*>(Blocks.Block(0));
    ASSERT_NE(Bridge, nullptr);
    EXPECT_EQ(Bridge->TransformerVoltage, 300);
    EXPECT_EQ(Bridge->SourceResistance, 47);
    EXPECT_EQ(Bridge->Rectifier->RectName, "UF4007");
    // The name alone is not enough: the new block must also point to the matching library entry.
    EXPECT_EQ(Bridge->Rectifier->RectEntry, XMLRectList.RectObject("UF4007"));

    // A valve doubler takes the valve default and the doubler capacitors.
    Blocks.RememberValues();
    Blocks.Selected = Blocks.Block(0);
    Fake.SourceAnswers.push_back(TSourceChoice::VDVT);
    Blocks.PerformChange();
    auto* Doubler = dynamic_cast<TBlockSourceVDT*>(Blocks.Block(0));
    ASSERT_NE(Doubler, nullptr);
    // UF4007 went into the solid-state name, so the valve name still holds its default.
    EXPECT_EQ(Doubler->Rectifier->RectName, "5AR4");
    EXPECT_EQ(Doubler->Capacitance1, 0.00047);
    EXPECT_EQ(Doubler->ESR2, 2);
    EXPECT_EQ(Doubler->TransformerVoltage, 300);
}

TEST_F(RememberedTest, FiltersAreRememberedOnlyWhileHighlighted) {
    Build("SRI"); // an RC of 100 ohm, 100 uF, 0.5 ohm, not selected
    Blocks.RememberValues();
    // The insert goes in front of the selected block: the load moves from index 2 to 3 and the new
    // filter takes index 2.
    Blocks.Selected = Blocks.Block(2);
    Fake.FilterAnswers.push_back(TFilterChoice::RC);
    Blocks.PerformInsert();
    auto* Fresh = dynamic_cast<TBlockFilterRC*>(Blocks.Block(2));
    ASSERT_NE(Fresh, nullptr);
    // 220 and not 100 shows that the unselected RC was passed over by RememberValues.
    EXPECT_EQ(Fresh->Resistance, 220);
    EXPECT_EQ(Fresh->Capacitance, 4.7e-5);
    EXPECT_EQ(Fresh->ESR, 2);

    Blocks.SelectAt(100 + 30, 20); // the first RC's resistor
    Blocks.RememberValues();
    EXPECT_EQ(Blocks.Remembered.LastFilterR, 220); // an element is highlighted, not the block
    Blocks.DeselectAll();
    // With the block itself highlighted, the next call reads its 100 ohm, 100 uF and 0.5 ohm in
    // place of the 220 ohm default.
    Blocks.Block(1)->SetSelected(true);
    Blocks.RememberValues();
    EXPECT_EQ(Blocks.Remembered.LastFilterR, 100);
    EXPECT_EQ(Blocks.Remembered.LastFilterC, 1e-4);
    EXPECT_EQ(Blocks.Remembered.LastFilterESR, 0.5);
}

TEST_F(RememberedTest, SourcesAndLoadsAreRememberedAtEveryDraw) {
    Append(std::make_unique<TBlockSourceFWT>("5U4GB", 350, 80));
    Append(std::make_unique<TBlockFilterLC>(10, 150, 4.7e-5, 2));
    Append(std::make_unique<TBlockFilterT>(0.02, 0.03, 0.1));
    Append(std::make_unique<TBlockFilterRC>(1000, 1e-5, 1));
    Append(std::make_unique<TBlockLoadI>(0.3, 0.1, 0));
    Blocks.RememberValues();
    EXPECT_EQ(Blocks.Remembered.LastSourceVoltage, 350);
    EXPECT_EQ(Blocks.Remembered.LastSourceResistance, 80);
    EXPECT_EQ(Blocks.Remembered.LastVTRectifier, "5U4GB");
    // The two rectifier names are kept apart, so a valve source replaces one and leaves the other
    // at its default.
    EXPECT_EQ(Blocks.Remembered.LastSSRectifier, "1N4007"); // untouched by a valve source
    EXPECT_EQ(Blocks.Remembered.LastLoadCurrent, 0.3);
    EXPECT_EQ(Blocks.Remembered.LastTapCurrent, 0.1);
    // The choke has 10 and is not highlighted yet, so the default of 5 stands.
    EXPECT_EQ(Blocks.Remembered.LastFilterL, 5);
    // Two filters are highlighted at once and both contribute: the choke gives L and DCR, the tap
    // gives its 0.02 current.
    Blocks.Block(1)->SetSelected(true);
    Blocks.Block(2)->SetSelected(true);
    Blocks.RememberValues();
    EXPECT_EQ(Blocks.Remembered.LastFilterL, 10);
    EXPECT_EQ(Blocks.Remembered.LastFilterDCR, 150);
    EXPECT_EQ(Blocks.Remembered.LastTapCurrent, 0.02);

    Blocks.Selected = Blocks.Block(4);
    Fake.LoadAnswers.push_back(TLoadChoice::ConstantCurrent);
    Blocks.PerformChange();
    auto* Load = dynamic_cast<TBlockLoadI*>(Blocks.Block(4));
    ASSERT_NE(Load, nullptr);
    EXPECT_EQ(Load->Current1, 0.3);
    // Both currents start from the one remembered 0.3. The 0.1 that the replaced load was built
    // with is not carried over.
    EXPECT_EQ(Load->Current2, 0.3);
    EXPECT_EQ(Load->StepTime, 0);
}

// Painting shows the chain; the values new blocks start from follow the selection and the
// edits, never a repaint of a selected block.
TEST_F(RememberedTest, PaintingASelectedBlockLeavesTheRememberedValuesAlone) {
    struct TCase {
        const char* Chain;
        int Block;
    };
    // The picked blocks are a source, then the filters R, C, L and T in some order, then the loads
    // Z and I.
    const TCase Cases[] = {{"DCRI", 0}, {"SCI", 1}, {"SRZ", 1}, {"SLTI", 1},
                           {"SLTI", 2}, {"SCZ", 2}, {"VRI", 2}};
    // Every field gets a value of its own that differs from the blocks built below, so a single
    // copied field breaks the comparison.
    TRemembered Other;
    Other.LastSourceVoltage = 1.5;
    Other.LastSourceResistance = 2.5;
    Other.LastDoublerCapacitance = 3.5;
    Other.LastDoublerESR = 4.5;
    Other.LastSSRectifier = "UF4007";
    Other.LastVTRectifier = "5U4GB";
    Other.LastFilterC = 5.5;
    Other.LastFilterESR = 6.5;
    Other.LastFilterR = 7.5;
    Other.LastFilterL = 8.5;
    Other.LastFilterDCR = 9.5;
    Other.LastTapCurrent = 10.5;
    Other.LastLoadCurrent = 11.5;
    Other.LastLoadResistance = 12.5;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(std::string(C.Chain) + " block " + std::to_string(C.Block));
        // Build appends, so without clearing, the index would point into the previous case's
        // chain.
        Blocks.Clear();
        Build(C.Chain);
        Blocks.Select(Blocks.Block(C.Block));
        // An unselected block would let the painting check pass without testing anything.
        ASSERT_TRUE(Blocks.Block(C.Block)->Selected());
        // Set after Select, because selecting takes the block's values and would overwrite these.
        Blocks.Remembered = Other;
        Blocks.DrawAll(Canvas);
        EXPECT_TRUE(Blocks.Remembered == Other);
        // Selecting again is what takes the block's values.
        Blocks.DeselectAll();
        Blocks.Select(Blocks.Block(C.Block));
        EXPECT_FALSE(Blocks.Remembered == Other);
    }
}

TEST_F(RememberedTest, WithoutSolidStatePartsEverySourceResetsTheSourceValues) {
    // The library is replaced by a single valve, which leaves no solid-state entry to serve as a
    // default.
    XMLRectList.Clear();
    auto Valve = std::make_unique<TXMLRectEntry>("5AR4");
    Valve->type = "VT";
    XMLRectList.Add(std::move(Valve));
    Append(std::make_unique<TBlockSourceFWT>("5AR4", 350, 80));
    Blocks.RememberValues();
    EXPECT_EQ(Blocks.Remembered.LastSSRectifier, "");
    EXPECT_EQ(Blocks.Remembered.LastSourceVoltage, 350);
    Append(std::make_unique<TBlockSourceHWT>("5AR4", 100, 10));
    // The solid-state name is still empty, as before the first source, and adding another source
    // puts the defaults back: neither the remembered 350 nor the new block's 100 survives.
    EXPECT_EQ(Blocks.Remembered.LastSourceVoltage, 250);
    EXPECT_EQ(Blocks.Remembered.LastSourceResistance, 30);
    EXPECT_EQ(Blocks.Remembered.LastVTRectifier, "5AR4");
}

TEST_F(RememberedTest, PickersBuildEveryChoice) {
    const std::pair<TSourceChoice, const char*> Sources[] = {
        {TSourceChoice::HWSS, "TBlockSourceHWS"}, {TSourceChoice::FWSS, "TBlockSourceFWS"},
        {TSourceChoice::BRSS, "TBlockSourceBRS"}, {TSourceChoice::VDSS, "TBlockSourceVDS"},
        {TSourceChoice::HWVT, "TBlockSourceHWT"}, {TSourceChoice::FWVT, "TBlockSourceFWT"},
        {TSourceChoice::BRVT, "TBlockSourceBRT"}, {TSourceChoice::VDVT, "TBlockSourceVDT"}};
    for (auto [Choice, Class] : Sources) {
        Fake.SourceAnswers.push_back(Choice);
        // The new block is a temporary that is never added to the chain, and each call uses up the
        // answer pushed just before it.
        EXPECT_EQ(TBlockSource::MakeNewSource(Blocks.Remembered)->ClassName(), Class);
    }
    const std::pair<TFilterChoice, const char*> Filters[] = {{TFilterChoice::C, "TBlockFilterC"},
                                                             {TFilterChoice::RC, "TBlockFilterRC"},
                                                             {TFilterChoice::LC, "TBlockFilterLC"},
                                                             {TFilterChoice::Tap, "TBlockFilterT"}};
    for (auto [Choice, Class] : Filters) {
        Fake.FilterAnswers.push_back(Choice);
        EXPECT_EQ(TBlockFilter::MakeNewFilter(Blocks.Remembered)->ClassName(), Class);
    }
    Fake.FilterAnswers.push_back(TFilterChoice::Unset);
    try {
        TBlockFilter::MakeNewFilter(Blocks.Remembered);
        FAIL();
    } catch (const std::logic_error& E) {
        // The text is compared in full, so rewording the message means changing it here too.
        EXPECT_STREQ(E.what(), "Unhandled option in TBlockFilter::MakeNew()");
    }
    Fake.LoadAnswers.push_back(TLoadChoice::Unset);
    EXPECT_THROW(TBlockLoad::MakeNewLoad(Blocks.Remembered), std::logic_error);
    Fake.LoadAnswers.push_back(TLoadChoice::Resistive);
    auto Load = TBlockLoad::MakeNewLoad(Blocks.Remembered);
    // No load has been remembered in this test, so the resistance is the default.
    EXPECT_EQ(static_cast<TBlockLoadR*>(Load.get())->Resistance, 1000);
}

} // namespace

namespace {

TEST_F(RememberedTest, EachChainRemembersForItself) {
    Build("SRI");
    Blocks.Block(1)->SetSelected(true);
    Blocks.RememberValues();
    EXPECT_EQ(Blocks.Remembered.LastFilterR, 100);
    // A second chain in the same process, reading the same rectifier library but holding its own
    // Remembered.
    TBlocks Other;
    auto Source = std::make_unique<TBlockSourceFWS>("UF4007", 40, 2);
    Other.Add(std::move(Source));
    Other.Add(std::make_unique<TBlockFilterRC>(470, 1e-5, 1));
    Other.Add(std::make_unique<TBlockLoadR>(500));
    Other.Block(1)->SetSelected(true);
    Other.RememberValues();
    EXPECT_EQ(Other.Remembered.LastFilterR, 470);
    EXPECT_EQ(Other.Remembered.LastSSRectifier, "UF4007");
    EXPECT_EQ(Blocks.Remembered.LastFilterR, 100);
    EXPECT_EQ(Blocks.Remembered.LastSSRectifier, "1N4007");
    // 12 V comes from the source that Build made. The other chain's 40 V has not leaked in.
    EXPECT_EQ(Blocks.Remembered.LastSourceVoltage, 12);
    // A fresh start puts every value back.
    Other.Remembered.Reset();
    EXPECT_EQ(Other.Remembered.LastFilterR, 220);
    // The name is empty again, the state a chain has before its first source.
    EXPECT_EQ(Other.Remembered.LastSSRectifier, "");
}

} // namespace
