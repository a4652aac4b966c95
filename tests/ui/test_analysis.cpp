// The design summary and spectrum tabs of the main window after a real run.
#include "WindowFixture.h"
#include "uAnalysisPanels.h"
#include "uCoreElement.h"
#include "uDocument.h"
#include "uFormat.h"
#include "uResultsPanel.h"
#include "uSpectrum.h"
#include "uSteadyState.h"

#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Both helpers return void because they use ASSERT_ macros, which need a void function. They are
// called in order: RunShown builds the window and leaves valid results, then ClickTab brings up
// the panel under test, with index 1 for the spectrum and 2 for the design summary.
class AnalysisTest : public TWindowFixture {
protected:
    // The default design, settled for a second, then 100 ms at 50 Hz: five whole periods.
    void RunShown() {
        Start();
        Window->resize(1200, 800);
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        // The frequency goes in before the run, since changing it afterwards makes the results
        // stale, as the end of the summary test shows.
        Window->DesignerOptions->SetMainsFrequency(50);
        Window->udSimTime->setValue(100);
        Window->udRepDelay->setValue(1);
        Simulate();
        ASSERT_TRUE(Window->pnlBot->ResultsValid());
    }
    QTabWidget* Tabs() const { return Window->pnlBot->tabResults; }
    // Clicks a tab's own button on the tab bar, as a user does.
    void ClickTab(int Index) {
        // tabRect is in the tab bar's own coordinates, so the click goes to the bar and not to the
        // tab widget around it.
        QTabBar* Bar = Tabs()->tabBar();
        QTest::mouseClick(Bar, Qt::LeftButton, {}, Bar->tabRect(Index).center());
        ASSERT_EQ(Tabs()->currentIndex(), Index);
    }
};

} // namespace

// Works the summary out a second time from the run's own result and compares the tree with it row
// by row, so the test holds no figures of its own and checks what the panel does with them.
TEST_F(AnalysisTest, SummaryTabShowsTheFiguresOfTheRun) {
    RunShown();
    EXPECT_EQ(Tabs()->tabText(2), "Design s&ummary");
    ClickTab(2);
    TSummaryPanel* P = Window->pnlBot->pnlSummary;
    ASSERT_TRUE(P->isVisible());
    EXPECT_TRUE(P->isEnabled());
    // The frequency must be the one the run was made with, as it sets the length of a period: 100
    // ms at 50 Hz holds 100 / 20 = 5 periods.
    const TDesignSummary S = DesignSummary(LastRun(), 50);
    ASSERT_EQ(S.Window.Periods, 5);
    EXPECT_EQ(P->lblHeadline->text().toStdString(), S.Headline());
    EXPECT_TRUE(P->lblHeadline->text().startsWith("Figures over the last 5 whole mains periods"));
    EXPECT_TRUE(S.Settled);
    QTreeWidget* Tree = P->tvwSummary;
    // Fatal on a mismatch, because the loop below indexes S.Items by the tree's row number; the
    // child count is checked the same way before Figures is indexed.
    ASSERT_EQ(Tree->topLevelItemCount(), static_cast<int>(S.Items.size()));
    QStringList Titles;
    for (int i = 0; i < Tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* Top = Tree->topLevelItem(i);
        Titles << Top->text(0);
        const TSummaryItem& Item = S.Items[i];
        ASSERT_EQ(Top->childCount(), static_cast<int>(Item.Figures.size()));
        for (int f = 0; f < Top->childCount(); ++f) {
            EXPECT_EQ(Top->child(f)->text(0).toStdString(), Item.Figures[f].Label);
            EXPECT_EQ(Top->child(f)->text(1).toStdString(), FigureText(Item.Figures[f]));
            EXPECT_EQ(Top->child(f)->text(2).toStdString(), RatingText(Item.Figures[f]));
        }
        EXPECT_TRUE(Top->isExpanded());
    }
    EXPECT_EQ(Titles, QStringList({"Transformer T1", "Rectifier D1", "Capacitor C1", "Load I1"}));
    // The figures are children of the element rows, so the search has to be recursive; it would
    // otherwise look at the top level only.
    const auto Piv = Tree->findItems("peak inverse voltage, whole window",
                                     Qt::MatchExactly | Qt::MatchRecursive, 0);
    ASSERT_EQ(Piv.size(), 1);
    EXPECT_TRUE(Piv[0]->text(2).contains("% of PIV")) << Piv[0]->text(2).toStdString();

    // Stale results leave no figures behind.
    Window->DesignerOptions->SetMainsFrequency(60);
    // Going from 50 to 60 Hz is enough to make the finished run stale; the panel must then be both
    // disabled and emptied, with no new run started.
    EXPECT_FALSE(P->isEnabled());
    EXPECT_EQ(Tree->topLevelItemCount(), 0);
}

