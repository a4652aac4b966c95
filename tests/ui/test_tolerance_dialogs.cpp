// The tolerances and find-value dialogs from the designer's real Analysis menu: typed
// tolerances and limits, Run and Cancel, the failing runs first, the histogram with its limit
// lines, what is remembered until the program ends, and a value found with its neighbours.
#include "UiSupport.h"
#include "WindowFixture.h"
#include "dFindValue.h"
#include "dTolerances.h"
#include "uDesignFile.h"

#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <cmath>

namespace {

// Clicks the item captioned Caption of the next popup menu as soon as it is up.
void ClickInNextMenu(const QString& Caption, QStringList* Offered) {
    // The timer has no parent and outlives this call, since the popup appears after the function
    // returns. It polls every 5 ms and deletes itself once a visible menu is found. Offered must
    // stay alive until then.
    auto* Timer = new QTimer;
    Timer->setInterval(5);
    QObject::connect(Timer, &QTimer::timeout, [Timer, Caption, Offered] {
        auto* Menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!Menu || !Menu->isVisible()) return;
        // Stopped and queued for deletion before the click below, because a clicked item can open
        // a modal dialog whose event loop runs inside this callback.
        Timer->stop();
        Timer->deleteLater();
        for (QAction* A : Menu->actions()) {
            // The caption is recorded before the click, ampersand included. With a modal dialog,
            // items after the chosen one are added when the click returns, so the list is complete
            // after the dialog closes.
            Offered->append(A->text());
            if (A->text() == Caption)
                QTest::mouseClick(Menu, Qt::LeftButton, {}, Menu->actionGeometry(A).center());
        }
    });
    Timer->start();
}

// Drives both dialogs with mouse and key events on a shown window. The dialogs remember their
// input beyond their own lifetime, so it is forgotten around each test to keep the order of tests
// from mattering.
class ToleranceDialogsTest : public TWindowFixture {
protected:
    void SetUp() override {
        TWindowFixture::SetUp();
        TdlgTolerances::ForgetLast();
        TdlgFindValue::ForgetLast();
    }
    void TearDown() override {
        TdlgTolerances::ForgetLast();
        TdlgFindValue::ForgetLast();
        TWindowFixture::TearDown();
    }
    void StartShown() {
        Start();
        Window->show();
        // Key clicks and focus changes need an active window, so nothing is typed before this wait
        // succeeds.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        Window->udSimTime->setValue(40);
    }
    // Opens a dialog through the real menu bar and hands it to Action while it is up.
    template <class T> void FromMenu(const QString& Caption, std::function<void(T*)> Action) {
        bool Seen = false;
        // Armed before the menu is touched, because the dialog opens while the wait below is
        // running. The references to Seen and Action hold because this function stays in that
        // wait.
        OnNextModal<T>([&](T* Dlg) {
            Seen = true;
            Action(Dlg);
            // Runs even when an ASSERT in Action fails: that returns from Action alone, so the
            // dialog still closes and the wait can end.
            Dlg->btnClose->click();
        });
        QStringList Offered;
        ClickInNextMenu(Caption, &Offered);
        QMenuBar* Bar = Window->menuBar();
        QTest::mouseClick(Bar, Qt::LeftButton, {},
                          Bar->actionGeometry(Window->mnuAnalysis->menuAction()).center());
        // Seen is part of the condition because no modal widget is up before the dialog opens
        // either; without it the wait could end at once.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return Seen && !QApplication::activeModalWidget(); }, 60000));
        EXPECT_EQ(Offered, (QStringList{"&Sweep...", "&Tolerances...", "&Find value..."}));
    }
    // Replaces the text by typing it line by line, with Return after the last line too: "mains\nC"
    // ends up as two lines and an empty third.
    static void TypeInto(QPlainTextEdit* Edit, const QString& Text) {
        Edit->setFocus();
        Edit->selectAll();
        QTest::keyClick(Edit, Qt::Key_Delete);
        for (const QString& Line : Text.split('\n')) {
            QTest::keyClicks(Edit, Line);
            QTest::keyClick(Edit, Qt::Key_Return);
        }
    }
    // The first typed character replaces the selection, so an empty Text would leave the old
    // content in place.
    static void TypeInto(QLineEdit* Edit, const QString& Text) {
        Edit->setFocus();
        Edit->selectAll();
        QTest::keyClicks(Edit, Text);
    }
    static void RunStudy(TdlgTolerances& Dlg) {
        QTest::mouseClick(Dlg.btnRun, Qt::LeftButton);
        // Waits for the study to stop and for the Run button to come back, so results are read
        // after the dialog has finished with them. The limit is 60 seconds.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !Dlg.Running() && Dlg.btnRun->isEnabled(); }, 60000));
    }
    TBoxAnswerer Boxes;
};

