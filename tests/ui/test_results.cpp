// The results table and chart: rows, statistics, traces, axes, sizing, gestures, printing,
// images and the CSV export.
#include "Chains.h"
#include "WindowFixture.h"
#include "uAnalysisPanels.h"
#include "uDesignerOptions.h"
#include "uFormat.h"
#include "uHelp.h"
#include "uResultsPanel.h"
#include "uRunResults.h"
#include "uSpectrum.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTransform>
#include <QTreeWidget>
#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numbers>

namespace {

// The panel's palette with the dark theme's base, window and text colours.
QPalette DarkPalette(QPalette P) {
    // Only these four roles change; every other role keeps the value of the palette passed in. P
    // is taken by value, so the caller's palette stays as it was and can still be compared with
    // the dark one.
    P.setColor(QPalette::Base, QColor(30, 30, 30));
    P.setColor(QPalette::Window, QColor(40, 40, 40));
    P.setColor(QPalette::Text, QColor(230, 230, 230));
    P.setColor(QPalette::WindowText, QColor(230, 230, 230));
    return P;
}

// Reads a number the way a machine would: from_chars ignores the locale, and the end pointer must
// reach the end of the text. "1,5" stops at the comma and fails the second check. Text with no
// number leaves V at NaN, which equals nothing, so the caller's own comparison fails as well.
double ParseNumber(const QString& Text) {
    const std::string S = Text.toStdString();
    double V = std::nan("");
    const auto R = std::from_chars(S.data(), S.data() + S.size(), V);
    EXPECT_EQ(R.ec, std::errc()) << S;
    EXPECT_EQ(R.ptr, S.data() + S.size()) << S;
    return V;
}

// Expected cell and readout texts go through FormatEngineering, so these tests compare which value
// is shown where. They do not pin down the formatter's own rounding or prefixes.
QString Fmt(double V) {
    return QString::fromStdString(FormatEngineering(V));
}

} // namespace

// Fixture for the panel without its main window. Tests build or run a chain in Blocks, hand it to
// the panel with RebuildResults, and then compare what the table and chart show with figures read
// straight from Blocks. Options changed through Opts reach the panel by themselves.
class TResultsTest : public TChainTest {
protected:
    // Held in memory only: the panel's tests have no settings store.
    TDesignerOptions Opts{nullptr};
    // Built in SetUp and dropped in TearDown rather than left to the destructor, because it works
    // on the chain and the options for as long as it lives.
    std::unique_ptr<TResultsPanel> Panel;
    QTemporaryDir Dir;

    // The base class is set up first, since the panel is constructed on Blocks. The panel gets a
    // size but is not shown; tests that need a real layout, focus or pixels call ShowPanel.
    void SetUp() override {
        TChainTest::SetUp();
        Panel = std::make_unique<TResultsPanel>(Blocks, Opts);
        Panel->resize(1000, 420);
    }
    // The reverse order of SetUp: the panel goes while the chain it was built on is still there,
    // then the base class cleans up.
    void TearDown() override {
        Panel.reset();
        TChainTest::TearDown();
    }

    // A real short run of the chain built from Letters.
    void Run(const std::string& Letters) {
        // This fills Blocks and nothing else. The panel goes on showing its earlier state until
        // the test calls RebuildResults.
        Build(Letters);
        Blocks.ReportInterval = 1e-4;
        Blocks.EndTime = 0.05;
        Blocks.Simulate(5e-5);
    }
    // The replot lays the chart out at its shown size, so axisRect() and the conversions between
    // pixels and coordinates are valid afterwards. A failed ASSERT here leaves this helper but not
    // the test that called it.
    void ShowPanel() {
        Panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Panel.get()));
        Panel->Chart1->replot();
    }
    // The captions in column 0, from top to bottom, so comparing two such lists also compares the
    // row order.
    QStringList Rows() const {
        QStringList L;
        for (int i = 0; i < Panel->lvwCheckMarks->topLevelItemCount(); ++i)
            L << Panel->lvwCheckMarks->topLevelItem(i)->text(0);
        return L;
    }
    // Returns null when no row has exactly this caption. Cells and several tests use the result
    // directly, so they must name a row that exists.
    QTreeWidgetItem* Row(const QString& Caption) const {
        const auto Found = Panel->lvwCheckMarks->findItems(Caption, Qt::MatchExactly, 0);
        return Found.isEmpty() ? nullptr : Found.first();
    }
    // Changes the check state in code, and the panel reacts to the table's signal just as it does
    // after a click. With the table's signals blocked, the tick changes and the chart does not
    // follow.
    void Tick(const QString& Caption, bool On) {
        QTreeWidgetItem* Item = Row(Caption);
        ASSERT_NE(Item, nullptr) << Caption.toStdString();
        Item->setCheckState(0, On ? Qt::Checked : Qt::Unchecked);
    }
    // The chart names each graph after its row's caption. Null means that the result is not
    // plotted, and tests use that as the sign of a removed trace.
    QCPGraph* Graph(const QString& Caption) const {
        for (int i = 0; i < Panel->Chart1->graphCount(); ++i)
            if (Panel->Chart1->graph(i)->name() == Caption) return Panel->Chart1->graph(i);
        return nullptr;
    }
    TTraceStats Stats(const QString& Caption) const {
        TTraceStats S;
        const std::string Name = Caption.mid(2, Caption.size() - 3).toStdString();
        if (Caption.startsWith('I'))
            Blocks.GetCurrentStats(Name, nullptr, S.Min, S.Max, S.Diff, S.Mean, S.RMS);
        else
            Blocks.GetVoltageStats(Name, nullptr, S.Min, S.Max, S.Diff, S.Mean, S.RMS);
        return S;
    }
    // Columns 1 to 5 hold the five statistics. The caption in column 0 and the power in column 6
    // are left out, so the result can be compared directly with FormattedStats.
    QStringList Cells(const QString& Caption) const {
        QStringList L;
        for (int k = 1; k < 6; ++k)
            L << Row(Caption)->text(k);
        return L;
    }
    // The order must match the table's columns: Min, Max, Diff, Mean, RMS.
    static QStringList FormattedStats(const TTraceStats& S) {
        return {Fmt(S.Min), Fmt(S.Max), Fmt(S.Diff), Fmt(S.Mean), Fmt(S.RMS)};
    }
    // Files go into this test's own temporary folder, which QTemporaryDir removes together with
    // the fixture. Tests can therefore reuse names such as results.csv without meeting another
    // test's file.
    QString Path(const QString& Name) const { return Dir.filePath(Name); }
};

// ---- Rows ----

TEST_F(TResultsTest, RowsAreCaptionsOfEveryElementInNaturalOrder) {
    // An empty Expected means that the exact list is not spelled out; the row count and the order
    // are still checked for that case.
    struct TCase {
        std::string Letters;
        QStringList Expected;
    };
    // The first chain is short enough to list in full: four elements give eight rows, all currents
    // before all voltages. The second is long enough to reach R10 and C10, where sorting by number
    // and sorting by text give different results.
    const TCase Cases[] = {
        {"SCZ", {"I(C1)", "I(D1)", "I(R1)", "I(T1)", "V(C1)", "V(D1)", "V(R1)", "V(T1)"}},
        {"SRRRRRRRRRRZ", {}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Letters);
        Blocks.Clear();
        Build(C.Letters);
        Panel->RebuildResults({});
        const QStringList Got = Rows();
        if (!C.Expected.isEmpty()) {
            EXPECT_EQ(Got, C.Expected);
        }
        // Two rows for every element, one for its current and one for its voltage.
        EXPECT_EQ(Got.size(), 2 * int(Names().size()));
        // NaturalLess is strict, so checking neighbours this way rules out duplicate captions as
        // well as a wrong order.
        for (int i = 1; i < Got.size(); ++i)
            EXPECT_TRUE(TResultsTable::NaturalLess(Got[i - 1], Got[i])) << "order at row " << i;
        for (const QString& Caption : Got) {
            EXPECT_EQ(Row(Caption)->checkState(0), Qt::Unchecked);
            EXPECT_FALSE(Row(Caption)->flags() & Qt::ItemIsEditable);
        }
    }
    // Numbers in names count as numbers: C2 before C10, as users read them.
    const QStringList Ten = Rows();
    EXPECT_LT(Ten.indexOf("I(R2)"), Ten.indexOf("I(R10)"));
    EXPECT_LT(Ten.indexOf("V(C9)"), Ten.indexOf("V(C10)"));
    // The leading letter outranks the element name: T1 sorts after C1 by name, yet its current
    // still comes before every voltage.
    EXPECT_LT(Ten.indexOf("I(T1)"), Ten.indexOf("V(C1)"));
    const struct {
        const char* A;
        const char* B;
    } Less[] = {{"I(C2)", "I(C10)"}, {"I(BR1)", "I(C1)"}, {"I(C10)", "I(D1)"},
                {"V(R9)", "V(R10)"}, {"I(R99)", "V(C1)"}, {"I(C1)", "I(C01x)"}};
    // Each pair is tried both ways, so a comparison that answers true for everything fails. In the
    // last pair 1 and 01 count as the same number and the text after them decides, ")" before "x";
    // plain text order would put "01x" first.
    for (const auto& L : Less) {
        EXPECT_TRUE(TResultsTable::NaturalLess(L.A, L.B)) << L.A << " " << L.B;
        EXPECT_FALSE(TResultsTable::NaturalLess(L.B, L.A)) << L.B << " " << L.A;
    }
    // A caption is not less than itself, which sorting algorithms require of a strict order.
    EXPECT_FALSE(TResultsTable::NaturalLess("I(C1)", "I(C1)"));
}

// Takes one panel through its states in turn: new and never filled, filled from a run, then
// invalidated. Both the table and the chart must follow ResultsValid() at every stage.
TEST_F(TResultsTest, TableAndChartAreGreyedUntilRebuiltAndWhileStale) {
    EXPECT_EQ(HelpKeywordOf(Panel->lvwCheckMarks), "rplx2help/results_selector.html");
    EXPECT_EQ(HelpKeywordOf(Panel->Chart1), "rplx2help/chart_toolbar.html");
    EXPECT_EQ(Panel->lvwCheckMarks->columnCount(), 7);
    EXPECT_EQ(Panel->pnlChart->ChartLegendPanel1->width(), 64);
    // The title sits in the first cell of the plot's layout. Its first line is fixed and the
    // file's path, when there is one, forms a second line.
    auto* Title = qobject_cast<QCPTextElement*>(Panel->Chart1->plotLayout()->element(0, 0));
    ASSERT_NE(Title, nullptr);
    EXPECT_EQ(Title->text(), "RPLX2 - Simulation Results");
    Panel->pnlChart->SetChartTitle("/home/a/psu.rpx");
    EXPECT_EQ(Title->text(), "RPLX2 - Simulation Results\n/home/a/psu.rpx");
    // On screen, a path wider than the chart keeps its start and its file name.
    Panel->resize(700, 400);
    // Shortening depends on the width the title really has, so the panel is made narrow and shown
    // before the long path is set.
    Panel->show();
    const QString Long = "/home/a/" + QString(300, 'x') + "/valve-supply.rpx";
    Panel->pnlChart->SetChartTitle(Long);
    // Everything after the first line break, which is the path as shown. Its middle is cut out, so
    // the text has to be shorter than the path while both ends remain readable.
    const QString Shown = Title->text().section('\n', 1);
    EXPECT_TRUE(Shown.startsWith("/home/a/")) << Shown.toStdString();
    EXPECT_TRUE(Shown.endsWith("valve-supply.rpx")) << Shown.toStdString();
    EXPECT_LT(Shown.size(), Long.size());
    Panel->hide();
    // Without a path the second line disappears altogether; no trailing line break is left behind.
    Panel->pnlChart->SetChartTitle("");
    EXPECT_EQ(Title->text(), "RPLX2 - Simulation Results");

    EXPECT_FALSE(Panel->ResultsValid());
    EXPECT_FALSE(Panel->lvwCheckMarks->isEnabled());
    EXPECT_FALSE(Panel->Chart1->isEnabled());
    Run("SCI");
    Panel->RebuildResults({});
    EXPECT_TRUE(Panel->ResultsValid());
    EXPECT_TRUE(Panel->lvwCheckMarks->isEnabled());
    EXPECT_TRUE(Panel->Chart1->isEnabled());
    Panel->InvalidateResults();
    EXPECT_FALSE(Panel->ResultsValid());
    EXPECT_FALSE(Panel->lvwCheckMarks->isEnabled());
    EXPECT_FALSE(Panel->Chart1->isEnabled());

    // A greyed chart takes no gestures.
    ShowPanel();
    // One wheel notch of 120 would shrink the range of a live chart to 0.8 of its size, as the
    // gesture tests show. An unchanged range therefore means that the event was not acted on.
    const QCPRange Before = Panel->Chart1->xAxis->range();
    const QPoint Centre = Panel->Chart1->axisRect()->center();
    QWheelEvent Wheel(Centre, Panel->Chart1->mapToGlobal(Centre), {}, {0, 120}, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Panel->Chart1, &Wheel);
    EXPECT_EQ(Panel->Chart1->xAxis->range(), Before);
}

// Captions, not row numbers, carry the ticks from one run to the next. "V(X7)" matches no element
// and is dropped without an error, and the ticks come back in sorted order whatever order they
// were given in.
TEST_F(TResultsTest, TicksSurviveARunByCaption) {
    Run("SCI");
    Panel->RebuildResults({"V(C1)", "I(I1)", "V(X7)"});
    EXPECT_EQ(Panel->TickedCaptions(), QStringList({"I(I1)", "V(C1)"}));
    EXPECT_EQ(Panel->pnlChart->PlottedSeries, QStringList({"I(I1)", "V(C1)"}));
    ASSERT_EQ(Panel->Chart1->graphCount(), 2);

    // The next run rebuilds every trace from the new samples.
    const QStringList Ticked = Panel->TickedCaptions();
    // A shorter run records a different number of samples, so a trace left over from the first run
    // would be caught by its length.
    Blocks.EndTime = 0.03;
    Blocks.Simulate(5e-5);
    Panel->RebuildResults(Ticked);
    EXPECT_EQ(Panel->TickedCaptions(), Ticked);
    EXPECT_EQ(Panel->pnlChart->PlottedSeries, Ticked);
    ASSERT_EQ(Panel->Chart1->graphCount(), 2);
    const TElement* C1 = Blocks.FindElement("C1");
    ASSERT_GT(C1->SampleCount, 0);
    QCPGraph* G = Graph("V(C1)");
    ASSERT_NE(G, nullptr);
    ASSERT_EQ(G->data()->size(), C1->SampleCount);
    // Spot checks at every 37th sample. The comparison is exact because the chart must hold the
    // recorded values themselves, not rounded or resampled ones.
    for (int i = 0; i < C1->SampleCount; i += 37) {
        EXPECT_EQ(G->data()->at(i)->key, C1->SampleT[i]);
        EXPECT_EQ(G->data()->at(i)->value, C1->SampleV[i]);
    }

    // Unticked rows are gone from the chart at once, ticked ones appear at once.
    Panel->RebuildResults({});
    EXPECT_EQ(Panel->Chart1->graphCount(), 0);
    EXPECT_TRUE(Panel->pnlChart->PlottedSeries.isEmpty());
}