// Runs a chosen design for 1000 ms at 60 Hz, which is 60 mains periods, and opens the summary tab,
// so that the tests differ only in reporting delay, window size and design.
class SummaryTabTest : public AnalysisTest {
public:
    void RunWith(int Delay, QSize Size, const QString& Design = {}) {
        Start();
        // The document belongs to the window, so a design can be opened only after Start; an empty
        // name keeps the default design.
        if (!Design.isEmpty()) Window->Document->OpenDesign(Design);
        Window->resize(Size);
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        Window->DesignerOptions->SetMainsFrequency(60);
        Window->udSimTime->setValue(1000);
        Window->udRepDelay->setValue(Delay);
        Simulate();
        ASSERT_TRUE(Window->pnlBot->ResultsValid());
        ClickTab(2);
        // Keeps the event loop going for a moment, so that pending layout and resize events are
        // handled before a test measures columns.
        QTest::qWait(50);
    }
    TSummaryPanel* Panel() const { return Window->pnlBot->pnlSummary; }
    // Finds a figure by its exact label anywhere in the tree. A missing label records a failure
    // and gives nullptr, because value(0) on an empty list returns a default pointer, so check the
    // result before using it.
    QTreeWidgetItem* Row(const QString& Label) const {
        const auto Rows =
            Panel()->tvwSummary->findItems(Label, Qt::MatchExactly | Qt::MatchRecursive, 0);
        EXPECT_EQ(Rows.size(), 1) << Label.toStdString();
        return Rows.value(0);
    }
};

TEST_F(SummaryTabTest, AtSwitchOnTheChargeUpIsNoSteadyStateFigure) {
    // The default design at delay 0: the capacitor's charge-up draws a 9 A surge through the
    // 1N4007 (IFRM 6 A). That surge is the whole-window line's; the repetitive peak and the
    // ripple beside "has settled" are the settled periods'.
    RunWith(0, {1600, 1000});
    const QString Headline = Panel()->lblHeadline->text();
    EXPECT_TRUE(Headline.contains("The supply has settled")) << Headline.toStdString();
    EXPECT_TRUE(Headline.contains("left out")) << Headline.toStdString();
    // In a result key true picks the element's current and false its voltage. This maximum is
    // taken over the whole trace, charge-up included.
    const double Surge = LastRunStats({"D1", true}).Max;
    EXPECT_GT(Surge, 6); // the charge-up passes IFRM
    QTreeWidgetItem* SurgeRow = Row("surge peak current, whole window");
    ASSERT_NE(SurgeRow, nullptr);
    EXPECT_EQ(SurgeRow->text(1).toStdString(), FormatEngineering(Surge) + "A");

    const TDesignSummary S = DesignSummary(LastRun(), 60);
    // Without periods left out, the steady part would begin with the charge-up and the two peaks
    // compared below could not differ.
    ASSERT_GT(S.LeftOutPeriods(), 0);
    const std::span<const double> D = LastRun().Values(TResultKey{"D1", true});
    // Starts below any real sample, so the first settled one replaces it; the scan then runs from
    // the start of the steady part to the end of the trace.
    double Peak = -1e300;
    for (size_t i = static_cast<size_t>(S.Steady.First); i < D.size(); ++i)
        Peak = std::max(Peak, D[i]);
    QTreeWidgetItem* PeakRow = Row("repetitive peak current");
    ASSERT_NE(PeakRow, nullptr);
    EXPECT_EQ(PeakRow->text(1).toStdString(), FormatEngineering(Peak) + "A");
    // With a surge of 9 A the settled peak has to stay below 2.25 A, so a peak taken over the
    // charge-up by mistake cannot pass.
    EXPECT_LT(Peak, Surge / 4);
    EXPECT_NE(PeakRow->foreground(2).color(), QColor(220, 40, 40)); // within its rating
    // The rating text opens with the share of the 6 A IFRM to one decimal: a peak of 1.5 A would
    // read 1.5 / 6 * 100 = 25.0.
    EXPECT_TRUE(PeakRow->text(2).startsWith(QString::fromStdString(FormatFixed(Peak / 6 * 100, 1))))
        << PeakRow->text(2).toStdString();

    const double Diff = LastRunStats({"I1", false}).Diff;
    QTreeWidgetItem* Ripple = Row("peak-to-peak ripple");
    ASSERT_NE(Ripple, nullptr);
    // Points into S.Items, so it is valid only as long as S is. The element is checked as well as
    // the key, to take the load's ripple and no other element's.
    const TSummaryFigure* Pp = nullptr;
    for (const TSummaryItem& I : S.Items)
        for (const TSummaryFigure& F : I.Figures)
            if (I.Element == "I1" && F.Key == "ripple_pp") Pp = &F;
    ASSERT_NE(Pp, nullptr);
    EXPECT_EQ(Ripple->text(1).toStdString(), FigureText(*Pp));
    EXPECT_LT(Pp->Value, Diff / 10); // the whole window's swing is the charge-up
}