// Runs the study twice: once with a limit that serves to obtain the two means, then with a limit
// placed between them so that exactly one corner fails.
TEST_F(ToleranceDialogsTest, CornersPutTheFailingRunFirstAndDrawTheLimitOnTheHistogram) {
    StartShown();
    const std::string Before = SaveDesignBytes(Blocks);
    FromMenu<TdlgTolerances>("&Tolerances...", [&](TdlgTolerances* Dlg) {
        QTest::mouseClick(Dlg->rbCorners, Qt::LeftButton);
        TypeInto(Dlg->edtTolerances, "mains=10%");
        TypeInto(Dlg->edtLimits, "V(C1).mean > 0");
        RunStudy(*Dlg);
        // One toleranced quantity gives two corners, low then high. The size is asserted because
        // both entries are dereferenced next.
        ASSERT_EQ(Dlg->Runs().size(), 2u);
        const double Low = *Dlg->Runs()[0].Figures[0], High = *Dlg->Runs()[1].Figures[0];
        ASSERT_LT(Low, High) << "the low mains gives the lower mean";
        // A limit between the two corners: the low mains fails, the high one passes.
        const double Mid = (Low + High) / 2;
        // Twelve significant digits keep the typed limit well within the 1e-9 relative tolerance
        // used for the histogram line. With means of 90 and 110 the limit would be 100, failing
        // run 1 and passing run 2.
        const QString Limit = "V(C1).mean > " + QString::number(Mid, 'g', 12);
        TypeInto(Dlg->edtLimits, Limit);
        RunStudy(*Dlg);
        ASSERT_EQ(Dlg->tblRuns->rowCount(), 2);
        // With one varied quantity the columns are run, its share, result, figure and broken
        // limit, so the result is in column 2.
        EXPECT_EQ(Dlg->tblRuns->item(0, 0)->text(), "1");
        EXPECT_EQ(Dlg->tblRuns->item(0, 1)->text(), "-10%");
        EXPECT_EQ(Dlg->tblRuns->item(0, 2)->text(), "FAIL");
        EXPECT_EQ(Dlg->tblRuns->item(0, 4)->text(), Limit);
        EXPECT_EQ(Dlg->tblRuns->item(1, 2)->text(), "pass");
        EXPECT_TRUE(Dlg->lblYield->text().contains("1 of 2 runs passed"))
            << Dlg->lblYield->text().toStdString();
        EXPECT_TRUE(Dlg->lblWorst->text().contains("worst run 1"))
            << Dlg->lblWorst->text().toStdString();
        // The histogram holds both runs, and the limit is a line at its value.
        EXPECT_EQ(Dlg->cbHistogram->currentText(), "V(C1).mean");
        ASSERT_EQ(Dlg->Chart->plottableCount(), 1);
        auto* Bars = qobject_cast<QCPBars*>(Dlg->Chart->plottable(0));
        ASSERT_NE(Bars, nullptr);
        double Count = 0;
        // Adding up the bar heights counts the runs however they fall into bins: two bars of 1 or
        // one bar of 2 both give 2.
        for (int I = 0; I < Bars->data()->size(); ++I)
            Count += (Bars->data()->begin() + I)->value;
        EXPECT_EQ(Count, 2);
        ASSERT_EQ(Dlg->Chart->itemCount(), 1);
        auto* Line = qobject_cast<QCPItemStraightLine*>(Dlg->Chart->item(0));
        ASSERT_NE(Line, nullptr);
        EXPECT_NEAR(Line->point1->coords().x(), Mid, 1e-9 * Mid);
        EXPECT_TRUE(Dlg->btnExportCsv->isEnabled());
        EXPECT_TRUE(Dlg->btnExportJson->isEnabled());
        // The exports keep the failing run first.
        Dlg->ExportCsvTo(UserFile("study.csv"));
        QFile Csv(UserFile("study.csv"));
        ASSERT_TRUE(Csv.open(QIODevice::ReadOnly));
        const QStringList Lines = QString::fromUtf8(Csv.readAll()).split('\n');
        ASSERT_GE(Lines.size(), 3);
        EXPECT_TRUE(Lines[1].startsWith("1,")) << Lines[1].toStdString();
        EXPECT_TRUE(Lines[1].contains(",no,")) << Lines[1].toStdString();
        EXPECT_TRUE(Lines[2].startsWith("2,")) << Lines[2].toStdString();
        Dlg->ExportJsonTo(UserFile("study.json"));
        QFile Json(UserFile("study.json"));
        ASSERT_TRUE(Json.open(QIODevice::ReadOnly));
        const QJsonObject J = QJsonDocument::fromJson(Json.readAll()).object();
        EXPECT_EQ(J.value("mode").toString(), "corners");
        EXPECT_EQ(J.value("passed").toInt(), 1);
        ASSERT_EQ(J.value("runs").toArray().size(), 2);
        EXPECT_EQ(J.value("runs").toArray()[0].toObject().value("run").toInt(), 1);
        EXPECT_FALSE(J.value("runs").toArray()[0].toObject().value("pass").toBool());
    });
    // Compares the serialized design, so a varied value left behind in the blocks would show up
    // here.
    EXPECT_EQ(SaveDesignBytes(Blocks), Before) << "the study changed the design";
    // Reopened, the dialog has what was typed.
    FromMenu<TdlgTolerances>("&Tolerances...", [&](TdlgTolerances* Dlg) {
        // Trimmed because TypeInto leaves a trailing newline. The limit is matched by its prefix,
        // as its number was computed inside the first dialog's callback.
        EXPECT_EQ(Dlg->edtTolerances->toPlainText().trimmed(), "mains=10%");
        EXPECT_TRUE(Dlg->edtLimits->toPlainText().startsWith("V(C1).mean > "));
        EXPECT_TRUE(Dlg->rbCorners->isChecked());
    });
    EXPECT_TRUE(Boxes.Seen.empty());
}