// ---- Statistics ----

TEST_F(TResultsTest, EveryRowCarriesItsResultToTheChartAndTheSpectrum) {
    // Follows a result's key through the whole panel: from the row to the graph, the statistics,
    // the power tip, the spectrum's list and finally the exported spectrum. A mix-up between rows
    // would show as another element's figures.
    Run("SRLZ");
    Panel->RebuildResults({});
    ShowPanel();
    TResultsTable* T = Panel->lvwCheckMarks;
    // The row list is also computed outside the table, and the two must agree index by index, in
    // key and in caption.
    const std::vector<TResultRow> Expected = ResultRows(Blocks, false);
    ASSERT_EQ(T->topLevelItemCount(), static_cast<int>(Expected.size()));
    for (int i = 0; i < T->topLevelItemCount(); ++i) {
        SCOPED_TRACE(Expected[i].Caption);
        EXPECT_EQ(T->Key(i), Expected[i].Key);
        EXPECT_EQ(T->topLevelItem(i)->text(0).toStdString(), Expected[i].Caption);
    }
    // An index one past the last row gives an empty key instead of reading beyond the table.
    EXPECT_EQ(T->Key(T->topLevelItemCount()), TResultKey{});

    // Ticked with the mouse, each row's own element is plotted, measured and analysed.
    TSpectrumPanel* Spectrum = Panel->pnlSpectrum;
    std::vector<TResultKey> Ticked;
    // The four keys mix currents (true) and voltages (false), and they cover every kind of power
    // tip: mean power for a current, volt-amperes for T1's voltage and nothing for another
    // voltage.
    for (const TResultKey& Key : {TResultKey{"R1", true}, TResultKey{"L1", false},
                                  TResultKey{"C2", true}, TResultKey{"T1", false}}) {
        const QString Caption = QString::fromStdString(Key.Caption());
        SCOPED_TRACE(Caption.toStdString());
        QTreeWidgetItem* Item = Row(Caption);
        ASSERT_NE(Item, nullptr);
        EXPECT_EQ(TResultsTable::KeyOf(Item), Key);
        // Item views receive the mouse on their viewport, so both the click and the check box's
        // rectangle are in viewport coordinates.
        QTest::mouseClick(T->viewport(), Qt::LeftButton, {}, CheckBoxRect(T, Item).center());
        ASSERT_EQ(Item->checkState(0), Qt::Checked);
        Ticked.push_back(Key);
        const TElement* E = Blocks.FindElement(Key.Element);
        ASSERT_NE(E, nullptr);
        QCPGraph* G = Graph(Caption);
        ASSERT_NE(G, nullptr);
        EXPECT_EQ(G->data()->size(), E->SampleCount);
        EXPECT_EQ(Cells(Caption), FormattedStats(Stats(Caption)));
        const QString Power = Item->toolTip(TResultsTable::PowerColumn);
        if (Key.Current)
            EXPECT_TRUE(
                Power.startsWith("Mean power of " + QString::fromStdString(Key.Element) + ": "))
                << Power.toStdString();
        else if (Key.Element == "T1")
            EXPECT_TRUE(Power.startsWith("Volt-amperes of T1 (Vrms x Irms): "))
                << Power.toStdString();
        else
            EXPECT_EQ(Power, "");

        // The spectrum offers every ticked result, each with its key.
        std::vector<TResultKey> Offered;
        // Each entry of the box carries its key as two pieces of item data, element name and
        // current flag. The key is put together again from those and not read from the visible
        // text.
        for (int k = 0; k < Spectrum->cbxResult->count(); ++k)
            Offered.push_back(
                TResultKey{Spectrum->cbxResult->itemData(k, TResultsTable::ElementRole)
                               .toString()
                               .toStdString(),
                           Spectrum->cbxResult->itemData(k, TResultsTable::CurrentRole).toBool()});
        EXPECT_EQ(Offered, T->TickedKeys());
        std::vector<TResultKey> Sorted = Ticked;
        // Plain text order serves as the expectation here. It agrees with the natural order
        // because every element number in this list has a single digit.
        std::sort(Sorted.begin(), Sorted.end(), [](const TResultKey& A, const TResultKey& B) {
            return QString::fromStdString(A.Caption()) < QString::fromStdString(B.Caption());
        });
        EXPECT_EQ(T->TickedKeys(), Sorted);
        QStringList Captions;
        for (const TResultKey& K : Sorted)
            Captions << QString::fromStdString(K.Caption());
        EXPECT_EQ(T->TickedCaptions(), Captions);
    }

    // Chosen with the keyboard, each offered result shows its own element's spectrum.
    Panel->tabResults->setCurrentWidget(Spectrum);
    QComboBox* Box = Spectrum->cbxResult;
    Box->setFocus();
    // Home selects the first entry whatever was chosen before; from there each Down moves on by
    // one. The loop thus visits the whole list by keyboard alone.
    QTest::keyClick(Box, Qt::Key_Home);
    for (int Index = 0; Index < Box->count(); ++Index) {
        if (Index > 0) QTest::keyClick(Box, Qt::Key_Down);
        ASSERT_EQ(Box->currentIndex(), Index);
        const TResultKey Key = Spectrum->ShownKey();
        SCOPED_TRACE(Key.Caption());
        EXPECT_EQ(Spectrum->Shown().toStdString(), Key.Caption());
        // The spectrum is computed again from the element's own samples. The chart must show the
        // same number of bins, each converted by SpectrumLevel.
        const TSpectrum S = TraceSpectrum(*Blocks.FindElement(Key.Element), Key.Current,
                                          Blocks.Context.MainsFrequency);
        const auto* Bins = Spectrum->Chart->graph(0)->data().data();
        ASSERT_EQ(Bins->size(), static_cast<int>(S.RMS.size()));
        // ASSERT stops at the first wrong bin, so one shifted spectrum does not produce a failure
        // for every bin.
        for (int k = 0; k < Bins->size(); ++k)
            ASSERT_EQ(Bins->at(k)->value, SpectrumLevel(S.RMS[k])) << "bin " << k;
        const QString File = Path("spectrum.csv");
        // The same file name serves for each entry, so every export has to replace the previous
        // one completely for the comparison to hold.
        Spectrum->ExportCsv(File);
        QFile In(File);
        ASSERT_TRUE(In.open(QIODevice::ReadOnly));
        EXPECT_EQ(In.readAll().toStdString(), SpectrumCsv(S, Key.Caption()));
    }
}

TEST_F(TResultsTest, ARowsKeyNotItsTextNamesItsElement) {
    // What a row shows is for the eye: the cells that name the element read the row's key.
    TResultsTable Table;
    Table.resize(500, 200);
    TResultsTable* T = &Table;
    // The rows are given as T1, C12, BR1 and come out sorted as I(BR1), I(C12), V(T1), which is
    // the order of Cases below. The second argument names the caption that starts ticked.
    T->SetRows({{"T1", false}, {"C12", true}, {"BR1", true}}, {"I(C12)"});
    ASSERT_EQ(T->topLevelItemCount(), 3);
    EXPECT_EQ(T->TickedKeys(), std::vector<TResultKey>({{"C12", true}}));
    const struct {
        TResultKey Key;
        TResultsTable::TPowerCell Cell;
        QString Tip;
    } Cases[] = {
        {{"BR1", true}, TResultsTable::TPowerCell::Power, "Mean power of BR1: 2W"},
        {{"C12", true}, TResultsTable::TPowerCell::Power, "Mean power of C12: 2W"},
        {{"T1", false},
         TResultsTable::TPowerCell::VoltAmperes,
         "Volt-amperes of T1 (Vrms x Irms): 2VA"},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(Cases[i].Key.Caption());
        ASSERT_EQ(T->Key(i), Cases[i].Key);
        // The caption is overwritten before the power is set. A tip that still names the right
        // element can then have come only from the key.
        T->topLevelItem(i)->setText(0, QString("row %1").arg(i));
        T->SetPower(i, Cases[i].Cell, 2);
        EXPECT_EQ(T->topLevelItem(i)->toolTip(TResultsTable::PowerColumn), Cases[i].Tip);
    }
    // A tick given with the space key reports the row's key.
    std::vector<std::pair<TResultKey, bool>> Told;
    // Installed after the texts were changed, so that Told holds just the two ticks made with the
    // keyboard below.
    T->OnTick = [&](int, const TResultKey& Key, bool Ticked) { Told.emplace_back(Key, Ticked); };
    T->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(T));
    T->setFocus();
    T->setCurrentItem(T->topLevelItem(2));
    QTest::keyClick(T, Qt::Key_Space);
    T->setCurrentItem(T->topLevelItem(1));
    QTest::keyClick(T, Qt::Key_Space);
    // T1 started unticked, so space ticks it. C12 was ticked by SetRows, so the same key clears it
    // and reports false.
    EXPECT_EQ(Told, (std::vector<std::pair<TResultKey, bool>>{{{"T1", false}, true},
                                                              {{"C12", true}, false}}));
}

// All rows are checked although only V(C1) is ticked: the statistics belong to the run and do not
// depend on what is plotted.
TEST_F(TResultsTest, CellsShowTheFormattedStatisticsOfEveryRow) {
    Run("SCZ");
    Panel->RebuildResults({"V(C1)"});
    for (const QString& Caption : Rows()) {
        SCOPED_TRACE(Caption.toStdString());
        EXPECT_EQ(Cells(Caption), FormattedStats(Stats(Caption)));
        // The alignment is a set of flags that may also hold a vertical part, so only the
        // right-hand flag is picked out and compared.
        for (int k = 1; k < 6; ++k)
            EXPECT_EQ(Row(Caption)->textAlignment(k) & Qt::AlignRight, Qt::AlignRight);
    }
    // Unticking leaves the statistics as they were.
    const QStringList Before = Cells("V(C1)");
    Tick("V(C1)", false);
    EXPECT_EQ(Cells("V(C1)"), Before);
}

TEST_F(TResultsTest, RunWithoutSamplesShowsNoStartValues) {
    Build("SCZ");
    // Room for ten samples is reserved and none is added, which leaves every element with a count
    // of zero.
    for (const std::string& N : Names())
        Blocks.FindElement(N)->AllocateSamples(10);
    Panel->RebuildResults({"V(C1)", "I(D1)"});
    // The statistics' start values (1e10, -1e10) are no figures of the run.
    const QStringList Expected = {"no samples", "", "", "", ""};
    for (const QString& Caption : Rows()) {
        EXPECT_EQ(Cells(Caption), Expected) << Caption.toStdString();
        EXPECT_EQ(Row(Caption)->text(TResultsTable::PowerColumn), "") << Caption.toStdString();
    }
    // A ticked row still gets its graph, just without points. A cancelled or failed run differs
    // here: it plots no graph at all.
    ASSERT_NE(Graph("V(C1)"), nullptr);
    EXPECT_EQ(Graph("V(C1)")->data()->size(), 0);
}

TEST_F(TResultsTest, ARunThatDidNotCompleteShowsNoFiguresPlotsNothingAndExportsNothing) {
    Run("SCZ");
    // Listed in sorted order, because TickedCaptions() and PlottedSeries are compared with it
    // directly and both are sorted.
    const QStringList Ticked = {"I(D1)", "V(C1)"};
    Panel->RebuildResults(Ticked);
    ShowPanel();
    ASSERT_EQ(Panel->Chart1->graphCount(), 2);
    ASSERT_TRUE(Panel->pnlSummary->isEnabled());
    ASSERT_EQ(Panel->pnlSpectrum->cbxResult->count(), 2);
    struct TCase {
        TRunOutcome Outcome;
        QString Word;
    };
    // The chain still holds what the run recorded before it stopped: none of it is shown.
    const TCase Cases[] = {{TRunOutcome::Cancelled, "cancelled"}, {TRunOutcome::Failed, "failed"}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Word.toStdString());
        // The same samples are handed over again with another outcome. The outcome alone must hide
        // the figures, and the user's ticks have to survive for the next run.
        Panel->RebuildResults(Ticked, C.Outcome);
        EXPECT_EQ(Panel->Outcome(), C.Outcome);
        EXPECT_FALSE(Panel->HasFigures());
        EXPECT_EQ(Panel->TickedCaptions(), Ticked);
        for (const QString& Caption : Rows()) {
            SCOPED_TRACE(Caption.toStdString());
            EXPECT_EQ(Cells(Caption), QStringList({C.Word, "", "", "", ""}));
            EXPECT_EQ(Row(Caption)->text(TResultsTable::PowerColumn), "");
            // The cell shows one word; its tip repeats that word, so the reason can also be read
            // there.
            EXPECT_TRUE(Row(Caption)->toolTip(1).contains(C.Word));
        }
        EXPECT_EQ(Panel->Chart1->graphCount(), 0);
        EXPECT_TRUE(Panel->pnlChart->PlottedSeries.isEmpty());
        EXPECT_TRUE(Panel->pnlChart->Notice().contains(C.Word))
            << Panel->pnlChart->Notice().toStdString();
        EXPECT_FALSE(Panel->pnlSummary->isEnabled());
        EXPECT_EQ(Panel->pnlSummary->tvwSummary->topLevelItemCount(), 0);
        EXPECT_FALSE(Panel->pnlSpectrum->isEnabled());
        EXPECT_EQ(Panel->pnlSpectrum->cbxResult->count(), 0);

        // A row ticked now with the mouse plots nothing either.
        QTreeWidget* T = Panel->lvwCheckMarks;
        // I(C1) is not among the ticked rows, so the first click ticks it and the second clears
        // it. That puts the table back to the same state for the next outcome.
        QTreeWidgetItem* Item = Row("I(C1)");
        const QRect Box = CheckBoxRect(T, Item);
        QTest::mouseClick(T->viewport(), Qt::LeftButton, {}, Box.center());
        ASSERT_EQ(Item->checkState(0), Qt::Checked);
        EXPECT_EQ(Panel->Chart1->graphCount(), 0);
        EXPECT_EQ(Cells("I(C1)"), QStringList({C.Word, "", "", "", ""}));
        EXPECT_EQ(Panel->pnlSpectrum->cbxResult->count(), 0);
        QTest::mouseClick(T->viewport(), Qt::LeftButton, {}, Box.center());
        ASSERT_EQ(Item->checkState(0), Qt::Unchecked);

        // The export refuses, and writes no file of placeholders.
        const QString File = Path("results.csv");
        try {
            Panel->ExportResults(File);
            // ADD_FAILURE records the failure and carries on, so the check below on the file
            // itself still runs.
            ADD_FAILURE() << "the export of a run that did not complete wrote a file";
        } catch (const std::runtime_error& E) {
            EXPECT_TRUE(QString(E.what()).contains(C.Word)) << E.what();
        }
        EXPECT_FALSE(QFile::exists(File));
    }
    // The next completed run shows everything again.
    Panel->RebuildResults(Ticked);
    // RebuildResults without an outcome means a completed run, and this brings back everything
    // that the two outcomes above had switched off.
    EXPECT_TRUE(Panel->HasFigures());
    EXPECT_TRUE(Panel->pnlChart->Notice().isEmpty());
    EXPECT_EQ(Panel->Chart1->graphCount(), 2);
    EXPECT_EQ(Cells("V(C1)"), FormattedStats(Stats("V(C1)")));
    EXPECT_TRUE(Panel->pnlSummary->isEnabled());
    EXPECT_EQ(Panel->pnlSpectrum->cbxResult->count(), 2);
    EXPECT_NO_THROW(Panel->ExportResults(Path("results.csv")));
}