TEST_F(SummaryTabTest, ASlowSupplyIsShownUnsettledWithItsTrendRemoved) {
    RunWith(1, {1600, 1000},
            QString(RPLX2_SOURCE_DIR) + "/data/examples/half-wave-bias-supply.rpx");
    // Shows that the example was really opened: the default design ends in the load I1, and the
    // checks below would then be about the wrong supply.
    ASSERT_EQ(Blocks.Block(Blocks.Count() - 1)->Elements[0]->Name, "R2");
    const QString Headline = Panel()->lblHeadline->text();
    EXPECT_TRUE(Headline.startsWith("<b>The supply has not settled yet")) << Headline.toStdString();
    EXPECT_TRUE(Headline.contains("V/s")) << Headline.toStdString();
    EXPECT_TRUE(Headline.contains("reporting delay of about")) << Headline.toStdString();
    for (const char* Label : {"peak-to-peak ripple, trend removed", "RMS ripple, trend removed",
                              "repetitive peak current, not settled"})
        EXPECT_NE(Row(Label), nullptr) << Label;
    // Searches the tree directly because Row would record a failure for a label that is rightly
    // absent. The match is exact, so the longer "trend removed" label does not count as this one.
    EXPECT_TRUE(
        Panel()
            ->tvwSummary->findItems("peak-to-peak ripple", Qt::MatchExactly | Qt::MatchRecursive, 0)
            .isEmpty());
}