// Covers a repeatable seeded study first, then a cancelled one in the same dialog.
TEST_F(ToleranceDialogsTest, MonteCarloShowsItsSeedAndCancelStopsTheRuns) {
    StartShown();
    FromMenu<TdlgTolerances>("&Tolerances...", [&](TdlgTolerances* Dlg) {
        QTest::mouseClick(Dlg->rbMonteCarlo, Qt::LeftButton);
        EXPECT_TRUE(Dlg->spnRuns->isEnabled());
        EXPECT_FALSE(Dlg->edtSeed->text().isEmpty()) << "the seed is shown before the runs";
        TypeInto(Dlg->edtSeed, "4242");
        Dlg->spnRuns->setValue(3);
        TypeInto(Dlg->edtTolerances, "mains\nC");
        TypeInto(Dlg->edtLimits, "D1.ifrm_percent < 100");
        RunStudy(*Dlg);
        ASSERT_EQ(Dlg->Runs().size(), 3u);
        EXPECT_EQ(Dlg->Study().Seed, 4242u);
        EXPECT_TRUE(Dlg->lblYield->text().contains("seed 4242"));
        EXPECT_EQ(Dlg->tblRuns->columnCount(), 6); // Run, mains, C1, Result, the figure, Broken
        // The same seed draws the same values again.
        const std::vector<std::vector<double>> First = Dlg->Study().Shares;
        // First is a copy, so the second run cannot overwrite it. The drawn shares are compared
        // exactly, without a tolerance.
        RunStudy(*Dlg);
        EXPECT_EQ(Dlg->Study().Shares, First);
        // Many long runs, cancelled as soon as they go.
        Dlg->spnRuns->setValue(400);
        QTest::mouseClick(Dlg->btnRun, Qt::LeftButton);
        // The click must return with the study still going, otherwise there would be nothing for
        // Cancel to stop.
        ASSERT_TRUE(Dlg->Running());
        EXPECT_TRUE(Dlg->btnCancel->isEnabled());
        QTest::mouseClick(Dlg->btnCancel, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Dlg->btnRun->isEnabled(); }, 60000));
        // How many runs finish before the cancel depends on timing, so the test asks for at least
        // one cancelled run rather than a fixed number.
        size_t Cancelled = 0;
        for (const TToleranceRun& R : Dlg->Runs())
            Cancelled += R.Status == "cancelled";
        EXPECT_GT(Cancelled, 0u);
        // Cancelled runs have no figures: they come first, before any judged run.
        EXPECT_EQ(Dlg->tblRuns->item(0, 3)->text(), "cancelled");
    });
}