// ---- Traces ----

TEST_F(TResultsTest, EachNewTraceTakesTheNextColourAndTheNinthIsRedAgain) {
    Run("SRRRZ");
    Panel->RebuildResults({});
    const QStringList All = Rows();
    ASSERT_GE(All.size(), 10);
    // The palette has eight colours and the index wraps round: the ninth trace has i = 8, and 8 %
    // 8 = 0 gives the first colour again.
    for (int i = 0; i < 9; ++i) {
        Tick(All[i], true);
        QCPGraph* G = Graph(All[i]);
        ASSERT_NE(G, nullptr) << All[i].toStdString();
        EXPECT_EQ(G->pen().color(), TResultsChart::TraceColours[i % 8]) << i;
    }
    EXPECT_EQ(Graph(All[8])->pen().color(), QColor(255, 0, 0));
    EXPECT_EQ(Panel->Chart1->graphCount(), 9);

    Tick(All[3], false);
    EXPECT_EQ(Graph(All[3]), nullptr);
    EXPECT_FALSE(Panel->pnlChart->PlottedSeries.contains(All[3]));
    EXPECT_EQ(Panel->Chart1->graphCount(), 8);
    // Re-ticking continues the cycle rather than restoring the old colour.
    Tick(All[3], true);
    // Nine colours were handed out before this tick, so the tenth takes index 9 % 8 = 1. The row
    // had index 3 the first time, which shows that the cycle moved on although a colour had become
    // free.
    EXPECT_EQ(Graph(All[3])->pen().color(), QColor(0, 128, 0));

    // Rebuilding the traces (a new run, the other axis mode) keeps every ticked row's colour.
    std::map<QString, QColor> Before;
    for (const QString& Caption : Panel->pnlChart->PlottedSeries)
        Before[Caption] = Graph(Caption)->pen().color();
    // A rebuild for a new run, then two switches of the axis mode that end in the starting mode.
    // Each has to put the traces back in the colours they already had, so a colour stays tied to
    // its caption.
    Panel->RebuildResults(Panel->TickedCaptions());
    Opts.SetDualAxis(!Opts.DualAxis());
    Opts.SetDualAxis(!Opts.DualAxis());
    for (const auto& [Caption, Colour] : Before)
        EXPECT_EQ(Graph(Caption)->pen().color(), Colour) << Caption.toStdString();
    // A row left out of the next run gives its colour up.
    QStringList Fewer = Panel->TickedCaptions();
    // Colours are remembered by caption for as long as a row stays ticked. A row missing from the
    // next run's list is forgotten, and a later tick would draw a new colour.
    Fewer.removeOne(All[0]);
    Panel->RebuildResults(Fewer);
    EXPECT_FALSE(Panel->pnlChart->TraceColour.contains(All[0]));

    // The list is compared with a sorted copy of itself, which proves its order without naming the
    // captions.
    QStringList Sorted = Panel->pnlChart->PlottedSeries;
    Sorted.sort();
    EXPECT_EQ(Panel->pnlChart->PlottedSeries, Sorted);
}

namespace {

// Each of the chart's three axes after a step: when a trace lies on it, the span of its traces
// (a flat trace centred on a span that shows its value); when none, the range a fresh chart
// shows.
void ExpectAxisFits(QCPAxis* Axis, QCPAxis* FreshAxis, const char* Name) {
    SCOPED_TRACE(Name);
    bool Any = false;
    double Lo = 0, Hi = 0;
    // graphs() returns the graphs that use this axis either way round. The time axis is their key
    // axis and the vertical axes are value axes, so the matching range is chosen for each.
    for (QCPGraph* G : Axis->graphs()) {
        bool Found = false;
        const QCPRange R = G->keyAxis() == Axis ? G->getKeyRange(Found) : G->getValueRange(Found);
        // A graph without points has no range and must not count, or its zeros would stretch the
        // expected span.
        if (!Found) continue;
        Lo = Any ? std::min(Lo, R.lower) : R.lower;
        Hi = Any ? std::max(Hi, R.upper) : R.upper;
        Any = true;
    }
    const QCPRange Got = Axis->range();
    if (!Any) {
        EXPECT_EQ(Got, FreshAxis->range()) << Got.lower << " .. " << Got.upper;
        return;
    }
    // Whether a trace is flat is judged relative to its size. A swing of 3e-15 spans 6e-15, far
    // above 1e-9 x 3e-15, so it must fill the axis exactly. A constant 300 spans 0 and falls
    // through to the looser checks below.
    const double Size = std::max(std::fabs(Lo), std::fabs(Hi));
    if (Hi - Lo > 1e-9 * Size) {
        EXPECT_DOUBLE_EQ(Got.lower, Lo);
        EXPECT_DOUBLE_EQ(Got.upper, Hi);
        return;
    }
    // A flat trace has no span to match, so the range must contain the value and have a sensible
    // width: between 1 % and 200 % of the value, with 1 as the smallest size assumed. For 300 that
    // is 3 to 600, for 0 it is 0.01 to 2.
    EXPECT_LE(Got.lower, Lo);
    EXPECT_GE(Got.upper, Hi);
    EXPECT_GE(Got.size(), 0.01 * std::max(Size, 1.0)) << Got.lower << " .. " << Got.upper;
    EXPECT_LE(Got.size(), 2 * std::max(Size, 1.0)) << Got.lower << " .. " << Got.upper;
}

} // namespace

// Each case first leaves the axes at a range that suits its first picture, then changes the
// picture. A range carried over, such as femtovolts, would make the new trace unreadable, so all
// three axes are compared with what is on them now.
TEST_F(TResultsTest, EveryAxisTakesTheRangeOfWhatTheNextRunShows) {
    // A sweep's overlay of a result a few femtovolts high, and one of a flat 300 V.
    auto Overlay = [this](double Scale, double Offset) {
        // The overlay borrows C1's time stamps, so it covers the same time as the run. A Scale of
        // 0 leaves a constant Offset, and that is how the flat trace is made.
        const TElement* C1 = Blocks.FindElement("C1");
        TOverlayTrace T;
        T.Name = "C1 = 1m";
        for (int i = 0; i < C1->SampleCount; ++i) {
            T.Time.append(C1->SampleT[i]);
            T.Value.append(Offset + Scale * std::sin(1000.0 * C1->SampleT[i]));
        }
        Panel->ShowSweepOverlay({T});
    };
    // Before sets the scene and is not checked itself; After is the step whose result counts. Both
    // are stored as functions so that they run inside the loop, once the chain has been simulated.
    struct TCase {
        const char* Name;
        std::function<void()> Before, After;
    };
    const TCase Cases[] = {
        {"a sweep's femtovolt overlay, then a run showing only a current",
         [&] {
             Panel->RebuildResults({"V(C1)"});
             Overlay(3e-15, 0);
         },
         [&] { Panel->RebuildResults({"I(D1)"}); }},
        {"a run showing a current, then one showing only a voltage",
         [&] {
             Panel->RebuildResults({"I(D1)", "V(C1)"});
         },
         [&] { Panel->RebuildResults({"V(C1)"}); }},
        {"a run showing traces, then one showing none",
         [&] {
             Panel->RebuildResults({"I(D1)", "V(C1)"});
         },
         [&] { Panel->RebuildResults({}); }},
        {"a femtovolt overlay, then a flat one",
         [&] {
             Panel->RebuildResults({"I(D1)"});
             Overlay(3e-15, 0);
         },
         [&] { Overlay(0, 300); }},
        {"a femtovolt overlay, then the user unticks the last voltage",
         [&] {
             Panel->RebuildResults({});
             Overlay(3e-15, 0);
             Panel->RebuildResults({"V(C1)"});
         },
         [&] { Tick("V(C1)", false); }},
    };
    Run("SCZ");
    ShowPanel();
    // A chart that was never given data supplies the ranges expected of an empty axis, so no
    // default range is written into this test.
    TResultsChart Fresh;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        C.Before();
        C.After();
        QCustomPlot* P = Panel->Chart1;
        ExpectAxisFits(P->xAxis, Fresh.Chart1->xAxis, "time axis");
        ExpectAxisFits(P->yAxis, Fresh.Chart1->yAxis, "left axis");
        ExpectAxisFits(P->yAxis2, Fresh.Chart1->yAxis2, "right axis");
    }
}

// Goes through dual, single and dual again while the traces stay plotted. Changing the option is
// enough: the chart moves its graphs without any call to the panel.
TEST_F(TResultsTest, DualAxisMovesCurrentTracesAndRetitles) {
    Run("SCZ");
    Opts.SetDualAxis(true);
    Panel->RebuildResults({"I(C1)", "V(C1)", "I(R1)"});
    QCustomPlot* C = Panel->Chart1;
    auto AxisOf = [&](const char* Caption) { return Graph(Caption)->valueAxis(); };
    EXPECT_EQ(AxisOf("I(C1)"), C->yAxis2);
    EXPECT_EQ(AxisOf("I(R1)"), C->yAxis2);
    EXPECT_EQ(AxisOf("V(C1)"), C->yAxis);
    EXPECT_EQ(C->yAxis->label(), "V");
    EXPECT_EQ(C->yAxis2->label(), "A");
    EXPECT_TRUE(C->yAxis2->visible());
    EXPECT_EQ(C->yAxis2->grid()->pen().style(), Qt::DashLine);
    EXPECT_EQ(C->xAxis->label(), "Time (s)");

    // Each vertical axis is scaled to its own traces.
    const TTraceStats V = Stats("V(C1)");
    // The range is exactly the trace's minimum and maximum, with no margin added. The current axis
    // below has two traces and so runs from the lower of their minima to the higher of their
    // maxima.
    EXPECT_DOUBLE_EQ(C->yAxis->range().lower, V.Min);
    EXPECT_DOUBLE_EQ(C->yAxis->range().upper, V.Max);
    const TTraceStats I1 = Stats("I(C1)"), I2 = Stats("I(R1)");
    EXPECT_DOUBLE_EQ(C->yAxis2->range().lower, std::min(I1.Min, I2.Min));
    EXPECT_DOUBLE_EQ(C->yAxis2->range().upper, std::max(I1.Max, I2.Max));

    Opts.SetDualAxis(false);
    EXPECT_FALSE(Opts.DualAxis());
    EXPECT_EQ(C->yAxis->label(), "V/A");
    EXPECT_FALSE(C->yAxis2->visible());
    for (const char* Caption : {"I(C1)", "V(C1)", "I(R1)"})
        EXPECT_EQ(AxisOf(Caption), C->yAxis) << Caption;
    EXPECT_EQ(C->graphCount(), 3);
    // On the shared axis the range has to take in both kinds of result, so its lower end lies at
    // or below the smaller of the two minima.
    EXPECT_LE(C->yAxis->range().lower, std::min(V.Min, I1.Min));

    Opts.SetDualAxis(true);
    EXPECT_EQ(AxisOf("I(C1)"), C->yAxis2);
    EXPECT_EQ(C->yAxis->label(), "V");

    // Stale rows may name elements that are gone; the traces still move and nothing fails.
    Panel->InvalidateResults();
    // The table and chart still hold the rows of the old chain, while Blocks now describes another
    // one. Switching axes must therefore work from the traces themselves and not look their
    // elements up in the chain.
    Blocks.Clear();
    Build("SCI");
    EXPECT_NO_THROW(Opts.SetDualAxis(false));
    EXPECT_EQ(AxisOf("I(R1)"), C->yAxis);
    EXPECT_NO_THROW(Opts.SetDualAxis(true));
    EXPECT_EQ(AxisOf("I(R1)"), C->yAxis2);
    EXPECT_EQ(C->graphCount(), 3);
}

