/*
 * Feeds elements, blocks and whole chains with known values and compares what they record, draw,
 * answer and throw with results worked out by hand. The trace tests use a single element without a
 * parent: room is reserved, samples are added, then statistics are asked for, in that order,
 * because reserving empties the traces. Tests on TChainTest pass Build one letter per block and
 * read the chain from Blocks, drawing it into a canvas that records its calls. The last part uses
 * blocks outside a chain to show which calls throw, and checks at compile time which classes can
 * be built.
 */
#include "Chains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

namespace {

// ---- Traces and statistics ----

struct TPoints : TSeriesSink {
    std::vector<std::pair<double, double>> Points;
    int Clears = 0;
    void Clear() override {
        ++Clears;
        Points.clear();
    }
    void AddXY(double X, double Y) override { Points.push_back({X, Y}); }
};

// Sample i lies at i milliseconds and its current is the negated voltage, so swapped traces show
// up. Voltages may hold more values than Capacity; the surplus is handed over as well, which is
// how the test of dropped samples overfills its trace.
std::unique_ptr<TElement> MakeTrace(const std::vector<double>& Voltages, int Capacity) {
    auto E = std::make_unique<TElement>(nullptr, TElementKind::ekCapacitor, "C", 0, 0, 0, false,
                                        TRect{});
    E->AllocateSamples(Capacity);
    for (size_t i = 0; i < Voltages.size(); ++i)
        E->AddSample(0.001 * i, Voltages[i], -Voltages[i]);
    return E;
}

TEST(Traces, Statistics) {
    // Without samples the extremes keep their starting values, 1e10 and -1e10, which gives the
    // difference of -2e10, while mean and RMS are 0. For 1, 2, 3, 4 the squares add up to 30, and
    // 30 / 4 = 7.5 goes under the root.
    struct {
        std::vector<double> X;
        double Min, Max, Diff, Mean, RMS;
    } const Cases[] = {
        {{5}, 5, 5, 0, 5, 5},
        {{3, -3}, -3, 3, 6, 0, 3},
        {{}, 1e10, -1e10, -2e10, 0, 0},
        {{1, 2, 3, 4}, 1, 4, 3, 2.5, std::sqrt(7.5)},
    };
    for (const auto& C : Cases) {
        const auto E = MakeTrace(C.X, 10);
        double Min, Max, Diff, Mean, RMS;
        E->GetVoltageStats(nullptr, Min, Max, Diff, Mean, RMS);
        EXPECT_DOUBLE_EQ(Min, C.Min);
        EXPECT_DOUBLE_EQ(Max, C.Max);
        EXPECT_DOUBLE_EQ(Diff, C.Diff);
        EXPECT_DOUBLE_EQ(Mean, C.Mean);
        EXPECT_DOUBLE_EQ(RMS, C.RMS);
        E->GetCurrentStats(nullptr, Min, Max, Diff, Mean, RMS);
        if (!C.X.empty()) {
            EXPECT_DOUBLE_EQ(Max, -C.Min); // currents were recorded negated
        }
    }
}

TEST(Traces, SeriesGetsExactlyTheRecordedPointsInOrder) {
    const auto E = MakeTrace({1, 4, 2}, 10);
    TPoints Series;
    Series.Points = {{9, 9}}; // stale points from an earlier run
    double Min, Max, Diff, Mean, RMS;
    E->GetVoltageStats(&Series, Min, Max, Diff, Mean, RMS);
    EXPECT_EQ(Series.Clears, 1);
    // Compared exactly, which holds because 0.001 * 2 is a plain doubling and loses nothing in
    // binary.
    const std::vector<std::pair<double, double>> Expected{{0, 1}, {0.001, 4}, {0.002, 2}};
    EXPECT_EQ(Series.Points, Expected);
}

TEST(Traces, CapacityIsFixedAndExtraSamplesAreDropped) {
    auto E = MakeTrace({1, 2, 3, 4, 5}, 3);
    EXPECT_EQ(E->SampleCount, 3);
    EXPECT_EQ(E->SampleV.size(), 3u);
    // The first three samples are the ones kept; 4 and 5 find no room.
    EXPECT_EQ(E->SampleV[2], 3);
    E->AllocateSamples(2); // a new run empties the traces and leaves room for its samples
    EXPECT_EQ(E->SampleCount, 0);
    EXPECT_TRUE(E->SampleT.empty());
    EXPECT_GE(E->SampleT.capacity(), 2u);
}

// The storage of a run is kept for the next run of the same length without being cleared;
// what the next run reads is only what it recorded.
TEST(Traces, ARunIntoKeptStorageSeesOnlyItsOwnSamples) {
    auto E = MakeTrace({5, 6, 7, 8}, 4);
    E->AllocateSamples(4);
    E->AddSample(0, 1, -1);
    E->AddSample(0.001, 3, -3);
    TPoints Series;
    double Min, Max, Diff, Mean, RMS;
    E->GetVoltageStats(&Series, Min, Max, Diff, Mean, RMS);
    const std::vector<std::pair<double, double>> Expected{{0, 1}, {0.001, 3}};
    EXPECT_EQ(Series.Points, Expected);
    // A leftover 7 or 8 from the first run would raise the maximum and the mean. The currents are
    // -1 and -3, so their RMS is the root of (1 + 9) / 2 = 5.
    EXPECT_EQ(Max, 3);
    EXPECT_EQ(Mean, 2);
    E->GetCurrentStats(nullptr, Min, Max, Diff, Mean, RMS);
    EXPECT_EQ(Min, -3);
    EXPECT_EQ(RMS, std::sqrt(5.0));
    // The capacity holds: two more samples fit, a third is dropped.
    for (int i = 0; i < 3; ++i)
        E->AddSample(0.002 + 0.001 * i, 4, -4);
    EXPECT_EQ(E->SampleCount, 4);
}

// ---- Labels ----

TEST(Labels, SplitAtTheSpaceNearestTheMiddle) {
    // In "abc d efg" the spaces at 4 and 6 are equally far from the middle character, 5. "ab cd
    // ef" has eight characters and spaces at 3 and 6; the answer 3 shows that an even length takes
    // the left of its two middle characters, 4, as the middle.
    struct {
        const char* Text;
        size_t Split; // 1-based position of the split space
    } const Cases[] = {
        {"T1 300V (50#)", 8},    // after 300V
        {"C1 4.7mF (300m#)", 9}, // after 4.7mF
        {"I1 100mA", 3},         {"a b", 2}, {"ab cd ef", 3},
        {"abc d efg", 6}, // both candidates are spaces in one round: the right one wins
        {"abc de", 4},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(LabelSplitPosition(C.Text), C.Split) << C.Text;
}

TEST_F(TChainTest, LabelTextsShowNamesValuesAndBothSinkCurrents) {
    Build("STZ");
    auto* Tap = static_cast<TBlockFilterT*>(Blocks.Block(1));
    EXPECT_EQ(Blocks.Block(0)->ElementAt(0)->LabelText(), "T1 12V (1#)");
    EXPECT_EQ(Blocks.Block(0)->ElementAt(1)->LabelText(), "D1 1N4007");
    EXPECT_EQ(Tap->Sink->LabelText(), "I1 10mA");
    // Set directly, with no notice to the element: the label is put together from the block's
    // values at the time of the call.
    Tap->Current2 = 0.2;
    EXPECT_EQ(Tap->Sink->LabelText(), "I1 10mA 200mA");
    EXPECT_EQ(Blocks.Block(2)->ElementAt(0)->LabelText(), "R1 1k#");
}

TEST_F(TChainTest, DrawLabelWrapsAlignsAndDrawsTheOhmSign) {
    Build("VCZ");
    auto* Source = static_cast<TBlockSource*>(Blocks.Block(0));
    TRecordingCanvas Canvas;
    Source->Transformer->DrawLabel(Canvas, false);
    // "T1 300V (50#)" wraps into "T1 300V" and "(50#)" around LabelY 55, left aligned at 36.
    ASSERT_EQ(Canvas.Texts.size(), 4u);
    EXPECT_EQ(Canvas.Texts[0].Text, "T1 300V");
    EXPECT_EQ(Canvas.Texts[0].X, 36);
    EXPECT_EQ(Canvas.Texts[0].Y, 55 - 6);
    EXPECT_EQ(Canvas.Texts[1].Text, "(50");
    EXPECT_EQ(Canvas.Texts[1].Y, 55 + 6);
    // The # of a label is drawn as a W in the Symbol font, which breaks this line into three
    // texts. Each starts where the one before ends, at six pixels a character: the sign at 36 + 18
    // = 54, the bracket at 60, back in the ordinary font.
    EXPECT_EQ(Canvas.Texts[2].Text, "W");
    EXPECT_EQ(Canvas.Texts[2].Font, "Symbol");
    EXPECT_EQ(Canvas.Texts[2].X, 36 + 3 * 6);
    EXPECT_EQ(Canvas.Texts[3].Text, ")");
    EXPECT_EQ(Canvas.Texts[3].Font, "Sans");
    EXPECT_EQ(Canvas.Texts[3].X, 36 + 4 * 6);
    EXPECT_EQ(Canvas.Texts[0].Colour, clBlack);

    // Right aligned on LabelX 62, white in dark mode: "C1 4.7mF" / "(300m#)".
    Canvas.Texts.clear();
    Blocks.Block(1)->ElementAt(0)->DrawLabel(Canvas, true);
    EXPECT_EQ(Canvas.Texts[0].Text, "C1 4.7mF");
    // Each line is aligned by its own width: 8 characters of 6 pixels start at 62 - 48 = 14, 7
    // characters at 62 - 42 = 20. The ohm sign counts as one character.
    EXPECT_EQ(Canvas.Texts[0].X, 62 - 8 * 6);
    EXPECT_EQ(Canvas.Texts[1].X, 62 - 7 * 6);
    EXPECT_EQ(Canvas.Texts[0].Colour, clWhite);

    // Centred, one line: the rectifier label "D1 5AR4" about x 55 at y 6.
    Canvas.Texts.clear();
    Source->Rectifier->DrawLabel(Canvas, false);
    ASSERT_EQ(Canvas.Texts.size(), 1u);
    EXPECT_EQ(Canvas.Texts[0].X, 55 - 7 * 6 / 2);
    EXPECT_EQ(Canvas.Texts[0].Y, 6);
    EXPECT_EQ(TextWidthSymbol(Canvas, "(50#)"), 5 * 6);
}

// A rectifier the library lacks is labelled with its whole name and the mark, inside its
// block's picture: moved in from an edge when the line fits, on two lines when it does not.
// A label that fits where it is anchored stays there.
TEST_F(TChainTest, RectifierLabelsFitTheirPicture) {
    // The label "D1 (missing) 1N9999" has 19 characters. At 5 pixels each it takes 95 and fits a
    // picture of 100; at 6 it takes 114, which needs two lines there but fits the doubler's 150.
    // The valve's label has 33 characters, 165 pixels even at 5.
    struct {
        const char* Name;
        char Source; // S full-wave 100 wide, B bridge 100, D doubler 150, V valve 100
        const char* Rectifier;
        bool Missing;
        int CharWidth;
        int Lines;
    } const Cases[] = {
        {"full-wave, moved in", 'S', "1N9999", true, 5, 1},
        {"full-wave, two lines", 'S', "1N9999", true, 6, 2},
        {"bridge, moved in", 'B', "1N9999", true, 5, 1},
        {"bridge, two lines", 'B', "1N9999", true, 6, 2},
        {"doubler", 'D', "1N9999", true, 6, 1},
        {"valve, long name", 'V', "EZ81 (from a friend)", true, 5, 2},
        {"present, anchored", 'S', "1N4007", false, 6, 1},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Blocks.Clear();
        Build(std::string(1, C.Source) + "CZ");
        auto* Source = static_cast<TBlockSource*>(Blocks.Block(0));
        TElement& D = *Source->Rectifier;
        D.RectName = C.Rectifier;
        // A null entry stands for a name the library lacks; the present rectifier keeps the entry
        // it got from Build.
        if (C.Missing) D.RectEntry = nullptr;
        TRecordingCanvas Canvas;
        Canvas.CharWidth = C.CharWidth;
        D.DrawLabel(Canvas, false);
        const std::string Text = D.LabelText();
        EXPECT_NE(Text.find(C.Rectifier), std::string::npos);
        EXPECT_EQ(Text.find("(missing)") != std::string::npos, C.Missing);
        EXPECT_EQ(static_cast<int>(Canvas.Texts.size()), C.Lines);
        // The checks below index the texts by the expected number of lines, so a wrong count ends
        // the case here instead of reading past the vector.
        if (static_cast<int>(Canvas.Texts.size()) != C.Lines) continue;
        std::string Shown;
        for (const auto& T : Canvas.Texts) {
            const int W = static_cast<int>(T.Text.size()) * C.CharWidth;
            EXPECT_GE(T.X, 0) << T.Text;
            EXPECT_LE(T.X + W, Source->Width()) << T.Text;
            EXPECT_GE(T.Y, 0) << T.Text;
            Shown += (Shown.empty() ? "" : " ") + T.Text;
        }
        // Joined by single spaces the lines must give the whole label, so wrapping may drop only
        // the space it splits at and may not shorten a name.
        EXPECT_EQ(Shown, Text);
        if (C.Lines == 2) {
            EXPECT_EQ(Canvas.Texts[1].Y - Canvas.Texts[0].Y, 12);
        }
        if (!C.Missing) {
            const int W = static_cast<int>(Text.size()) * C.CharWidth;
            EXPECT_EQ(Canvas.Texts[0].X, D.LabelX - W / 2);
            EXPECT_EQ(Canvas.Texts[0].Y, D.LabelY);
        }
    }
}

TEST_F(TChainTest, DrawAllLaysBlocksOutAndHighlightsTheSelection) {
    Build("SCRZ");
    EXPECT_EQ(Blocks.TotalWidth(), 100 + 88 + 89 + 70);
    Blocks.Selected = Blocks.Block(2);
    Blocks.Block(2)->SetSelected(true);
    Blocks.Block(1)->ElementAt(0)->SetSelected(true); // the capacitor reaches past its picture
    TRecordingCanvas Canvas;
    Blocks.DrawAll(Canvas);
    using P = std::pair<std::string, std::pair<int, int>>;
    // Each picture starts where the widths before it end: 100, then 100 + 88 = 188, then 188 + 89
    // = 277.
    EXPECT_EQ(Canvas.Pictures, (std::vector<P>{{"bmpGenFwSS", {0, 0}},
                                               {"bmpFilterC", {100, 0}},
                                               {"bmpFilterRC", {188, 0}},
                                               {"bmpLoadR", {277, 0}}}));
    // The capacitor's HitRect clipped to its 88-pixel picture, then the whole RC picture.
    EXPECT_EQ(Canvas.Xors, (std::vector<TRect>{{105, 68, 187, 93}, {188, 0, 276, 149}}));

    Blocks.SetDark(true);
    Canvas.Pictures.clear();
    Blocks.DrawAll(Canvas);
    EXPECT_EQ(Canvas.Pictures[1].first, "bmpFilterCdark");
    EXPECT_EQ(Blocks.TotalWidth(), 347);
}

TEST_F(TChainTest, SetDarkRedrawsOnlyOnAChange) {
    Build("SCI");
    int Redraws = 0;
    Blocks.OnRedraw = [&](TBlocks*) { ++Redraws; };
    Blocks.SetDark(false);
    EXPECT_EQ(Redraws, 0);
    Blocks.SetDark(true);
    EXPECT_EQ(Redraws, 3); // each block swaps its picture
    EXPECT_EQ(Blocks.Block(0)->CurrentPicture, &Blocks.Block(0)->PictureDark);
    // Already dark from the call on the chain, so the block must not ask for another redraw.
    Blocks.Block(0)->SetDark(true);
    EXPECT_EQ(Redraws, 3);
}

// ---- Block and element basics ----

TEST_F(TChainTest, HitTestIncludesEdgesAndFallsBackToTheBlock) {
    Build("SCI");
    TBlock* C = Blocks.Block(1);
    // x 113 lies beyond the 88-pixel picture and still hits the capacitor, so the block's own
    // bounds must not be tested first. Both areas include their edges: 88 belongs to the block, 89
    // does not.
    EXPECT_EQ(C->HitTest(113, 93), C->ElementAt(0));
    EXPECT_EQ(C->HitTest(5, 68), C->ElementAt(0));
    EXPECT_EQ(C->HitTest(4, 68), C);
    EXPECT_EQ(C->HitTest(88, 150), C);
    EXPECT_EQ(C->HitTest(89, 10), nullptr);
    EXPECT_EQ(C->HitTest(10, -1), nullptr);
}

TEST_F(TChainTest, ElementAccessAndNames) {
    Build("SCI");
    TBlock* S = Blocks.Block(0);
    EXPECT_THROW(S->ElementAt(2), std::out_of_range);
    EXPECT_THROW(S->ElementAt(-1), std::out_of_range);
    try {
        S->ElementAt(5);
    } catch (const std::exception& E) {
        EXPECT_STREQ(E.what(), "Index out of bounds");
    }
    std::vector<std::string> List{"x"};
    S->AddElementNames(List);
    EXPECT_EQ(List, (std::vector<std::string>{"x", "T1", "D1"}));
    EXPECT_EQ(S->FindElement("D1"), S->ElementAt(1));
    EXPECT_EQ(S->FindElement("d1"), nullptr);
    // Having a parent does not number an element: a new one is named by its prefix and a question
    // mark.
    TElement Fresh(S, TElementKind::ekCapacitor, "C", 0, 0, 0, false, {});
    EXPECT_EQ(Fresh.Name, "C?");
    EXPECT_EQ(Fresh.PopupMenu,
              (TPopupMenu{{"&Edit", TMenuCommand::Edit}, {"&Sweep...", TMenuCommand::Sweep}}));
}

TEST_F(TChainTest, PopupMenusPerFamily) {
    Build("SCI");
    // Neither end of the chain offers Delete; only the filter between them does.
    EXPECT_EQ(Blocks.Block(0)->PopupMenu, (TPopupMenu{{"&Change", TMenuCommand::Change}}));
    EXPECT_EQ(Blocks.Block(1)->PopupMenu, (TPopupMenu{{"&Change", TMenuCommand::Change},
                                                      {"-", TMenuCommand::Separator},
                                                      {"&Insert", TMenuCommand::Insert},
                                                      {"&Delete", TMenuCommand::Delete}}));
    EXPECT_EQ(Blocks.Block(2)->PopupMenu, (TPopupMenu{{"&Change", TMenuCommand::Change},
                                                      {"-", TMenuCommand::Separator},
                                                      {"&Insert", TMenuCommand::Insert}}));
    Fake.PopupAnswer = TMenuCommand::Insert;
    EXPECT_EQ(Blocks.Block(2)->Popup(10, 20), TMenuCommand::Insert);
    EXPECT_EQ(Fake.PopupsShown.back(), Blocks.Block(2)->PopupMenu);
}

TEST_F(TChainTest, ResetAndKeepStateOfTheInterfaceValues) {
    Build("SCI");
    TBlock* B = Blocks.Block(1);
    // Four different values, so that a copy into the wrong field cannot go unnoticed.
    B->InputVoltage = 1, B->OutputVoltage = 2, B->InputCurrent = 3, B->OutputCurrent = 4;
    B->KeepState();
    EXPECT_EQ(B->PrevInputVoltage, 1);
    EXPECT_EQ(B->PrevOutputVoltage, 2);
    EXPECT_EQ(B->PrevInputCurrent, 3);
    EXPECT_EQ(B->PrevOutputCurrent, 4);
    B->Time = 5, B->Step = 6;
    // Clears the present and the kept values along with time and step, and passes 7 on as the
    // sample room of the block's element.
    B->ResetSimulation(7);
    for (double V :
         {B->PrevInputVoltage, B->PrevOutputVoltage, B->PrevInputCurrent, B->PrevOutputCurrent,
          B->InputVoltage, B->OutputVoltage, B->InputCurrent, B->OutputCurrent, B->Time, B->Step})
        EXPECT_EQ(V, 0);
    EXPECT_EQ(B->ElementAt(0)->SampleT.capacity(), 7u);
}

// A filter that provides every operation but one: it cannot be built, which is what keeps a
// new block class from forgetting one.
struct TForgetsRecordSample : TBlockFilter {
    TForgetsRecordSample() : TBlockFilter("bmpFilterC", "bmpFilterCdark") {}
    std::string ClassName() const override { return "TForgetsRecordSample"; }
    double GetInputEMF() override { return 0; }
    double GetInputResistance() override { return 1; }
    double GetOutputEMF() override { return 0; }
    double GetOutputResistance() override { return 1; }
    bool CalcDeltas(double, double) override { return true; }
    double CalcInputVoltage() override { return 0; }
    double CalcOutputVoltage() override { return 0; }
};
// Adds the one operation left out above. That this alone makes the class concrete proves nothing
// else was missing.
struct TComplete : TForgetsRecordSample {
    void RecordSample() override {}
};
static_assert(std::is_abstract_v<TBlock>);
static_assert(std::is_abstract_v<TForgetsRecordSample>);
static_assert(!std::is_abstract_v<TComplete>);
static_assert(std::is_abstract_v<TBlockSource> && std::is_abstract_v<TBlockFilter> &&
              std::is_abstract_v<TBlockLoad>);

TEST(BlockBase, OperationsTheFlagsRuleOutRaiseTheirTexts) {
    // Both returns are std::string, because a lambda without a stated return type needs the same
    // type from each; a bare literal in the last one would not compile.
    auto Text = [](auto&& F) {
        try {
            F();
        } catch (const std::exception& E) {
            return std::string(E.what());
        }
        return std::string("no error");
    };
    const std::string NonOverridden = "Attempt to read non-overridden virtual variable";
    const std::string NoInput = "Call to pure virtual function TBlock::CalcInputVoltage()";
    const std::string NoOutput = "Call to pure virtual function TBlock::CalcOutputVoltage()";
    // Left of a source, right of a load and at the input of a block that sets its own input
    // current there is nothing to ask.
    TBlockSourceHWS Source("1N4007", 12, 1);
    TBlockFilterLC LC(1, 10, 1e-4, 0.1);
    TBlockFilterT Tap(0.01, 0.01, 0);
    TBlockLoadI Sink(0.1, 0.1, 0);
    TBlockLoadR Load(100);
    // The resistor load is left out: it does answer GetInputResistance, checked further down, and
    // is asked on its own for the input voltage it refuses.
    for (TBlock* B : std::initializer_list<TBlock*>{&Source, &LC, &Tap, &Sink}) {
        SCOPED_TRACE(B->ClassName());
        EXPECT_EQ(Text([&] { B->GetInputEMF(); }), NonOverridden);
        EXPECT_EQ(Text([&] { B->GetInputResistance(); }), NonOverridden);
        EXPECT_EQ(Text([&] { B->CalcInputVoltage(); }), NoInput);
    }
    EXPECT_EQ(Text([&] { Load.CalcInputVoltage(); }), NoInput);
    for (TBlock* B : std::initializer_list<TBlock*>{&Sink, &Load}) {
        SCOPED_TRACE(B->ClassName());
        EXPECT_EQ(Text([&] { B->GetOutputEMF(); }), NonOverridden);
        EXPECT_EQ(Text([&] { B->GetOutputResistance(); }), NonOverridden);
        EXPECT_EQ(Text([&] { B->CalcOutputVoltage(); }), NoOutput);
    }
    // What every block provides answers.
    EXPECT_EQ(Text([&] { Load.GetInputResistance(); }), "no error");
    EXPECT_EQ(Text([&] { LC.GetOutputResistance(); }), "no error");

    // No parent is set, so a redraw has no chain to go to. SetSelected raises the same text
    // because changing the selection asks for a redraw.
    TComplete B;
    EXPECT_EQ(Text([&] { B.ForceRedraw(); }), "Parent of TBlock is not TBlocks");
    EXPECT_EQ(Text([&] { B.SetSelected(true); }), "Parent of TBlock is not TBlocks");
    TElement Orphan(nullptr, TElementKind::ekCapacitor, "C", 0, 0, 0, false, {});
    EXPECT_EQ(Text([&] { Orphan.ForceRedraw(); }), "Parent of TElement is not TBlock");
    // TSelectable is not abstract: a class that leaves out ForceRedraw still compiles, unlike the
    // blocks above, and fails only when the call is made.
    struct TPlain : TSelectable {
    } P;
    EXPECT_EQ(Text([&] { P.ForceRedraw(); }),
              "Call of pure virtual function TSelectable::ForceRedraw()");
    // The width follows from the picture named in the constructor, the one the C filter shows in
    // the drawing test.
    EXPECT_EQ(B.Width(), 88);
    EXPECT_EQ(Load.Flags, 0);
}

} // namespace