TEST_F(SummaryTabTest, EveryValueAndRatingIsShownWhole) {
    // The value and rating columns fit their longest text inside the view, wide or narrow,
    // with the charge-up (delay 0) or settled (delay 1); a label gives way instead, whole in
    // its tooltip.
    struct TCase {
        int Delay;
        QSize Size;
    };
    for (const TCase C : {TCase{0, {1600, 1000}}, TCase{1, {1600, 1000}}, TCase{0, {900, 650}},
                          TCase{1, {900, 650}}}) {
        SCOPED_TRACE(std::to_string(C.Delay) + " s, " + std::to_string(C.Size.width()));
        RunWith(C.Delay, C.Size);
        QTreeWidget* Tree = Panel()->tvwSummary;
        ASSERT_TRUE(Tree->isVisible());
        const QFontMetrics Metrics(Tree->font());
        // The room a cell leaves beside its text: the style's focus margin plus one pixel, on both
        // sides. A style margin of 2 gives 2 * (2 + 1) = 6 pixels.
        const int Margin = 2 * (Tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
        int Ratings = 0;
        for (int t = 0; t < Tree->topLevelItemCount(); ++t)
            for (int r = 0; r < Tree->topLevelItem(t)->childCount(); ++r) {
                const QTreeWidgetItem* Item = Tree->topLevelItem(t)->child(r);
                for (int Column : {1, 2}) {
                    const QString Text = Item->text(Column);
                    if (Text.isEmpty()) continue;
                    // Adds one for each rating that is not empty, so the count after the loops
                    // shows that the width checks had ratings to work on.
                    Ratings += Column == 2;
                    EXPECT_GE(Tree->columnWidth(Column), Metrics.horizontalAdvance(Text) + Margin)
                        << Text.toStdString();
                }
                EXPECT_EQ(Item->toolTip(0), Item->text(0));
            }
        EXPECT_GE(Ratings, 3); // IFRM, IFSM, PIV
        // Both columns lie inside the view: nothing to scroll to.
        EXPECT_LE(Tree->columnViewportPosition(2) + Tree->columnWidth(2) - Tree->header()->offset(),
                  Tree->viewport()->width());
        EXPECT_LE(Tree->columnViewportPosition(2) +
                      Metrics.horizontalAdvance(Row("surge peak current, whole window")->text(2)),
                  Tree->viewport()->width());
        EXPECT_EQ(Tree->horizontalScrollBar()->value(), 0);
        // Each pass builds a new window on the same chain. The window goes first because it was
        // built on Blocks, the order TearDown keeps too.
        Window.reset();
        Blocks.Clear();
    }
}

TEST_F(AnalysisTest, SpectrumTabPlotsATickedResultWithItsHarmonicsAndExports) {
    RunShown();
    ClickTab(1);
    TSpectrumPanel* P = Window->pnlBot->pnlSpectrum;
    ASSERT_TRUE(P->isVisible());
    // Nothing ticked: nothing to show.
    EXPECT_EQ(P->cbxResult->count(), 0);
    EXPECT_TRUE(P->lblNote->text().startsWith("Tick a result")) << P->lblNote->text().toStdString();
    EXPECT_FALSE(P->btnExportCsv->isEnabled());

    auto* Table = Window->pnlBot->lvwCheckMarks;
    const auto Rows = Table->findItems("V(C1)", Qt::MatchExactly, 0);
    ASSERT_EQ(Rows.size(), 1);
    Rows[0]->setCheckState(0, Qt::Checked);
    ASSERT_EQ(P->cbxResult->count(), 1);
    EXPECT_EQ(P->Shown(), "V(C1)");
    EXPECT_EQ(P->Chart->yAxis->label(), "dBV");

    // Works out the same spectrum apart from the panel, with the run's 50 Hz, as the reference for
    // the plotted bins and marks.
    const TSpectrum S = TraceSpectrum(LastRun(), {"C1", false}, 50);
    const auto Bins = P->Chart->graph(0)->data();
    ASSERT_EQ(Bins->size(), static_cast<int>(S.RMS.size()));
    // Twenty harmonics marked at the mains multiples, each at its bin's level.
    const auto Marks = P->Chart->graph(1)->data();
    ASSERT_EQ(Marks->size(), 20);
    for (int H = 1; H <= 20; ++H) {
        // Harmonics count from 1 and the marks from 0, so harmonic H is at H - 1; the size check
        // above keeps the iterator in range.
        const auto& M = *(Marks->constBegin() + (H - 1));
        EXPECT_DOUBLE_EQ(M.key, 50.0 * H);
        EXPECT_DOUBLE_EQ(M.value, SpectrumLevel(S.RMS[S.HarmonicBin(H)]));
    }
    EXPECT_EQ(P->Chart->itemCount(), 20); // the harmonic numbers
    // The full-wave ripple's fundamental is the second harmonic.
    EXPECT_GT((Marks->constBegin() + 1)->value, Marks->constBegin()->value + 20);

    // A current reads in dBA; unticking the shown result falls back to the other one.
    Table->findItems("I(C1)", Qt::MatchExactly, 0)[0]->setCheckState(0, Qt::Checked);
    EXPECT_EQ(P->Shown(), "V(C1)");
    Rows[0]->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(P->Shown(), "I(C1)");
    EXPECT_EQ(P->Chart->yAxis->label(), "dBA");

    QTemporaryDir Out;
    const QString Csv = Out.filePath("spectrum.csv"), Png = Out.filePath("spectrum.png");
    // These hooks supply the file names, so no file dialog opens and blocks the test. They hold
    // Csv and Png by reference and are good only until the test body ends.
    P->AskCsvFileName = [&] { return Csv; };
    P->AskImageFileName = [&] { return Png; };
    QTest::mouseClick(P->btnExportCsv, Qt::LeftButton);
    QTest::mouseClick(P->btnSaveImage, Qt::LeftButton);
    QFile F(Csv);
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    const QString Text = QString::fromUtf8(F.readAll());
    EXPECT_TRUE(Text.startsWith("# Spectrum of I(C1) over the last 5 whole mains periods"));
    EXPECT_TRUE(Text.contains("\nFrequency,Harmonic,RMS,dBA\n"));
    // A data row begins with frequency and harmonic number, so the second harmonic of 50 Hz reads
    // 100,2.
    EXPECT_TRUE(Text.contains("\n100,2,")) << Text.left(400).toStdString();
    const QImage Image(Png);
    EXPECT_FALSE(Image.isNull());
    EXPECT_GE(Image.width(), 640);
}

TEST_F(AnalysisTest, SpectrumFitsEveryShownBinAndItsLegendCoversNoBinOrHarmonicNumber) {
    RunShown();
    ClickTab(1);
    TSpectrumPanel* P = Window->pnlBot->pnlSpectrum;
    QTreeWidget* Table = Window->pnlBot->lvwCheckMarks;
    // Ticked with the mouse; the voltage's mean at 0 Hz lies far above its harmonics, the
    // current's near them.
    for (const char* Caption : {"V(C1)", "I(D1)"}) {
        const auto Rows = Table->findItems(Caption, Qt::MatchExactly, 0);
        ASSERT_EQ(Rows.size(), 1);
        // The click has to land on the check box itself to toggle it, hence the rectangle from the
        // style and not the middle of the row.
        QTest::mouseClick(Table->viewport(), Qt::LeftButton, {},
                          CheckBoxRect(Table, Rows[0]).center());
        ASSERT_EQ(Rows[0]->checkState(0), Qt::Checked) << Caption;
    }
    ASSERT_EQ(P->cbxResult->count(), 2);
    for (int Index = 0; Index < P->cbxResult->count(); ++Index) {
        P->cbxResult->setFocus();
        // Steps through the list with the arrow keys, one entry a press: Down towards a higher
        // index, Up towards a lower one.
        while (P->cbxResult->currentIndex() != Index)
            QTest::keyClick(P->cbxResult,
                            Index > P->cbxResult->currentIndex() ? Qt::Key_Down : Qt::Key_Up);
        SCOPED_TRACE(P->Shown().toStdString());
        QCustomPlot* C = P->Chart;
        // Brings the layout up to date, so that the ranges, the legend's rectangle and the label
        // positions read below belong to the result now shown.
        C->replot();
        const QCPRange X = C->xAxis->range(), Y = C->yAxis->range();
        const QRect Plot = C->axisRect()->rect();
        const QRect Legend = C->legend->outerRect();
        // An empty rectangle contains and crosses nothing, so the legend checks below would pass
        // without testing anything.
        ASSERT_FALSE(Legend.isEmpty());
        int Shown = 0;
        for (auto It = C->graph(0)->data()->constBegin(); It != C->graph(0)->data()->constEnd();
             ++It) {
            // Bins beyond the visible frequency range are not drawn, so neither the level range
            // nor the legend matters for them.
            if (!X.contains(It->key)) continue;
            ++Shown;
            EXPECT_TRUE(Y.contains(It->value))
                << It->key << " Hz at " << It->value << " outside " << Y.lower << " .. " << Y.upper;
            // The legend's rectangle is in pixels, so the bin's frequency and level are converted
            // before the two are compared.
            const QPointF At(C->xAxis->coordToPixel(It->key), C->yAxis->coordToPixel(It->value));
            EXPECT_FALSE(Legend.contains(At.toPoint())) << It->key << " Hz under the legend";
        }
        EXPECT_GT(Shown, 20);
        ASSERT_EQ(C->itemCount(), 20);
        for (int i = 0; i < C->itemCount(); ++i) {
            auto* Tag = qobject_cast<QCPItemText*>(C->item(i));
            ASSERT_NE(Tag, nullptr);
            // The label's corners in pixels, taken from its anchors, give the space its text
            // covers; the whole of it has to be inside the plot and clear of the legend, not just
            // its centre.
            const QRectF R(Tag->topLeft->pixelPosition(), Tag->bottomRight->pixelPosition());
            SCOPED_TRACE(Tag->text().toStdString());
            EXPECT_TRUE(QRectF(Plot).contains(R)) << "the harmonic number leaves the plot";
            EXPECT_FALSE(R.intersects(QRectF(Legend))) << "the legend covers the number";
        }
    }
}