// Both errors are provoked directly through SetPlot, with the chart's lists inspected afterwards.
// What matters is that an exception leaves the list of plotted captions, the graphs and the colour
// counter in agreement.
TEST_F(TResultsTest, FailuresLeaveTheChartConsistent) {
    Run("SCZ");
    Panel->RebuildResults({});
    // A plotted caption without its series is an internal inconsistency.
    Panel->pnlChart->PlottedSeries << "V(C1)";
    try {
        // Asked to remove V(C1), SetPlot finds the caption in the list but no graph of that name,
        // and reports this rather than passing over it.
        Panel->SetPlot(0, {"C1", false}, false);
        FAIL() << "no error";
    } catch (const std::runtime_error& E) {
        EXPECT_STREQ(E.what(), "Series V(C1) not found in TfrmRplx2Main::SetPlot()");
    }
    // Removes the entry planted above, so that the next part starts from a chart whose list and
    // graphs agree.
    Panel->pnlChart->PlottedSeries.clear();

    // An unknown element is reported by the chain; no series is left behind.
    const int Colour = Panel->pnlChart->SeriesColourIndex;
    try {
        Panel->SetPlot(0, {"X9", false}, true);
        FAIL() << "no error";
    } catch (const std::runtime_error& E) {
        EXPECT_STREQ(E.what(), "Element X9 not found");
    }
    EXPECT_EQ(Panel->Chart1->graphCount(), 0);
    EXPECT_TRUE(Panel->pnlChart->PlottedSeries.isEmpty());
    // The colour counter stands where it was, so a failed plot does not use up a colour and the
    // next trace gets the one it would have had.
    EXPECT_EQ(Panel->pnlChart->SeriesColourIndex, Colour);

    // An unticked, unplotted row with an empty caption is left alone.
    EXPECT_NO_THROW(Panel->SetPlot(0, {}, false));
}

// While Closing is set, neither clearing nor refreshing may touch the chart. Both are called in a
// situation where they would otherwise have something to remove.
TEST_F(TResultsTest, ClosingWindowSuppressesRefreshes) {
    Run("SCZ");
    Panel->RebuildResults({"V(C1)"});
    Panel->Closing = true;
    Panel->ClearPlots();
    EXPECT_EQ(Panel->pnlChart->PlottedSeries, QStringList({"V(C1)"}));
    {
        // With the signals blocked, the row loses its tick while its trace stays on the chart. A
        // refresh that did its work would see the difference and drop the trace; the count of 1
        // below shows that it did not.
        const QSignalBlocker Quiet(Panel->lvwCheckMarks);
        Tick("V(C1)", false);
    }
    Panel->RefreshPlots();
    EXPECT_EQ(Panel->Chart1->graphCount(), 1);
}

// ---- Table sizing ----

TEST_F(TResultsTest, TableWidthFollowsTheSizingMode) {
    // Covers the three sources of a width in turn: the headings alone, the automatic fit to the
    // contents, and a width set by hand. The expected numbers are computed from the table's own
    // font, so the test does not depend on the fonts installed.
    Build("SCZ");
    Panel->resize(1000, 600);
    // A width applied before the panel is first shown holds once it is laid out.
    Opts.SetAutoTableWidth(false);
    Opts.SetTableWidth(300);
    Panel->AutoSizeTable();
    ShowPanel();
    EXPECT_EQ(Panel->lvwCheckMarks->width(), 300);
    const QFontMetrics FM(Panel->lvwCheckMarks->font());
    QTreeWidget* T = Panel->lvwCheckMarks;

    // Before there are results, a column is as wide as its heading plus one "W" and 4 pixels, and
    // at least 48. A heading that needs 30 pixels with its "W" would give 34, so 48 applies.
    Panel->lvwCheckMarks->SetInitialColumnWidths();
    for (int k = 0; k < T->columnCount(); ++k)
        EXPECT_EQ(T->columnWidth(k),
                  std::max(FM.horizontalAdvance(T->headerItem()->text(k) + "W") + 4, 48));

    Panel->RebuildResults({});
    Opts.SetAutoTableWidth(true);
    Panel->AutoSizeTable();
    // The table is wider than the sum of its columns: 4 pixels overall and 2 for each column,
    // which makes 18 for its seven columns.
    int Total = 4;
    for (int k = 0; k < T->columnCount(); ++k) {
        // The widest text in the column, heading included, decides its width, with one "W" as
        // spare room. The first column adds 20 pixels instead of 4 because its check box stands
        // beside the caption.
        int W = FM.horizontalAdvance(T->headerItem()->text(k) + "W");
        for (const QString& Caption : Rows()) {
            const QString Text = Row(Caption)->text(k);
            W = std::max(W, FM.horizontalAdvance(Text + "W"));
            EXPECT_LT(FM.horizontalAdvance(Text), T->columnWidth(k)) << Text.toStdString();
        }
        EXPECT_EQ(T->columnWidth(k), W + (k == 0 ? 20 : 4)) << k;
        Total += T->columnWidth(k) + 2;
    }
    EXPECT_EQ(T->width(), Total);

    // Manual width: kept across a panel resize and the next run.
    Opts.SetAutoTableWidth(false);
    Opts.SetTableWidth(260);
    Panel->AutoSizeTable();
    EXPECT_EQ(T->width(), 260);
    Panel->resize(1200, 600);
    // The new size reaches the splitter and the table through events, so they are handled before
    // the width is read. Without this the check could pass on the old layout.
    QApplication::processEvents();
    EXPECT_EQ(T->width(), 260);
    Panel->RebuildResults({});
    EXPECT_EQ(T->width(), 260);
}

TEST_F(TResultsTest, FirstResultsAreReadableAndANarrowWidthKeepsTheCaptions) {
    Run("SRRRRRCZ"); // element names up to R5 and C6, negative currents
    Panel->resize(1000, 600);
    Opts.SetAutoTableWidth(false);
    Opts.SetTableWidth(TResultsPanel::DefaultTableWidth); // never chosen by the user
    ShowPanel();
    Panel->lvwCheckMarks->SetInitialColumnWidths();
    Panel->RebuildResults({});
    QApplication::processEvents();
    QTreeWidget* T = Panel->lvwCheckMarks;
    const QFontMetrics FM(T->font());
    // Checks the first Columns columns. Column 0 needs 16 pixels more than its text for the check
    // box; the other columns hold text alone.
    auto EveryTextFits = [&](int Columns) {
        for (int k = 0; k < Columns; ++k)
            for (const QString& Caption : Rows()) {
                const QString Text = Row(Caption)->text(k);
                EXPECT_LT(FM.horizontalAdvance(Text) + (k == 0 ? 16 : 0), T->columnWidth(k))
                    << Text.toStdString();
            }
    };
    // Six columns are the caption and the five statistics. The power column is not part of this
    // check.
    EveryTextFits(6);
    int Sum = 0;
    for (int k = 0; k < 6; ++k)
        Sum += T->columnWidth(k);
    EXPECT_GE(T->width(), Sum); // every column on screen, as the automatic width does

    // A narrow width the user dragged to is kept, but never below the captions.
    Opts.SetTableWidth(40);
    // At 40 pixels not even the captions would fit, so the table is made wide enough for column 0
    // and no wider than it needs to stay well below the full set of columns.
    Panel->RebuildResults({});
    QApplication::processEvents();
    EveryTextFits(1);
    EXPECT_GE(T->viewport()->width(), T->columnWidth(0));
    EXPECT_LT(T->width(), Sum);
    // A wider chosen width stays as it is.
    Opts.SetTableWidth(320);
    Panel->RebuildResults({});
    EXPECT_EQ(T->width(), 320);
}

// Starts in automatic mode on purpose: a drag has to switch that off and store the new width, or
// the next run would size the table again and undo what the user did.
TEST_F(TResultsTest, DraggingTheSplitterReportsTheNewTableWidth) {
    Build("SCZ");
    Panel->RebuildResults({});
    Opts.SetAutoTableWidth(true);
    Panel->AutoSizeTable();
    ShowPanel();
    std::vector<int> Reported;
    // A drag can report several widths on its way, so all of them are collected and the last one
    // is compared.
    Panel->OnSplitterMoved = [&](int W) { Reported.push_back(W); };

    // A splitter's handle 0 is hidden, and handle 1 lies between the first two widgets, here the
    // right-hand edge of the table.
    QWidget* Handle = Panel->Splitter1->handle(1);
    const int Start = Panel->lvwCheckMarks->width();
    const QPoint Grip(Handle->width() / 2, Handle->height() / 2);
    QTest::mousePress(Handle, Qt::LeftButton, {}, Grip);
    // Positions are relative to the handle. Moving it 60 pixels to the left takes those 60 pixels
    // from the table.
    QTest::mouseMove(Handle, Grip + QPoint(-60, 0));
    QTest::mouseRelease(Handle, Qt::LeftButton, {}, Grip + QPoint(-60, 0));

    ASSERT_FALSE(Reported.empty());
    EXPECT_EQ(Reported.back(), Start - 60);
    EXPECT_EQ(Panel->lvwCheckMarks->width(), Start - 60);
    EXPECT_FALSE(Opts.AutoTableWidth());
    EXPECT_EQ(Opts.TableWidth(), Start - 60);
    // The dragged width holds at the next run.
    Panel->RebuildResults({});
    EXPECT_EQ(Panel->lvwCheckMarks->width(), Start - 60);
}

TEST_F(TResultsTest, TableFocusIsReported) {
    Build("SCZ");
    Panel->RebuildResults({});
    int Calls = 0;
    Panel->OnTableFocus = [&] { ++Calls; };
    ShowPanel();
    Panel->activateWindow();
    // Focus events arrive only in the active window, so the test waits for activation before it
    // moves the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Panel.get()));
    Panel->Chart1->setFocus();
    QApplication::processEvents();
    // Showing and activating the window may already have put the focus on the table once, so
    // counting starts here, with the focus known to be on the chart.
    Calls = 0;
    Panel->lvwCheckMarks->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(Calls, 1);
    // Leaving the table must not count; the report is for gaining the focus.
    Panel->Chart1->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(Calls, 1);
}

// ---- Gestures ----

class TChartGestureTest : public TResultsTest {
protected:
    // Borrowed from Panel, which owns the chart. It is set at the end of SetUp and ends with the
    // panel.
    QCustomPlot* C = nullptr;
    // A voltage and a current are plotted so that both vertical axes can have data, and the panel
    // is shown last because every gesture works in pixels.
    void SetUp() override {
        TResultsTest::SetUp();
        Run("SCZ");
        Panel->RebuildResults({"V(C1)", "I(C1)"});
        // Room for a plot wider than the table beside it, so drags of a few hundred pixels
        // stay inside it.
        Panel->resize(1200, 420);
        ShowPanel();
        C = Panel->Chart1;
    }
    // Delivers one mouse event straight to the chart and returns when it has been handled. Button
    // is the one that changed and Buttons are those held afterwards, so a release names its button
    // in the first and passes none in the second.
    void Send(QEvent::Type Type, Qt::MouseButton Button, Qt::MouseButtons Buttons, QPoint Pos) {
        QMouseEvent E(Type, Pos, C->mapToGlobal(Pos), Button, Buttons, Qt::NoModifier);
        QApplication::sendEvent(C, &E);
    }
    // The pointer stops half way before it reaches To, so the chart sees a continuing movement and
    // not one jump.
    void Drag(Qt::MouseButton Button, QPoint From, QPoint To) {
        Send(QEvent::MouseButtonPress, Button, Button, From);
        Send(QEvent::MouseMove, Qt::NoButton, Button, (From + To) / 2);
        Send(QEvent::MouseMove, Qt::NoButton, Button, To);
        Send(QEvent::MouseButtonRelease, Button, Qt::NoButton, To);
    }
    struct TRanges {
        QCPRange X, Y, Y2;
    };
    TRanges Ranges() const { return {C->xAxis->range(), C->yAxis->range(), C->yAxis2->range()}; }
};

TEST_F(TChartGestureTest, WheelZoomsAroundThePointer) {
    struct TCase {
        Qt::KeyboardModifiers Mods;
        int Delta;
        double X, Y;
    };
    // One notch is 120 and scales by 0.8. Two notches give 0.8 x 0.8 = 0.64, and a notch backwards
    // gives 1 / 0.8 = 1.25. Shift leaves the time axis alone, Control the vertical axes.
    const TCase Cases[] = {
        {Qt::NoModifier, 120, 0.8, 0.8},    {Qt::ShiftModifier, 120, 1, 0.8},
        {Qt::ControlModifier, 120, 0.8, 1}, {Qt::NoModifier, 240, 0.64, 0.64},
        {Qt::NoModifier, -120, 1.25, 1.25},
    };
    // Away from the centre on purpose: a zoom about the middle of the plot would give the right
    // sizes but move the point under the pointer.
    const QPoint At = C->axisRect()->center() + QPoint(40, -30);
    for (const TCase& K : Cases) {
        SCOPED_TRACE(testing::Message() << int(K.Mods) << " " << K.Delta);
        // Every case starts from the full view, so the factors do not build up from one case to
        // the next.
        Panel->pnlChart->RescaleChart();
        C->replot();
        const TRanges Before = Ranges();
        const double PX = C->xAxis->pixelToCoord(At.x()), PY = C->yAxis->pixelToCoord(At.y());
        QWheelEvent E(At, C->mapToGlobal(At), {}, {0, K.Delta}, Qt::NoButton, K.Mods,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(C, &E);
        const TRanges After = Ranges();
        EXPECT_NEAR(After.X.size() / Before.X.size(), K.X, 1e-9);
        EXPECT_NEAR(After.Y.size() / Before.Y.size(), K.Y, 1e-9);
        EXPECT_NEAR(After.Y2.size() / Before.Y2.size(), K.Y, 1e-9);
        // The point under the pointer stays put.
        EXPECT_NEAR(C->xAxis->pixelToCoord(At.x()), PX, 1e-9 * Before.X.size());
        EXPECT_NEAR(C->yAxis->pixelToCoord(At.y()), PY, 1e-9 * Before.Y.size());
    }
}

TEST_F(TChartGestureTest, RightAndMiddleDragPanLeftDragZoomsDoubleClickRestores) {
    const TRanges Full = Ranges();
    // A lies up and to the left, B down and to the right, 160 by 90 pixels apart. That is far
    // enough to count as a drag in both directions.
    const QPoint A = C->axisRect()->center() - QPoint(100, 40);
    const QPoint B = C->axisRect()->center() + QPoint(60, 50);

    for (Qt::MouseButton Button : {Qt::RightButton, Qt::MiddleButton}) {
        SCOPED_TRACE(int(Button));
        Panel->pnlChart->RescaleChart();
        C->replot();
        // The coordinates under the pointer are noted before the drag. A pan has to carry them
        // along, so the same values must be found under B afterwards, on both vertical axes.
        const double X = C->xAxis->pixelToCoord(A.x()), Y = C->yAxis->pixelToCoord(A.y());
        const double Y2 = C->yAxis2->pixelToCoord(A.y());
        const double Width = C->xAxis->range().size();
        Drag(Button, A, B);
        // What was under the pointer has followed it; the scale is unchanged.
        EXPECT_NEAR(C->xAxis->pixelToCoord(B.x()), X, 1e-9 * Width);
        EXPECT_NEAR(C->yAxis->pixelToCoord(B.y()), Y, 1e-9 * Full.Y.size());
        EXPECT_NEAR(C->yAxis2->pixelToCoord(B.y()), Y2, 1e-9 * Full.Y2.size());
        EXPECT_NEAR(C->xAxis->range().size(), Width, 1e-9 * Width);
        // The right button also opens the image menu, but only for a click; after a drag no menu
        // may be left open.
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }

    Panel->pnlChart->RescaleChart();
    C->replot();
    const QCPRange X(C->xAxis->pixelToCoord(A.x()), C->xAxis->pixelToCoord(B.x()));
    // Pixel rows count downwards while the axis counts upwards, so the lower end of the range
    // comes from B, the lower point on screen.
    const QCPRange Y(C->yAxis->pixelToCoord(B.y()), C->yAxis->pixelToCoord(A.y()));
    Drag(Qt::LeftButton, A, B);
    // The zoomed range is the dragged one to within a pixel.
    const double PX = 1.01 * Full.X.size() / C->axisRect()->width();
    // One pixel expressed in axis units, with 1 % added. The selection works on whole pixels, so
    // an exact match cannot be expected.
    const double PY = 1.01 * Full.Y.size() / C->axisRect()->height();
    EXPECT_NEAR(C->xAxis->range().lower, X.lower, PX);
    EXPECT_NEAR(C->xAxis->range().upper, X.upper, PX);
    EXPECT_NEAR(C->yAxis->range().lower, Y.lower, PY);
    EXPECT_NEAR(C->yAxis->range().upper, Y.upper, PY);
    EXPECT_LT(C->xAxis->range().size(), 0.5 * Full.X.size());
    EXPECT_EQ(C->selectionRect()->brush().style(), Qt::NoBrush);

    // The four events a real double click produces, in their order. The first press and release
    // form a complete click of their own, and the view must still end up at the full range.
    Send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, A);
    Send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, A);
    Send(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, A);
    Send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, A);
    EXPECT_EQ(C->xAxis->range(), Full.X);
    EXPECT_EQ(C->yAxis->range(), Full.Y);
    EXPECT_EQ(C->yAxis2->range(), Full.Y2);
}