TEST_F(ToleranceDialogsTest, ABadLineIsRefusedWithItsReasonAndRunsNothing) {
    StartShown();
    FromMenu<TdlgTolerances>("&Tolerances...", [&](TdlgTolerances* Dlg) {
        // Each case pairs one bad line with a good one, so the message can be traced to the
        // tolerance in the first case and to the limit in the second.
        for (const auto& [Tol, Limit, Says] :
             {std::tuple{"C9=5%", "V(C1).mean > 0", "no element C9"},
              std::tuple{"mains", "V(C1).avg > 0", "no figure"}}) {
            TypeInto(Dlg->edtTolerances, Tol);
            TypeInto(Dlg->edtLimits, Limit);
            // Cleared for each case, so that the count of one below belongs to this click.
            Boxes.Seen.clear();
            QTest::mouseClick(Dlg->btnRun, Qt::LeftButton);
            // Checked without waiting: the refusal has to happen within the click itself.
            EXPECT_FALSE(Dlg->Running());
            ASSERT_EQ(Boxes.Seen.size(), 1u);
            EXPECT_TRUE(Boxes.Seen[0].Text.contains(Says)) << Boxes.Seen[0].Text.toStdString();
        }
        EXPECT_TRUE(Dlg->Runs().empty());
    });
}

TEST_F(ToleranceDialogsTest, FindValueLandsOnTheTargetWithItsPreferredNeighbours) {
    StartShown();
    // Replaces the 40 set by StartShown before the dialog is opened.
    Window->udSimTime->setValue(1000);
    FromMenu<TdlgFindValue>("&Find value...", [&](TdlgFindValue* Dlg) {
        EXPECT_EQ(Dlg->cbName->currentText(), "C1") << "the first capacitor is offered";
        TypeInto(Dlg->edtFigure, "load.ripple_pp");
        TypeInto(Dlg->edtTarget, "0.5");
        TypeInto(Dlg->edtRange, "1m:10m");
        // Return in a box presses the default button, Find.
        QTest::keyClick(Dlg->edtRange, Qt::Key_Return);
        ASSERT_TRUE(Dlg->Running());
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !Dlg->Running() && Dlg->btnRun->isEnabled(); }, 60000));
        const TSeekResult& R = Dlg->Result();
        ASSERT_TRUE(R.Found) << R.Message;
        // The found figure may miss the target by half a percent: 0.5 * 0.005 = 0.0025, so 0.4975
        // to 0.5025 passes.
        EXPECT_LE(std::fabs(R.Figure - 0.5), 0.5 * 0.005);
        EXPECT_TRUE(Dlg->lblResult->text().startsWith("C1 = "))
            << Dlg->lblResult->text().toStdString();
        // Rows 0 and 3 are read next, and item() returns null for a row that does not exist.
        ASSERT_GE(Dlg->tblValues->rowCount(), 4);
        EXPECT_EQ(Dlg->tblValues->item(0, 0)->text(), "E12 below");
        EXPECT_EQ(Dlg->tblValues->item(3, 0)->text(), "E24 above");
    });
    // A second opening shows that the typed figure and range outlast the first dialog.
    FromMenu<TdlgFindValue>("&Find value...", [&](TdlgFindValue* Dlg) {
        EXPECT_EQ(Dlg->edtFigure->text(), "load.ripple_pp");
        EXPECT_EQ(Dlg->edtRange->text(), "1m:10m");
    });
    EXPECT_TRUE(Boxes.Seen.empty());
}

} // namespace