// ---- Power column ----

TEST_F(TResultsTest, PowerColumnShowsMeanPowerOnCurrentRowsAndTheTransformersVA) {
    Run("SCZ");
    Panel->RebuildResults({"V(C1)", "I(R1)"});
    QTreeWidgetItem* Header = Panel->lvwCheckMarks->headerItem();
    ASSERT_EQ(Header->text(5), "RMS");
    EXPECT_EQ(Header->text(6), "Power");
    EXPECT_TRUE(Header->toolTip(6).contains("current row"));
    EXPECT_TRUE(Header->toolTip(6).contains("VA"));
    for (const QString& Caption : Rows()) {
        SCOPED_TRACE(Caption.toStdString());
        // The element behind each row is looked up from its caption, so the expected power comes
        // from the chain and not from the table.
        const TElement* E = Blocks.FindElement(Caption.mid(2, Caption.size() - 3).toStdString());
        ASSERT_NE(E, nullptr);
        const QString Cell = Row(Caption)->text(6);
        EXPECT_EQ(Row(Caption)->textAlignment(6) & Qt::AlignRight, Qt::AlignRight);
        if (Caption.startsWith('I')) {
            EXPECT_EQ(Cell, Fmt(E->MeanPower()));
            EXPECT_FALSE(Row(Caption)->toolTip(6).isEmpty());
        } else if (Caption == "V(T1)") {
            // For the transformer the product of the two RMS values is shown. The unit is written
            // into the cell because this one row holds VA and not watts.
            EXPECT_EQ(Cell, Fmt(Stats("V(T1)").RMS * Stats("I(T1)").RMS) + " VA");
        } else {
            EXPECT_EQ(Cell, "");
        }
    }
    // The load resistor's power is Irms^2 x R, as a user checks it.
    EXPECT_EQ(Row("I(R1)")->text(6), Fmt(Blocks.FindElement("R1")->MeanPower()));
    // Mean power is the mean of i x i x R, hence Irms squared times R, with R = 1000 here: 10 mA
    // RMS would give 0.0001 x 1000 = 0.1 W. The tolerance is relative to the power itself.
    EXPECT_NEAR(Blocks.FindElement("R1")->MeanPower(),
                Stats("I(R1)").RMS * Stats("I(R1)").RMS * 1000,
                1e-9 * Blocks.FindElement("R1")->MeanPower());
    // The column is wide enough for its texts.
    int Total = 0, Captions = 0;
    // FitColumns hands back two widths through its arguments. They are not needed here; the call
    // is made for the column widths it sets.
    Panel->lvwCheckMarks->FitColumns(Total, Captions);
    const QFontMetrics FM(Panel->lvwCheckMarks->font());
    EXPECT_GE(Panel->lvwCheckMarks->columnWidth(6), FM.horizontalAdvance(Row("V(T1)")->text(6)));
}

// ---- Copy ----

// The clipboard's text as lines of tab-separated fields, the last line ended like the others.
QList<QStringList> ClipboardTable() {
    QString Text = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(Text.endsWith('\n'));
    // Without the final line break, split() does not produce an extra empty line at the end. Empty
    // fields inside a line are kept, so blank cells hold their place.
    Text.chop(1);
    QList<QStringList> Lines;
    for (const QString& Line : Text.split('\n'))
        Lines << Line.split('\t');
    return Lines;
}

TEST_F(TResultsTest, CopyKeyOnTheTablePutsEveryRowOnTheClipboardAsTabSeparatedNumbers) {
    Run("SCZ");
    Panel->RebuildResults({"V(C1)"});
    ShowPanel();
    TResultsTable* Table = Panel->lvwCheckMarks;
    Table->setFocus();
    // The current row alone is what the item view copies by itself.
    Table->setCurrentItem(Row("V(C1)"));
    const QTreeWidgetItem* Header = Table->headerItem();
    QStringList WantHeader;
    // The copy keeps the table's own headings up to the power column, then splits that column in
    // two. The fields are bare numbers, so watts and volt-amperes need separate headings to tell
    // them apart.
    for (int k = 0; k < TResultsTable::PowerColumn; ++k)
        WantHeader << Header->text(k);
    WantHeader << "Power [W]"
               << "Apparent power [VA]";

    // A known text goes in first, so a copy that does nothing is noticed instead of passing on
    // something older.
    QGuiApplication::clipboard()->setText("before");
    QTest::keyClick(Table, Qt::Key_C, Qt::ControlModifier);
    QList<QStringList> Lines = ClipboardTable();
    ASSERT_EQ(Lines.size(), Rows().size() + 1);
    EXPECT_EQ(Lines[0], WantHeader);
    for (int i = 0; i < Rows().size(); ++i) {
        const QString Caption = Rows()[i];
        SCOPED_TRACE(Caption.toStdString());
        const QStringList& F = Lines[i + 1];
        // Every line must have as many fields as the heading, blanks included, or the values would
        // slip into the wrong columns of a spreadsheet.
        ASSERT_EQ(F.size(), WantHeader.size());
        EXPECT_EQ(F[0], Caption);
        // Full precision, so the spreadsheet holds the very numbers the table rounds.
        const TTraceStats S = Stats(Caption);
        const double Want[5] = {S.Min, S.Max, S.Diff, S.Mean, S.RMS};
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(ParseNumber(F[k + 1]), Want[k]) << Header->text(k + 1).toStdString();
        const TElement* E = Blocks.FindElement(Caption.mid(2, Caption.size() - 3).toStdString());
        ASSERT_NE(E, nullptr);
        // A row's power fills one of the last two fields or neither: watts for a current,
        // volt-amperes for V(T1), and two blanks for the remaining voltages.
        if (Caption.startsWith('I')) {
            EXPECT_EQ(ParseNumber(F[6]), E->MeanPower());
            EXPECT_EQ(F[7], "");
        } else if (Caption == "V(T1)") {
            EXPECT_EQ(F[6], "");
            EXPECT_DOUBLE_EQ(ParseNumber(F[7]), Stats("V(T1)").RMS * Stats("I(T1)").RMS);
        } else {
            EXPECT_EQ(F[6], "");
            EXPECT_EQ(F[7], "");
        }
    }

    // A run that did not complete: the rows' words, and no figure left over from before.
    Panel->RebuildResults({"V(C1)"}, TRunOutcome::Cancelled);
    Table->setFocus();
    QTest::keyClick(Table, Qt::Key_C, Qt::ControlModifier);
    Lines = ClipboardTable();
    ASSERT_EQ(Lines.size(), Rows().size() + 1);
    EXPECT_EQ(Lines[0], WantHeader);
    // The caption, the word, and six blanks: four for the other statistics and two for the power
    // fields.
    for (int i = 0; i < Rows().size(); ++i)
        EXPECT_EQ(Lines[i + 1], QStringList({Rows()[i], "cancelled", "", "", "", "", "", ""}));
}

TEST_F(TResultsTest, CopyKeyOnTheChartPutsItsPictureOnTheClipboard) {
    Run("SCZ");
    Panel->RebuildResults({"V(C1)"});
    ShowPanel();
    Panel->Chart1->setFocus();
    QGuiApplication::clipboard()->setText("before");
    QTest::keyClick(Panel->Chart1, Qt::Key_C, Qt::ControlModifier);
    QImage Copied = QGuiApplication::clipboard()->image();
    ASSERT_FALSE(Copied.isNull());
    // The chart and its legend as shown, with the trace in its colour.
    EXPECT_EQ(Copied.size() / Copied.devicePixelRatio(),
              QSize(Panel->Chart1->width() + TResultsChart::LegendWidth, Panel->Chart1->height()));
    // RGB32 has no transparency, so the pixels can be compared directly with an opaque colour.
    Copied = Copied.convertToFormat(QImage::Format_RGB32);
    const QColor Trace = Panel->pnlChart->TraceColour.value("V(C1)");
    // Smoothed edges blend with the background and do not match, so only pixels in the exact trace
    // colour are counted. More than 20 of them is taken as a drawn line.
    int Found = 0;
    for (int y = 0; y < Copied.height(); ++y)
        for (int x = 0; x < Copied.width(); ++x)
            Found += Copied.pixelColor(x, y) == Trace;
    EXPECT_GT(Found, 20);
}

// ---- Hover and cursors ----

// A trace's value at T from the element's own samples, by a straight walk.
double SampleValueAt(const TElement& E, bool Current, double T) {
    // Finds the first sample at or after T and interpolates linearly from the one before it.
    // Between (0, 1) and (1, 3), T = 0.25 gives 1 + 0.25 x 2 = 1.5. Past the last sample the
    // answer is NaN. Callers ask for times from the first sample on.
    const std::vector<double>& X = Current ? E.SampleI : E.SampleV;
    for (int32_t i = 1; i < E.SampleCount; ++i)
        if (E.SampleT[i] >= T) {
            const double F = (T - E.SampleT[i - 1]) / (E.SampleT[i] - E.SampleT[i - 1]);
            return X[i - 1] + F * (X[i] - X[i - 1]);
        }
    return std::nan("");
}

TEST(ChartTraceValue, InterpolatesBetweenSamplesAndRefusesOutsideTheTrace) {
    QCPGraphDataContainer Data;
    Data.add(QVector<QCPGraphData>{{0, 1}, {1, 3}, {2, -1}, {4, -1}}, true);
    // Includes both ends of the trace and points just outside them. 0.25 lies on the first slope
    // and gives 1.5; 1.5 lies half way from 3 down to -1 and gives 1. A time of NaN counts as
    // outside.
    const struct {
        double T;
        bool Known;
        double Value;
    } Cases[] = {{-0.001, false, 0}, {0, true, 1},      {0.25, true, 1.5},
                 {1, true, 3},       {1.5, true, 1},    {3, true, -1},
                 {4, true, -1},      {4.001, false, 0}, {std::nan(""), false, 0}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.T);
        // A value that none of the cases produces, so a result that was not written would stand
        // out where one is expected.
        double V = 12345;
        EXPECT_EQ(TraceValueAt(Data, C.T, V), C.Known);
        if (C.Known) {
            EXPECT_DOUBLE_EQ(V, C.Value);
        }
    }
    double V = 0;
    // An empty trace has no value at any time, while a trace of one sample is known at exactly
    // that sample's time. Neither has a second point to interpolate with.
    EXPECT_FALSE(TraceValueAt(QCPGraphDataContainer(), 0, V));
    QCPGraphDataContainer One;
    One.add(QCPGraphData(2, 7));
    EXPECT_TRUE(TraceValueAt(One, 2, V));
    EXPECT_EQ(V, 7);
}

// Adds the readout to the gesture fixture. Hover and cursor values are checked twice: as numbers
// in TChartReadout against the element's samples, and as text in the label the user sees.
class TChartCursorTest : public TChartGestureTest {
protected:
    TResultsChart* Chart() const { return Panel->pnlChart; }
    QString Readout() const { return Chart()->lblReadout->text(); }
    // Shown figures as the readout writes them: prefix and unit, HTML as the label holds it.
    static QString Shown(double V, const char* Unit) { return Fmt(V) + Unit; }
    // The value the samples give for this caption at time T, found by SampleValueAt and so
    // independent of the chart's own interpolation.
    double Expected(const QString& Caption, double T) const {
        const TElement* E = Blocks.FindElement(Caption.mid(2, Caption.size() - 3).toStdString());
        return SampleValueAt(*E, Caption.startsWith('I'), T);
    }
    // Press and release at the same pixel, with no movement in between. That is what separates
    // placing a cursor from dragging a zoom rectangle.
    void Click(QPoint At) {
        Send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, At);
        Send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, At);
    }
    // A point at mid height, Fraction of the way across the plot. The pixel is cut to a whole
    // number, so tests take the expected time from the pixel and not from the fraction.
    QPoint InPlot(double Fraction) const {
        const QRect R = C->axisRect()->rect();
        return QPoint(R.left() + int(Fraction * R.width()), R.center().y());
    }
    // Every hover value the readout holds against the samples at its time.
    void ExpectHoverMatchesSamples() {
        // Two values are expected because the fixture plots two traces. The tolerance is about
        // 1e-9 for small values and grows with large ones: for 300 it is 3.01e-7.
        const TChartReadout& R = Chart()->Readout();
        ASSERT_TRUE(R.Hovering);
        ASSERT_EQ(R.HoverValues.size(), 2);
        EXPECT_TRUE(Readout().contains(Shown(R.HoverTime, "s"))) << Readout().toStdString();
        for (const auto& V : R.HoverValues) {
            SCOPED_TRACE(V.Caption.toStdString());
            ASSERT_TRUE(V.Known);
            const double Want = Expected(V.Caption, R.HoverTime);
            EXPECT_NEAR(V.Value, Want, 1e-9 * (1 + std::fabs(Want)));
            EXPECT_TRUE(Readout().contains(Shown(V.Value, V.Caption.startsWith('I') ? "A" : "V")))
                << Readout().toStdString();
        }
    }
};

TEST_F(TChartCursorTest, HoverShowsTheTimeAndEveryTracesInterpolatedValue) {
    EXPECT_FALSE(Chart()->Readout().Hovering);
    // With nothing to report, the readout line shows a hint about the keys instead.
    EXPECT_TRUE(Readout().contains("Escape")) << Readout().toStdString();
    const QPoint At = InPlot(0.37);
    // A move with no button held is a hover; with a button it would be part of a drag.
    Send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, At);
    EXPECT_DOUBLE_EQ(Chart()->Readout().HoverTime, C->xAxis->pixelToCoord(At.x()));
    ExpectHoverMatchesSamples();

    // Zoomed and panned, the same pixel reads another time, and still the samples' values.
    QWheelEvent Wheel(At, C->mapToGlobal(At), {}, {0, 360}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Three notches, so the view shrinks to 0.8 x 0.8 x 0.8 = 0.512 of its size, and the drag then
    // shifts it. The pixel and the time now relate differently than before.
    QApplication::sendEvent(C, &Wheel);
    Drag(Qt::RightButton, At, At + QPoint(60, 10));
    const QPoint Other = InPlot(0.6);
    Send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, Other);
    EXPECT_DOUBLE_EQ(Chart()->Readout().HoverTime, C->xAxis->pixelToCoord(Other.x()));
    ExpectHoverMatchesSamples();

    // Single axis: the current trace moves to the voltage axis; the readout is unchanged.
    Panel->pnlChart->SetDualAxis(false);
    Send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, Other);
    ExpectHoverMatchesSamples();

    // Outside the trace's time span there is no value, and leaving the chart ends the hover.
    C->xAxis->setRange(-1, -0.5);
    Send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, Other);
    ASSERT_TRUE(Chart()->Readout().Hovering);
    for (const auto& V : Chart()->Readout().HoverValues)
        EXPECT_FALSE(V.Known) << V.Caption.toStdString();
    QEvent Leave(QEvent::Leave);
    QApplication::sendEvent(C, &Leave);
    EXPECT_FALSE(Chart()->Readout().Hovering);
}

TEST_F(TChartCursorTest, ClickedCursorsShowDeltaTAndEachTracesChange) {
    const TRanges Full = Ranges();
    // Whole pixels are fixed first and their times derived from them, so the cursor times can be
    // compared without allowing for rounding.
    const QPoint P1 = InPlot(0.3), P2 = InPlot(0.55);
    const double T1 = C->xAxis->pixelToCoord(P1.x()), T2 = C->xAxis->pixelToCoord(P2.x());
    Click(P1);
    // A click places a cursor and does not zoom.
    EXPECT_EQ(C->xAxis->range(), Full.X);
    EXPECT_EQ(C->yAxis->range(), Full.Y);
    ASSERT_TRUE(Chart()->Readout().HasCursor[0]);
    EXPECT_FALSE(Chart()->Readout().HasCursor[1]);
    Click(P2);
    // Readout() returns a reference, so R is a live view of the chart's state and not a copy.
    const TChartReadout& R = Chart()->Readout();
    ASSERT_TRUE(R.HasCursor[1]);
    EXPECT_DOUBLE_EQ(R.CursorTime[0], T1);
    EXPECT_DOUBLE_EQ(R.CursorTime[1], T2);
    // The readout gives the time between the cursors and its reciprocal as a frequency: cursors 10
    // ms apart would read 100 Hz.
    EXPECT_TRUE(Readout().contains(Shown(T2 - T1, "s"))) << Readout().toStdString();
    EXPECT_TRUE(Readout().contains(Shown(1 / (T2 - T1), "Hz"))) << Readout().toStdString();
    ASSERT_EQ(R.Deltas.size(), 2);
    for (const auto& D : R.Deltas) {
        SCOPED_TRACE(D.Caption.toStdString());
        ASSERT_TRUE(D.Known);
        // The change runs from the first cursor to the second, so a falling trace gives a negative
        // value.
        const double Want = Expected(D.Caption, T2) - Expected(D.Caption, T1);
        EXPECT_NEAR(D.Value, Want, 1e-9 * (1 + std::fabs(Want)));
        EXPECT_TRUE(Readout().contains(Shown(D.Value, D.Caption.startsWith('I') ? "A" : "V")));
    }
    // The cursor lines stand at their times, through zoom and pan.
    auto LineAt = [&](double T) {
        // Looks through everything drawn on the plot for a visible line standing exactly at T.
        // Other items and hidden lines are passed over.
        for (int i = 0; i < C->itemCount(); ++i)
            if (auto* L = qobject_cast<QCPItemStraightLine*>(C->item(i)))
                if (L->visible() && L->point1->coords().x() == T) return true;
        return false;
    };
    EXPECT_TRUE(LineAt(T1));
    EXPECT_TRUE(LineAt(T2));
    QWheelEvent Wheel(P1, C->mapToGlobal(P1), {}, {0, 240}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(C, &Wheel);
    EXPECT_DOUBLE_EQ(Chart()->Readout().CursorTime[0], T1);
    // The zoom was made with the pointer on the first cursor. That point stays fixed, so the
    // cursor keeps both its time and its pixel.
    EXPECT_NEAR(C->xAxis->coordToPixel(T1), P1.x(), 1e-6);

    // A third click moves the nearer cursor; a double click shows all and keeps the cursors.
    Panel->pnlChart->RescaleChart();
    C->replot();
    // The cursors stand at 0.3 and 0.55 of the plot. A click at 0.6 is 0.3 away from the first and
    // 0.05 from the second, so the second one moves.
    const QPoint P3 = InPlot(0.6);
    Click(P3);
    EXPECT_DOUBLE_EQ(Chart()->Readout().CursorTime[0], T1);
    EXPECT_DOUBLE_EQ(Chart()->Readout().CursorTime[1], C->xAxis->pixelToCoord(P3.x()));
    // Copied as plain numbers, because the readout itself changes with the next click.
    const double Before[2] = {Chart()->Readout().CursorTime[0], Chart()->Readout().CursorTime[1]};
    const QPoint P4 = InPlot(0.1);
    // This click lies nearer the first cursor and is the opening half of a double click. Whatever
    // it does to the cursor, both have to be back at their earlier times once the double click has
    // arrived.
    Click(P4);
    Send(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, P4);
    Send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, P4);
    EXPECT_EQ(Chart()->Readout().CursorTime[0], Before[0]);
    EXPECT_EQ(Chart()->Readout().CursorTime[1], Before[1]);
}

TEST_F(TChartCursorTest, KeysPlaceStepAndEscapeRemovesTheCursors) {
    Panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Panel.get()));
    // A real click gives the chart the focus, as a user's does.
    const QPoint At = InPlot(0.4);
    QTest::mouseMove(C, At);
    QTest::mouseClick(C, Qt::LeftButton, Qt::NoModifier, At);
    ASSERT_EQ(QApplication::focusWidget(), C);
    ASSERT_TRUE(Chart()->Readout().HasCursor[0]);
    // The hover position is what the B key uses: the cursor goes where the pointer is, here at 0.7
    // of the plot, without a click.
    Send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, InPlot(0.7));
    QTest::keyClick(C, Qt::Key_B);
    ASSERT_TRUE(Chart()->Readout().HasCursor[1]);
    EXPECT_DOUBLE_EQ(Chart()->Readout().CursorTime[1], C->xAxis->pixelToCoord(InPlot(0.7).x()));

    // Right steps B to the next sample of the first trace, Shift+Right ten samples on.
    const QCPGraphDataContainer& Data = *C->graph(0)->data();
    // The arrow keys act on B, the cursor placed last. It stood between samples at the pointer's
    // time and now moves on to a recorded one.
    QTest::keyClick(C, Qt::Key_Right);
    const double T = Chart()->Readout().CursorTime[1];
    // The comparison is exact, since a stepped cursor takes over the sample's own time. The
    // iterator then serves to count further samples from there.
    const auto Sample = std::find_if(Data.constBegin(), Data.constEnd(),
                                     [&](const QCPGraphData& D) { return D.key == T; });
    ASSERT_NE(Sample, Data.constEnd()) << "the cursor stands on a sample";
    QTest::keyClick(C, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(Chart()->Readout().CursorTime[1], (Sample + 10)->key);
    // One step back from ten samples on leaves the cursor nine samples after the one found.
    QTest::keyClick(C, Qt::Key_Left);
    EXPECT_EQ(Chart()->Readout().CursorTime[1], (Sample + 9)->key);

    // A with the mouse away from the plot: the middle of the view.
    QEvent Leave(QEvent::Leave);
    // Leaving the chart ends the hover, so the A key has no pointer position to use.
    QApplication::sendEvent(C, &Leave);
    QTest::keyClick(C, Qt::Key_A);
    EXPECT_DOUBLE_EQ(Chart()->Readout().CursorTime[0], C->xAxis->range().center());

    QTest::keyClick(C, Qt::Key_Escape);
    EXPECT_FALSE(Chart()->Readout().HasCursor[0]);
    EXPECT_FALSE(Chart()->Readout().HasCursor[1]);
    EXPECT_FALSE(Readout().contains("&Delta;t")) << Readout().toStdString();
    for (int i = 0; i < C->itemCount(); ++i)
        if (auto* L = qobject_cast<QCPItemStraightLine*>(C->item(i))) {
            // A dotted line is not counted as a cursor and may remain; any other line still
            // visible would be a cursor that was not removed.
            EXPECT_FALSE(L->visible() && L->pen().style() != Qt::DotLine);
        }
}

TEST_F(TChartCursorTest, CursorsStandOutOnLightAndDarkChartsAndStayOffImages) {
    Click(InPlot(0.3));
    Click(InPlot(0.6));
    const QPalette Dark = DarkPalette(Panel->palette());
    for (const QPalette& P : {QPalette(Panel->palette()), Dark}) {
        Panel->setPalette(P);
        // The palette change reaches the chart as an event, so it is handled before the picture is
        // taken.
        QApplication::processEvents();
        C->replot();
        // The cursor line is drawn on screen in the text colour.
        const QImage Screen = C->grab().toImage();
        // The column of the first cursor, rounded to a whole pixel. Going down it counts pixels in
        // the text colour, starting 20 pixels below the top of the plot.
        const int X = int(std::lround(C->xAxis->coordToPixel(Chart()->Readout().CursorTime[0])));
        int OnLine = 0;
        for (int y = C->axisRect()->top() + 20; y < C->axisRect()->bottom(); ++y)
            OnLine += Screen.pixelColor(X, y) == P.color(QPalette::Text);
        EXPECT_GT(OnLine, 10) << P.color(QPalette::Base).name().toStdString();
    }
    Panel->setPalette(QPalette());
    // Images and prints show the traces, not the screen's cursors: the same picture with and
    // without them.
    auto Render = [&] {
        // Draws through the same RenderChart that printing uses, on a fixed size and a white
        // ground, so two pictures can be compared pixel by pixel.
        QImage Image(800, 500, QImage::Format_RGB32);
        Image.fill(Qt::white);
        QPainter Painter(&Image);
        Panel->pnlChart->RenderChart(Painter, Image.rect());
        Painter.end();
        return Image;
    };
    // A hover is active as well as two cursors, so both kinds of screen marking are present when
    // the first picture is made.
    Send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, InPlot(0.45));
    const QImage WithCursors = Render();
    Panel->pnlChart->ClearCursors();
    QEvent Leave(QEvent::Leave);
    QApplication::sendEvent(C, &Leave);
    EXPECT_EQ(Render(), WithCursors);
    // Cursors can also be set by index and time, without a click.
    Panel->pnlChart->SetCursor(0, Chart()->Readout().CursorTime[0]);
    EXPECT_TRUE(Chart()->Readout().HasCursor[0]);
}

TEST_F(TChartGestureTest, RightClickOffersSaveImage) {
    const QString File = Path("clicked.png");
    int Asked = 0;
    // Stands in for the file dialog: it counts the calls and returns a fixed name, so the test
    // does not wait for a user.
    Panel->pnlChart->AskImageFileName = [&] {
        ++Asked;
        return File;
    };
    const QPoint At = C->axisRect()->center();
    const TRanges Before = Ranges();
    Send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, At);
    // Released one pixel away from the press. Such a small shift still counts as a click and opens
    // the menu, and the view does not pan.
    Send(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, At + QPoint(1, 1));
    auto* Menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(Menu, nullptr);
    ASSERT_EQ(Menu->actions().size(), 1);
    EXPECT_EQ(Menu->actions().first()->text(), "Save image...");
    Menu->actions().first()->trigger();
    // Triggering an action from code does not close its menu, so the popup is closed here and does
    // not stay open for the following tests.
    Menu->close();
    EXPECT_EQ(Asked, 1);
    QFile F(File);
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    EXPECT_TRUE(F.read(8).startsWith("\x89PNG"));
    EXPECT_EQ(C->xAxis->range(), Before.X);
}

// ---- Images, printing ----

TEST_F(TResultsTest, ChartImagesFollowTheExtension) {
    Run("SCZ");
    Panel->RebuildResults({"V(C1)"});
    ShowPanel();
    struct TCase {
        const char* Name;
        QByteArray Start;
    };
    // Each case gives the first bytes expected in the file. "b.SVG" shows that the case of the
    // extension does not matter, and "d.img" that an unknown extension gets a PNG.
    const TCase Cases[] = {
        {"a.png", "\x89PNG"}, {"b.SVG", "<?xml"}, {"c.pdf", "%PDF-"}, {"d.img", "\x89PNG"}};
    for (const TCase& K : Cases) {
        SCOPED_TRACE(K.Name);
        Panel->pnlChart->SaveChartImage(Path(K.Name));
        QFile F(Path(K.Name));
        ASSERT_TRUE(F.open(QIODevice::ReadOnly));
        const QByteArray Data = F.readAll();
        EXPECT_TRUE(Data.startsWith(K.Start));
        // A file holding little beyond its header would be smaller than this.
        EXPECT_GT(Data.size(), 1000);
    }
    // The chart and its legend as shown; the readout line under them is not in the picture.
    QImage Png(Path("a.png"));
    EXPECT_EQ(Png.size() / Png.devicePixelRatio(),
              QSize(Panel->Chart1->width() + TResultsChart::LegendWidth, Panel->Chart1->height()));
    EXPECT_LT(Png.height(), Panel->pnlChart->height());

    // The folder "missing" does not exist, so saving has to fail, with a message that names the
    // full path.
    const QString Bad = Path("missing/e.png");
    try {
        Panel->pnlChart->SaveChartImage(Bad);
        FAIL() << "no error";
    } catch (const std::runtime_error& E) {
        EXPECT_TRUE(QString(E.what()).startsWith("Unable to save " + Bad + ": ")) << E.what();
    }
    EXPECT_FALSE(QFile::exists(Bad));
}

TEST_F(TResultsTest, TraceColoursStandOutOnLightAndDarkCharts) {
    // Contrast ratio of two colours as the eye sees them.
    auto Lum = [](const QColor& C) {
        // Turns a channel of 0 to 255 into linear light; below a small threshold the curve is a
        // straight line. The sum that follows weights green most and blue least, as the eye does.
        auto L = [](double V) {
            V /= 255;
            return V <= 0.03928 ? V / 12.92 : std::pow((V + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * L(C.red()) + 0.7152 * L(C.green()) + 0.0722 * L(C.blue());
    };
    auto Contrast = [&](const QColor& A, const QColor& B) {
        // The ratio runs from 1 for equal colours to 21 for black on white: (1 + 0.05) / (0 +
        // 0.05). Taking the larger first makes the order of the arguments irrelevant.
        const double X = Lum(A), Y = Lum(B);
        return (std::max(X, Y) + 0.05) / (std::min(X, Y) + 0.05);
    };
    Run("SRRRZ");
    Panel->RebuildResults({});
    ShowPanel();
    const QStringList All = Rows();
    // Eight ticks on an unticked table use the whole palette once, so every trace colour is tested
    // on both backgrounds.
    for (int i = 0; i < 8; ++i)
        Tick(All[i], true);
    const QPalette Dark = DarkPalette(Panel->palette());
    for (const QPalette& P : {QPalette(Panel->palette()), Dark}) {
        Panel->setPalette(P);
        QApplication::processEvents();
        Panel->Chart1->replot();
        // The chart's own corner, as drawn on screen.
        const QColor Back = Panel->Chart1->grab().toImage().pixelColor(2, 2);
        EXPECT_EQ(Back, P.color(QPalette::Base));
        EXPECT_EQ(Panel->Chart1->xAxis->tickLabelColor(), P.color(QPalette::Text));
        EXPECT_EQ(Panel->Chart1->yAxis->basePen().color(), P.color(QPalette::Text));
        // The colours are read from the pens as drawn on screen. On a dark chart these may be
        // lighter than the palette's, which is how all eight can stand out on either background.
        for (int i = 0; i < 8; ++i)
            EXPECT_GE(Contrast(Graph(All[i])->pen().color(), Back), 2.5)
                << i << " on " << Back.name().toStdString();
    }
    // The exported image stays light even while the screen is dark.
    Panel->pnlChart->SaveChartImage(Path("dark.png"));
    const QImage Png = QImage(Path("dark.png")).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(Png.pixelColor(3, 3), QColor(Qt::white));
    // The saved picture must use the palette's own colour, so an exact match is counted; a
    // lightened pen would not be found.
    int Traces = 0;
    for (int y = 0; y < Png.height(); ++y)
        for (int x = 0; x < Png.width(); ++x)
            Traces += Png.pixelColor(x, y) == TResultsChart::TraceColours[0];
    EXPECT_GT(Traces, 20); // in their own colours, not the lightened screen ones
    // Saving used light colours for a moment. After a replot the corner must be dark again, which
    // shows that the screen's colours were put back.
    Panel->Chart1->replot();
    EXPECT_EQ(Panel->Chart1->grab().toImage().pixelColor(2, 2),
              QColor(30, 30, 30)); // the screen is back
    Panel->setPalette(QPalette());
}

TEST_F(TResultsTest, UntickedBoxesShowOnADarkTable) {
    Run("SCZ");
    Panel->RebuildResults({"V(C1)"});
    ShowPanel();
    QPalette Dark = Panel->palette();
    // More roles are darkened than in DarkPalette, because a check box may be drawn from the
    // button colours as well as from the base.
    for (auto Role : {QPalette::Base, QPalette::Window, QPalette::Button, QPalette::AlternateBase})
        Dark.setColor(Role, QColor(30, 30, 30));
    for (auto Role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        Dark.setColor(Role, QColor(230, 230, 230));
    Panel->setPalette(Dark);
    QApplication::processEvents();
    QTreeWidget* T = Panel->lvwCheckMarks;
    QTreeWidgetItem* Unticked = Row("I(C1)");
    ASSERT_EQ(Unticked->checkState(0), Qt::Unchecked);
    const QRect Box = CheckBoxRect(T, Unticked);
    const QImage Shot = T->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The picture may have more pixels than the widget has units, so each position in the box is
    // multiplied by this ratio before a pixel is read.
    const qreal R = Shot.devicePixelRatio();
    int Light = 0;
    // Counts pixels brighter than mid-dark grey. The ground has a grey value of 30 and the text
    // 230, so 110 separates a drawn outline from the background.
    for (int y = Box.top(); y <= Box.bottom(); ++y)
        for (int x = Box.left(); x <= Box.right(); ++x)
            Light += qGray(Shot.pixel(int(x * R), int(y * R))) > 110;
    EXPECT_GT(Light, Box.width()); // at least an outline around the box
    // Screenshots for viewing are written only when this variable names a folder; the checks do
    // not depend on them.
    const QString Shots = qEnvironmentVariable("RPLX2_SHOTS");
    if (!Shots.isEmpty()) Panel->grab().save(Shots + "/results_dark.png");
    Panel->setPalette(QPalette());
}

TEST_F(TResultsTest, SavedSvgOfAZoomedChartKeepsTracesInsideThePlot) {
    Run("SCZ");
    Panel->RebuildResults({"V(C1)", "I(C1)"});
    Panel->resize(900, 400);
    ShowPanel();
    QCustomPlot* C = Panel->Chart1;
    // Zoomed into the middle of the run, both ways, so the traces leave the plot on all sides:
    // each vertical axis shows the middle half of what its trace does in the time shown.
    const QCPRange X = C->xAxis->range();
    // The middle fifth of the time: for a run from 0 to 0.05 s that is 0.02 to 0.03 s.
    C->xAxis->setRange(X.lower + X.size() * 0.4, X.lower + X.size() * 0.6);
    for (const char* Caption : {"V(C1)", "I(C1)"}) {
        QCPGraph* G = Graph(Caption);
        bool Found = false;
        // The range is taken over the visible time only, then a quarter is cut off at both ends. A
        // trace going from 0 to 8 would be shown from 2 to 6 and so leave the plot above and
        // below.
        const QCPRange Y = G->getValueRange(Found, QCP::sdBoth, C->xAxis->range());
        ASSERT_TRUE(Found);
        G->valueAxis()->setRange(Y.lower + Y.size() / 4, Y.upper - Y.size() / 4);
    }
    C->replot();
    Panel->pnlChart->SaveChartImage(Path("zoom.svg"));
    C->replot(); // the screen layout, which the export used at the same size
    const QRect Plot = C->axisRect()->rect();
    QFile F(Path("zoom.svg"));
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    const QString Svg = QString::fromUtf8(F.readAll());
    // Every polyline drawn in a trace colour, through the transform of its group, lies in
    // the plot; the legend's short lines in the strip on the right are not traces.
    const QStringList Traces{TResultsChart::TraceColours[0].name(),
                             TResultsChart::TraceColours[1].name()};
    // Finds group openings and polylines in the order they stand in the file. Capture 1 holds a
    // group's attributes, capture 2 a polyline's points.
    const QRegularExpression Element("<g\\b([^>]*)>|<polyline\\b[^>]*points=\"([^\"]*)\"");
    const QRegularExpression StrokeOf("stroke=\"([^\"]*)\"");
    const QRegularExpression MatrixOf("transform=\"matrix\\(([^)]*)\\)\"");
    // Stroke and Matrix belong to the latest group opened and apply to the polylines after it.
    // Each new group replaces them both.
    QString Stroke;
    QTransform Matrix;
    int Points = 0;
    for (auto It = Element.globalMatch(Svg); It.hasNext();) {
        const auto M = It.next();
        if (M.captured(0).startsWith("<g")) {
            Stroke = StrokeOf.match(M.captured(1)).captured(1);
            const QStringList N = MatrixOf.match(M.captured(1)).captured(1).split(',');
            // An SVG matrix lists its six numbers in the order QTransform takes them. A group
            // without a matrix resets the transform to identity, so the previous group's does not
            // linger.
            Matrix = N.size() == 6 ? QTransform(N[0].toDouble(), N[1].toDouble(), N[2].toDouble(),
                                                N[3].toDouble(), N[4].toDouble(), N[5].toDouble())
                                   : QTransform();
            continue;
        }
        if (!Traces.contains(Stroke)) continue;
        for (const QString& P : M.captured(2).split(' ', Qt::SkipEmptyParts)) {
            const QStringList XY = P.split(',');
            ASSERT_EQ(XY.size(), 2);
            const QPointF Q = Matrix.map(QPointF(XY[0].toDouble(), XY[1].toDouble()));
            if (Q.x() >= C->width()) continue; // the legend strip
            // One pixel of slack on every side for rounding and for the line's own width.
            EXPECT_TRUE(QRectF(Plot).adjusted(-1, -1, 1, 1).contains(Q))
                << Stroke.toStdString() << " " << Q.x() << "," << Q.y();
            ++Points;
        }
    }
    // Without this the test would pass if no polyline matched at all.
    EXPECT_GT(Points, 20);
    // The data on screen is untouched.
    EXPECT_EQ(Graph("V(C1)")->data()->size(), Blocks.FindElement("C1")->SampleCount);
}

TEST_F(TResultsTest, RenderChartDrawsTracesAndLegendInsideTheRectOnly) {
    Run("SCZ");
    Panel->RebuildResults({"V(C1)"});
    ShowPanel();
    // A 300 dpi page: the chart is laid out at screen size and scaled up.
    QImage Page(1600, 1200, QImage::Format_RGB32);
    // 11811 dots per metre are 300 per inch: 300 / 0.0254 = 11811.
    Page.setDotsPerMeterX(11811);
    Page.setDotsPerMeterY(11811);
    Page.fill(Qt::white);
    // A margin of one sixteenth on every side: 100 pixels left and right, 75 above and below.
    // Nothing may be drawn in it.
    const QRect Inner = Page.rect().adjusted(Page.width() / 16, Page.height() / 16,
                                             -Page.width() / 16, -Page.height() / 16);
    {
        // The painter lives in its own block, so it has finished with the page before the pixels
        // are read.
        QPainter P(&Page);
        Panel->pnlChart->RenderChart(P, Inner);
    }
    if (!qEnvironmentVariable("RPLX2_SHOTS").isEmpty())
        Page.save(qEnvironmentVariable("RPLX2_SHOTS") + "/results_page.png");
    // The legend is 64 units wide at 96 dpi. Scaled to 300 dpi that is 64 x 300 / 96 = 200 pixels
    // at the right of the inner rectangle.
    const QRect Legend(Inner.right() - int(64 * 300 / 96.0), Inner.top(), int(64 * 300 / 96.0),
                       Inner.height());
    int Outside = 0, RedInPlot = 0, RedInLegend = 0;
    for (int y = 0; y < Page.height(); ++y)
        for (int x = 0; x < Page.width(); ++x) {
            // Outside the rectangle any pixel that is not white counts. Inside it, near-red pixels
            // are sorted into plot and legend, with limits loose enough to admit smoothed edges.
            const QColor Px = Page.pixelColor(x, y);
            if (!Inner.contains(x, y))
                Outside += Px != QColor(Qt::white);
            else if (Px.red() > 200 && Px.green() < 60 && Px.blue() < 60)
                (Legend.contains(x, y) ? RedInLegend : RedInPlot)++;
        }
    EXPECT_EQ(Outside, 0);
    EXPECT_GT(RedInPlot, 500);
    EXPECT_GT(RedInLegend, 20);
}

TEST_F(TResultsTest, PrintsTheChartOnOnePdfPage) {
    Run("SCZ");
    Panel->RebuildResults({"V(C1)", "I(C1)"});
    ShowPanel();
    const QString File = Path("chart.pdf");
    QPrinter Printer(QPrinter::HighResolution);
    Printer.setOutputFormat(QPrinter::PdfFormat);
    Printer.setOutputFileName(File);
    QPainter P;
    ASSERT_TRUE(P.begin(&Printer));
    const QRect Page(0, 0, Printer.width(), Printer.height());
    Panel->pnlChart->RenderChart(P, Page.adjusted(Page.width() / 16, Page.height() / 16,
                                                  -Page.width() / 16, -Page.height() / 16));
    // The PDF is completed when painting ends, so the file is read only after this.
    ASSERT_TRUE(P.end());
    QFile F(File);
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    const QByteArray Data = F.readAll();
    EXPECT_TRUE(Data.startsWith("%PDF-"));
    EXPECT_GT(Data.size(), 5000);
    // Counts page objects and leaves out the page tree, whose type is "/Pages". Reading the bytes
    // as Latin-1 maps each one to a character, so the binary parts do no harm.
    EXPECT_EQ(QString::fromLatin1(Data).count(QRegularExpression("/Type\\s*/Page(?!s)")), 1);
}

// ---- Export ----

TEST_F(TResultsTest, ExportWritesStatisticsThenTracesLocaleFree) {
    Run("SCZ");
    // Nothing is ticked, and the export must still contain every result.
    Panel->RebuildResults({});
    const char OldSeparator = DecimalSeparator;
    const QLocale OldLocale;
    // Both the program's own separator and Qt's default locale are set to a decimal comma, since
    // either could find its way into the numbers.
    DecimalSeparator = ',';
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString File = Path("results.csv");
    Panel->ExportResults(File);
    // Restored before the first check, because a failed ASSERT leaves the test at once and would
    // otherwise pass the German settings on to later tests.
    DecimalSeparator = OldSeparator;
    QLocale::setDefault(OldLocale);

    QFile F(File);
    ASSERT_TRUE(F.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList Lines = QString::fromUtf8(F.readAll()).split('\n');
    const QStringList Captions = Rows();
    ASSERT_EQ(Captions.size(), 8);
    ASSERT_GT(Lines.size(), Captions.size() + 3);
    EXPECT_EQ(Lines[0], "Result,Min,Max,Diff,Mean,RMS,Samples,Power,VA");
    for (int r = 0; r < Captions.size(); ++r) {
        // Splitting at commas doubles as a check on the numbers: a single decimal comma would give
        // more than nine fields.
        const QStringList Fields = Lines[r + 1].split(',');
        ASSERT_EQ(Fields.size(), 9) << Lines[r + 1].toStdString();
        EXPECT_EQ(Fields[0], Captions[r]);
        const TTraceStats S = Stats(Captions[r]);
        const double Want[5] = {S.Min, S.Max, S.Diff, S.Mean, S.RMS};
        // Parsed back, the numbers must equal the statistics exactly, so the file keeps full
        // precision and not the rounded texts of the table.
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(ParseNumber(Fields[k + 1]), Want[k]) << Lines[r + 1].toStdString();
        EXPECT_EQ(Fields[6].toInt(), Blocks.FindElement("C1")->SampleCount);
        // Two characters are enough here, as every element of this chain has a one-letter name and
        // a one-digit number.
        const TElement* E = Blocks.FindElement(Captions[r].mid(2, 2).toStdString());
        ASSERT_NE(E, nullptr);
        if (Captions[r].startsWith('I')) {
            EXPECT_EQ(ParseNumber(Fields[7]), E->MeanPower());
        } else {
            EXPECT_EQ(Fields[7], "");
        }
    }
    const int Head = Captions.size() + 1;
    EXPECT_EQ(Lines[Head], "");
    EXPECT_EQ(Lines[Head + 1], "Time," + Captions.join(','));
    const int N = Blocks.FindElement("C1")->SampleCount;
    ASSERT_GT(N, 100);
    // The extra line is the empty text that split() returns after the final line break.
    ASSERT_EQ(Lines.size(), Head + 2 + N + 1); // the file ends with a line break
    EXPECT_EQ(Lines.last(), "");
    // Every sample is compared, not a selection: the time first, then one column per caption in
    // the table's order.
    for (int i = 0; i < N; ++i) {
        const QStringList Fields = Lines[Head + 2 + i].split(',');
        ASSERT_EQ(Fields.size(), Captions.size() + 1);
        EXPECT_EQ(ParseNumber(Fields[0]), Blocks.FindElement("C1")->SampleT[i]);
        for (int c = 0; c < Captions.size(); ++c) {
            const QString& Cap = Captions[c];
            const TElement* E = Blocks.FindElement(Cap.mid(2, Cap.size() - 3).toStdString());
            EXPECT_EQ(ParseNumber(Fields[c + 1]),
                      Cap.startsWith('I') ? E->SampleI[i] : E->SampleV[i]);
        }
    }
}

TEST_F(TResultsTest, FailedExportRaisesAndLeavesNoFile) {
    Run("SCZ");
    Panel->RebuildResults({});
    const QString Target = Path("sub/results.csv");
    try {
        Panel->ExportResults(Target);
        FAIL() << "no error";
    } catch (const std::runtime_error& E) {
        EXPECT_TRUE(QString(E.what()).startsWith("Unable to save " + Target + ": ")) << E.what();
    }
    // The folder is empty, so neither a partial file nor the missing subfolder was created on the
    // way to the error.
    EXPECT_TRUE(QDir(Dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// ---- Screen and performance ----

TEST_F(TResultsTest, ShownChartDrawsEveryTraceColourAndVeilsWhenStale) {
    Run("SCZ");
    Opts.SetDualAxis(true);
    // Four traces take the first four colours, and both are spread over the two vertical axes.
    Panel->RebuildResults({"V(C1)", "I(C1)", "V(D1)", "I(R1)"});
    Opts.SetAutoTableWidth(true);
    Panel->AutoSizeTable();
    ShowPanel();
    QApplication::processEvents();
    QImage Shot = Panel->grab().toImage();
    const QString Shots = qEnvironmentVariable("RPLX2_SHOTS");
    if (!Shots.isEmpty()) {
        QDir().mkpath(Shots);
        Shot.save(Shots + "/results_dual_axis.png");
    }
    Shot = Shot.convertToFormat(QImage::Format_RGB32);
    // The chart's area inside the picture of the whole panel, in the picture's own pixels, so that
    // a scaled screen is searched in the right place.
    const QRect ChartArea(Panel->pnlChart->mapTo(Panel.get(), QPoint(0, 0)) *
                              Shot.devicePixelRatio(),
                          Panel->pnlChart->size() * Shot.devicePixelRatio());
    for (int i = 0; i < 4; ++i) {
        const QColor Want = TResultsChart::TraceColours[i];
        int Found = 0;
        for (int y = ChartArea.top(); y <= ChartArea.bottom(); ++y)
            for (int x = ChartArea.left(); x <= ChartArea.right(); ++x)
                Found += Shot.pixelColor(x, y) == Want;
        EXPECT_GT(Found, 20) << "colour " << i;
    }

    // Zoomed in on the start: a screenshot for the eye.
    Panel->Chart1->xAxis->scaleRange(0.2, Panel->Chart1->xAxis->range().lower);
    Panel->Chart1->replot();
    if (!Shots.isEmpty()) Panel->grab().save(Shots + "/results_zoomed.png");

    if (!Shots.isEmpty()) {
        Panel->resize(700, 260);
        QApplication::processEvents();
        Panel->Chart1->replot();
        Panel->grab().save(Shots + "/results_narrow.png");
    }

    // Stale results: the chart is veiled, so no trace keeps its full colour.
    Panel->InvalidateResults();
    QApplication::processEvents();
    QImage Stale = Panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (!Shots.isEmpty()) Stale.save(Shots + "/results_stale.png");
    // Pure red is the first trace's colour and was found above more than 20 times. Under the veil
    // it is blended with another colour, so not one exact pixel may remain.
    int Red = 0;
    for (int y = ChartArea.top(); y <= ChartArea.bottom(); ++y)
        for (int x = ChartArea.left(); x <= ChartArea.right(); ++x)
            Red += Stale.pixelColor(x, y) == QColor(255, 0, 0);
    EXPECT_EQ(Red, 0);
}

// How fast this goes is measured by rplx2-bench-chart; here the whole trace must reach the chart
// and survive a zoom and a pan.
TEST_F(TResultsTest, MillionPointTracePlotsWholeAndZooms) {
    Build("SCI");
    TElement* C1 = Blocks.FindElement("C1");
    const int N = 1200000; // 30 s at 2.5e-5 s
    // The samples are written by hand instead of simulated, so the room for them has to be
    // reserved first, with ten to spare.
    C1->AllocateSamples(N + 10);
    for (int i = 0; i < N; ++i) {
        // At 100 Hz one period is 10 ms, which makes 400 samples per period and 3000 periods in
        // all. The voltage moves between 15.7 and 16.3.
        const double T = i * 2.5e-5;
        C1->AddSample(T, 16 + 0.3 * std::sin(2 * std::numbers::pi * 100 * T),
                      0.1 * std::cos(2 * std::numbers::pi * 100 * T));
    }
    Panel->RebuildResults({});
    ShowPanel();

    Tick("V(C1)", true);
    Panel->Chart1->replot();
    ASSERT_NE(Graph("V(C1)"), nullptr);
    // All the points are in the graph; the chart does not thin a long trace when it is handed
    // over.
    EXPECT_EQ(Graph("V(C1)")->data()->size(), N);
    EXPECT_EQ(Cells("V(C1)"), FormattedStats(Stats("V(C1)")));

    QCustomPlot* C = Panel->Chart1;
    const QPoint At = C->axisRect()->center();
    const double Full = C->xAxis->range().size();
    // Control limits the zoom to the time axis. Ten notches leave about 0.8 to the power of 10, or
    // 11 %, of the range, with a full redraw after each.
    for (int i = 0; i < 10; ++i) {
        QWheelEvent E(At, C->mapToGlobal(At), {}, {0, 120}, Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(C, &E);
        C->replot();
    }
    EXPECT_LT(C->xAxis->range().size(), Full);
    Panel->pnlChart->RescaleChart();
    const QCPRange Whole = C->xAxis->range();
    // Moving leaves the size of the range alone, so ten steps of 1 % add up to 10 % of the whole,
    // which is checked below.
    for (int i = 0; i < 10; ++i) {
        C->xAxis->moveRange(C->xAxis->range().size() * 0.01);
        C->replot();
    }
    EXPECT_NEAR(C->xAxis->range().lower - Whole.lower, 0.1 * Whole.size(), 1e-9 * Whole.size());
    EXPECT_EQ(Graph("V(C1)")->data()->size(), N);
}

// ---- A run that did not complete, in the window ----

namespace {

// Runs the real window, so that cancelling goes through the button, the runner and the panel
// together, where the panel tests above pass the outcome in directly.
class TCancelledRunTest : public TWindowFixture {
protected:
    // Ticks a row with a click on its check box, as a user does.
    void ClickTick(const QString& Caption) {
        QTreeWidget* T = Window->pnlBot->lvwCheckMarks;
        const auto Found = T->findItems(Caption, Qt::MatchExactly, 0);
        // ASSERT, because Found[0] on the next line needs an entry. Exactly one also rules out
        // duplicate rows.
        ASSERT_EQ(Found.size(), 1) << Caption.toStdString();
        QTest::mouseClick(T->viewport(), Qt::LeftButton, {}, CheckBoxRect(T, Found[0]).center());
    }
};

} // namespace

TEST_F(TCancelledRunTest, ACancelledRunShowsNoFiguresInTheTableChartSummaryOrSpectrum) {
    Start();
    Window->resize(1200, 800);
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    Window->udSimTime->setValue(100);
    Window->udRepDelay->setValue(0);
    // A short completed run first. It gives the rows to tick and leaves figures behind that the
    // cancelled runs must not go on showing.
    Simulate();
    for (const char* Caption : {"V(C1)", "I(D1)"})
        ClickTick(Caption);
    const QStringList Ticked = {"I(D1)", "V(C1)"};
    ASSERT_EQ(Window->pnlBot->TickedCaptions(), Ticked);
    ASSERT_EQ(Window->pnlBot->pnlChart->PlottedSeries, Ticked);
    QTreeWidget* Table = Window->pnlBot->lvwCheckMarks;

    struct TCase {
        const char* Name;
        int ReportDelay;
    };
    // Cancelled before the reporting window opens (nothing recorded), and inside it (the
    // start of the traces recorded).
    const TCase Cases[] = {{"before the reporting window", 20}, {"inside the reporting window", 0}};
    // The ticks are not set again between cases, so the second case also shows that they survived
    // the first cancelled run.
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        Window->udRepDelay->setValue(C.ReportDelay);
        // Long enough for the run to be still going when its first progress report arrives and the
        // button is pressed.
        Window->udSimTime->setValue(30000);
        bool Clicked = false;
        const auto Cancel =
            QObject::connect(Window->Runner, &TRunController::Progress, Window.get(), [&] {
                // Progress can be reported again before the run stops; one click is enough.
                if (Clicked) return;
                Clicked = true;
                QTest::mouseClick(Window->btnCancel, Qt::LeftButton);
            });
        Simulate();
        // The handler refers to Clicked, which belongs to this pass of the loop. Left connected,
        // it would be called during the next run with a variable that no longer exists.
        QObject::disconnect(Cancel);
        // Without a click the run would have completed, and the checks below would describe the
        // wrong outcome.
        ASSERT_TRUE(Clicked);
        ASSERT_EQ(Window->StatusBar1->currentMessage(), "Simulation cancelled");

        // Every row is there with its tick, and none shows a figure.
        ASSERT_EQ(Table->topLevelItemCount(), 8);
        EXPECT_EQ(Window->pnlBot->TickedCaptions(), Ticked);
        for (int i = 0; i < Table->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* Item = Table->topLevelItem(i);
            SCOPED_TRACE(Item->text(0).toStdString());
            EXPECT_EQ(Item->text(1), "cancelled");
            // From column 2 to the last, the power column included; column 1 holds the word
            // itself.
            for (int k = 2; k < TResultsTable::ColumnCount; ++k)
                EXPECT_EQ(Item->text(k), "") << "column " << k;
        }
        EXPECT_TRUE(Window->pnlBot->pnlChart->PlottedSeries.isEmpty());
        EXPECT_EQ(Window->pnlBot->Chart1->graphCount(), 0);
        EXPECT_EQ(Window->pnlBot->pnlSummary->tvwSummary->topLevelItemCount(), 0);
        EXPECT_FALSE(Window->pnlBot->pnlSummary->isEnabled());
        EXPECT_EQ(Window->pnlBot->pnlSpectrum->cbxResult->count(), 0);
        // The export commands are disabled as well, so a user cannot ask for a file that has no
        // figures to hold.
        EXPECT_FALSE(Window->pnlBot->pnlSpectrum->btnExportCsv->isEnabled());
        EXPECT_FALSE(Window->actFileExportResults->isEnabled());
    }

    // A run that completes shows its figures again.
    Window->udSimTime->setValue(100);
    Window->udRepDelay->setValue(0);
    Simulate();
    // Only the first 19 characters are compared, the length of "Simulation complete"; what follows
    // them is left open.
    ASSERT_EQ(Window->StatusBar1->currentMessage().left(19), "Simulation complete");
    const auto V = Table->findItems("V(C1)", Qt::MatchExactly, 0);
    ASSERT_EQ(V.size(), 1);
    // One cell is compared with the last run's own minimum. With the ticks still in place, the
    // traces, the summary and the spectrum must fill again without a further click.
    const TTraceStats S = LastRunStats({"C1", false});
    EXPECT_EQ(V[0]->text(1), Fmt(S.Min));
    EXPECT_EQ(Window->pnlBot->pnlChart->PlottedSeries, Ticked);
    EXPECT_GT(Window->pnlBot->pnlSummary->tvwSummary->topLevelItemCount(), 0);
    EXPECT_EQ(Window->pnlBot->pnlSpectrum->cbxResult->count(), 2);
    EXPECT_TRUE(Window->actFileExportResults->isEnabled());
}
