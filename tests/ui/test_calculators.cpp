// The two transformer calculators: worked examples, input checks, the returned values and the
// settings they remember.
#include "DialogSupport.h"
#include "VolCalc.h"
#include "ZsrcCalc.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace DialogSupport;

namespace {

// Drives the off-load voltage and source impedance calculators as real dialogs and checks what
// they show, return and store. A test sets an edit's text and runs that edit's Exit slot, directly
// or by leaving the field with the keyboard; an accepted value recomputes the results and enables
// OK, a refused one disables it. TBoxAnswerer has to exist before a message box comes up, since it
// records the box for the checks. Options and RawStore look at the same saved settings, which the
// calculators read when built and write on OK. The later tests run both dialogs through TCalcCase.
class CalculatorTest : public TDialogFixture {};

// Points the settings store at a folder where the store's file is a folder, so every write
// fails; the previous place comes back on destruction.
class TUnwritableStore {
public:
    TUnwritableStore() {
        const QString File = RawStore().fileName();
        // Read before setPath changes the place. Cutting the fixed tail turns, for example,
        // /tmp/a/Corvane/RPLX2.conf into /tmp/a, the folder that setPath takes.
        Previous = File.left(File.size() - QString("/Corvane/RPLX2.conf").size());
        // mkpath makes RPLX2.conf itself a directory, so no settings file of that name can be
        // written there.
        QDir(Dir.path()).mkpath("Corvane/RPLX2.conf");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Dir.path());
    }
    // The body runs before the members are destroyed, so the store already points back at Previous
    // when Dir deletes its folder.
    ~TUnwritableStore() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Previous);
    }

private:
    QTemporaryDir Dir;
    QString Previous;
};

// One entry typed into a freshly built calculator and its expected outcome. There are three:
// accepted without a box, refused with a box, and refused silently, which is Accepted false with
// an empty Message.
struct TInputCase {
    // Object name of the edit and, with "Exit" added, the name of the slot to run.
    const char* Edit;
    const char* Text;
    bool Accepted;
    QString Message; // empty: no box at all
    QString Keyword;
};

} // namespace

// ---------------------------------------------------------------------------------------------

TEST_F(CalculatorTest, OffLoadDefaultsGiveTheWorkedExample) {
    TfrmOLVcalc Calc;
    EXPECT_EQ(Calc.windowTitle(), "Off-Load Voltage Calculator");
    EXPECT_EQ(Calc.edtRmsV->text(), "10");
    EXPECT_EQ(Calc.edtRmsA->text(), "1");
    EXPECT_EQ(Calc.edtReg->text(), "5");
    EXPECT_FALSE(Calc.btnOK->isEnabled());
    EXPECT_TRUE(Calc.edtVol->isReadOnly());

    // Regulation adds 5 % to 10 V, giving 10 * 1.05 = 10.5, and the impedance is the rise over the
    // current, (10.5 - 10) / 1 = 0.5. One field's slot is enough to compute both, because the
    // other two inputs keep their held values.
    Calc.edtRmsVExit();
    EXPECT_TRUE(Calc.btnOK->isEnabled());
    EXPECT_EQ(Calc.edtVol->text(), "10.5");
    EXPECT_EQ(Calc.edtZsrc->text(), "0.5");
    Calc.btnOK->click();
    EXPECT_EQ(Calc.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(Calc.Voltage(), 10.5);
    EXPECT_DOUBLE_EQ(Calc.Impedance(), 0.5);
}

// The upper limit of regulation is still accepted: 100 V rises by 50 % to 150 V, and 50 V over 2 A
// gives 25. The step to 50.1 then shows that a refusal leaves the last accepted value in place,
// from where ShowParams writes it back to the edit.
TEST_F(CalculatorTest, OffLoadFiftyPercentRegulation) {
    TfrmOLVcalc Calc;
    TBoxAnswerer Answerer;
    Calc.edtRmsV->setText("100");
    Calc.edtRmsVExit();
    Calc.edtRmsA->setText("2");
    Calc.edtRmsAExit();
    Calc.edtReg->setText("50");
    Calc.edtRegExit();
    EXPECT_TRUE(Answerer.Boxes.empty());
    EXPECT_EQ(Calc.edtVol->text(), "150");
    EXPECT_EQ(Calc.edtZsrc->text(), "25");

    Calc.edtReg->setText("50.1");
    Calc.edtRegExit();
    ASSERT_EQ(Answerer.Boxes.size(), 1u);
    EXPECT_EQ(Answerer.Boxes[0].Text, "The value for regulation must be between 0.1 and 50");
    EXPECT_FALSE(Calc.btnOK->isEnabled());
    EXPECT_EQ(Calc.Reg(), 50);
    Calc.ShowParams();
    EXPECT_EQ(Calc.edtReg->text(), "50");
}

// Every row gets a calculator of its own, so it changes one default and nothing carries over to
// the next. Limits are paired with values just beyond them. Zero is refused without a box, while
// -5 gets the range message.
TEST_F(CalculatorTest, OffLoadInputRanges) {
    const QString V = "The value for RMS voltage must be between 0.01 and 10000";
    const QString A = "The value for RMS current must be between 0.001 and 1000";
    const QString R = "The value for regulation must be between 0.1 and 50";
    const QString Bad = "The value %1 is not a valid floating point value";
    // A prefix is applied before the range check: 1m is 0.001 A, exactly the lower limit, 10k is
    // 10000 V, exactly the upper one, and 10.5k is 10500 V, refused as out of range and not as a
    // bad number.
    const TInputCase Cases[] = {
        {"edtRmsV", "0.01", true, {}, {}},
        {"edtRmsV", "10000", true, {}, {}},
        {"edtRmsV", "0.0099", false, V, {}},
        {"edtRmsV", "10000.01", false, V, {}},
        {"edtRmsA", "0.001", true, {}, {}},
        {"edtRmsA", "1000", true, {}, {}},
        {"edtRmsA", "0.00099", false, A, {}},
        {"edtRmsA", "1000.1", false, A, {}},
        {"edtReg", "0.1", true, {}, {}},
        {"edtReg", "50", true, {}, {}},
        {"edtReg", "0.099", false, R, {}},
        {"edtReg", "50.1", false, R, {}},
        {"edtReg", "0", false, {}, {}},
        {"edtRmsV", "-5", false, V, {}},
        // The prefix letters of the dialogs that open the calculator; capital K is none.
        {"edtRmsA", "1m", true, {}, {}},
        {"edtRmsV", "100m", true, {}, {}},
        {"edtRmsV", "10k", true, {}, {}},
        {"edtRmsV", "10.5k", false, V, {}},
        {"edtRmsA", "1K", false, Bad.arg("1K"), {}},
        {"edtRmsV", "1,5", false, Bad.arg("1,5") + " (the decimal separator is \".\")", {}},
    };
    for (const TInputCase& C : Cases) {
        SCOPED_TRACE(std::string(C.Edit) + " " + C.Text);
        TfrmOLVcalc Calc;
        TBoxAnswerer Answerer;
        Calc.edtRmsVExit(); // results valid beforehand, so a refusal shows in the OK button
        ASSERT_TRUE(Calc.btnOK->isEnabled());
        auto* Edit = Calc.findChild<QLineEdit*>(C.Edit);
        Edit->setText(C.Text);
        // The slot is looked up by name at run time; invokeMethod returns false when there is
        // none, so a misspelt name fails here and not as a puzzling result below.
        ASSERT_TRUE(QMetaObject::invokeMethod(&Calc, (QString(C.Edit) + "Exit").toLatin1()));
        EXPECT_EQ(Calc.btnOK->isEnabled(), C.Accepted);
        EXPECT_EQ(Calc.ResultsValid(), C.Accepted);
        if (C.Message.isEmpty()) {
            EXPECT_TRUE(Answerer.Boxes.empty());
        } else {
            ASSERT_EQ(Answerer.Boxes.size(), 1u);
            EXPECT_EQ(Answerer.Boxes[0].Text, C.Message);
            EXPECT_EQ(Answerer.Boxes[0].Icon, QMessageBox::Warning);
            EXPECT_FALSE(Answerer.Boxes[0].HasHelp);
        }
    }
}

// The turns ratio is 333 / 240 = 1.3875, and the primary resistance counts with its square:
// 1.92515625 * 5 + 25 = 34.62578125.
TEST_F(CalculatorTest, SourceImpedanceDefaultsGiveTheWorkedExample) {
    TfrmZSRCcalc Calc;
    EXPECT_EQ(Calc.windowTitle(), "Source Impedance Calculator");
    EXPECT_EQ(Calc.edtVpri->text(), "240");
    EXPECT_EQ(Calc.edtVsec->text(), "333");
    EXPECT_EQ(Calc.edtRpri->text(), "5");
    EXPECT_EQ(Calc.edtRsec->text(), "25");
    EXPECT_EQ(Calc.edtTurnsRatio->text(), "?");
    EXPECT_EQ(Calc.edtZsrc->text(), "?");
    EXPECT_FALSE(Calc.OKBtn->isEnabled());
    EXPECT_FALSE(Calc.windowFlags() & Qt::WindowCloseButtonHint);

    Calc.edtRsecExit();
    EXPECT_EQ(Calc.edtTurnsRatio->text(), "1.3875");
    EXPECT_EQ(Calc.edtZsrc->text(), "34.62578125");
    EXPECT_TRUE(Calc.OKBtn->isEnabled());
    Calc.OKBtn->click();
    EXPECT_EQ(Calc.result(), QDialog::Accepted);
    // The voltage handed back is the secondary voltage as entered, whereas the off-load calculator
    // returns a computed one.
    EXPECT_DOUBLE_EQ(Calc.Voltage(), 333);
    EXPECT_DOUBLE_EQ(Calc.Impedance(), 34.62578125);
    EXPECT_EQ(Calc.edtZsrc->text(), "34.62578125");
}

// The help page depends on the kind of refusal as well as on the field. A resistance out of range
// leads to the resistor page and a voltage out of range to the calculator's own, but text that is
// no number leads to the calculator's own page even in edtRpri.
TEST_F(CalculatorTest, SourceImpedanceInputRanges) {
    const QString Own = "rplx2help/source_impedance_calculator.html";
    const QString Res = "rplx2help/edit_resistor_properties.html";
    const QString P = "The value for primary voltage must be between 0.01 and 10000";
    const QString S = "The value for secondary voltage must be between 0.01 and 10000";
    const QString RP = "The value for primary resistance must be between 0.001 and 100000";
    const QString RS = "The value for secondary resistance must be between 0.001 and 100000";
    const TInputCase Cases[] = {
        {"edtVpri", "0.01", true, {}, {}},
        {"edtVpri", "10000", true, {}, {}},
        {"edtVpri", "0.0099", false, P, Own},
        {"edtVpri", "10000.01", false, P, Own},
        {"edtVsec", "0.01", true, {}, {}},
        {"edtVsec", "10000", true, {}, {}},
        {"edtVsec", "0.0099", false, S, Own},
        {"edtVsec", "10001", false, S, Own},
        {"edtRpri", "0.001", true, {}, {}},
        {"edtRpri", "100000", true, {}, {}},
        {"edtRpri", "0.00099", false, RP, Res},
        {"edtRpri", "100000.1", false, RP, Res},
        {"edtRsec", "0.001", true, {}, {}},
        {"edtRsec", "100000", true, {}, {}},
        {"edtRsec", "0.00099", false, RS, Res},
        {"edtRsec", "100001", false, RS, Res},
        {"edtVpri", "0", false, {}, {}},
        {"edtRsec", "0", false, {}, {}},
        {"edtVsec", "x", false, "The value x is not a valid floating point value", Own},
        {"edtRpri", "", false, "The value  is not a valid floating point value", Own},
    };
    for (const TInputCase& C : Cases) {
        SCOPED_TRACE(std::string(C.Edit) + " " + C.Text);
        TfrmZSRCcalc Calc;
        TBoxAnswerer Answerer;
        Calc.edtVpriExit();
        ASSERT_TRUE(Calc.OKBtn->isEnabled());
        auto* Edit = Calc.findChild<QLineEdit*>(C.Edit);
        Edit->setText(C.Text);
        ASSERT_TRUE(QMetaObject::invokeMethod(&Calc, (QString(C.Edit) + "Exit").toLatin1()));
        EXPECT_EQ(Calc.OKBtn->isEnabled(), C.Accepted);
        if (C.Message.isEmpty()) {
            EXPECT_TRUE(Answerer.Boxes.empty());
        } else {
            ASSERT_EQ(Answerer.Boxes.size(), 1u);
            EXPECT_EQ(Answerer.Boxes[0].Caption, "Error");
            EXPECT_EQ(Answerer.Boxes[0].Text, C.Message);
            EXPECT_EQ(Answerer.Boxes[0].Icon, QMessageBox::Warning);
            EXPECT_EQ(Answerer.Boxes[0].HelpKeyword, C.Keyword);
        }
    }
}

// The steps build on each other in one calculator. With 230 V and 460 V the ratio is 2 and the
// impedance 4 * 5 + 25 = 45; a primary resistance of 10 makes it 4 * 10 + 25 = 65, and a secondary
// one of 5 then 4 * 10 + 5 = 45.
TEST_F(CalculatorTest, AcceptedInputsDriveTheResults) {
    TfrmZSRCcalc Calc;
    const struct {
        const char* Edit;
        const char* Text;
        const char* N;
        const char* Z;
    } Steps[] = {
        {"edtVpri", "230", "1.44782608695652", "35.4810018903592"},
        {"edtVsec", "460", "2", "45"},
        {"edtRpri", "10", "2", "65"},
        {"edtRsec", "5", "2", "45"},
    };
    for (const auto& S : Steps) {
        Calc.findChild<QLineEdit*>(S.Edit)->setText(S.Text);
        QMetaObject::invokeMethod(&Calc, (QString(S.Edit) + "Exit").toLatin1());
        EXPECT_EQ(Calc.edtTurnsRatio->text(), S.N) << S.Edit;
        EXPECT_EQ(Calc.edtZsrc->text(), S.Z) << S.Edit;
    }
}

// Accepted entries stay in the dialog until OK: the first two blocks enter good values and cancel,
// and the store must still be empty. Each block destroys its calculator, so the next one starts
// from the store or the defaults.
TEST_F(CalculatorTest, SettingsAreWrittenOnlyOnOk) {
    {
        TfrmZSRCcalc Calc;
        Calc.edtVsec->setText("333.3333");
        Calc.edtVsecExit();
        Calc.edtRpri->setText("7");
        Calc.edtRpriExit();
        Calc.CancelBtn->click();
        EXPECT_EQ(Calc.result(), QDialog::Rejected);
    }
    {
        TfrmOLVcalc Calc;
        Calc.edtReg->setText("8");
        Calc.edtRegExit();
        Calc.btnCancel->click();
    }
    EXPECT_TRUE(RawStore().allKeys().isEmpty());

    {
        TfrmZSRCcalc Calc;
        EXPECT_EQ(Calc.edtVsec->text(), "333");
        Calc.edtVsec->setText("333.3333");
        Calc.edtVsecExit();
        Calc.edtRpri->setText("7");
        Calc.edtRpriExit();
        Calc.OKBtn->click();
        ASSERT_EQ(Calc.result(), QDialog::Accepted);
        EXPECT_DOUBLE_EQ(Calc.Voltage(), 333.3333);
        EXPECT_EQ(Calc.edtVsec->text(), "333.3333");
    }
    // The store keeps the inputs as entered, not as rounded.
    EXPECT_DOUBLE_EQ(Options->SrcVSec(), 333.3333);
    EXPECT_DOUBLE_EQ(Options->SrcRPri(), 7);
    EXPECT_DOUBLE_EQ(Options->SrcVPri(), 240);
    EXPECT_DOUBLE_EQ(Options->SrcRSec(), 25);
    // Four keys although two inputs were changed: OK writes every input, defaults included. The
    // off-load calculator adds its three in the same way, which makes 7.
    EXPECT_EQ(RawStore().allKeys().size(), 4);
    {
        TfrmOLVcalc Calc;
        Calc.edtRmsA->setText("0.25");
        Calc.edtRmsAExit();
        Calc.btnOK->click();
    }
    EXPECT_DOUBLE_EQ(Options->OLVCRMSA(), 0.25);
    EXPECT_EQ(RawStore().allKeys().size(), 7);

    TfrmZSRCcalc Zsrc;
    EXPECT_EQ(Zsrc.edtVsec->text(), "333.3333");
    EXPECT_EQ(Zsrc.edtRpri->text(), "7");
    TfrmOLVcalc Olv;
    EXPECT_EQ(Olv.edtRmsA->text(), "0.25");
}

// Unwritable is declared first and so destroyed last, which keeps the store blocked while both
// calculators live. A failed save does not undo the acceptance: each dialog still returns its
// result, and it reports one box, not one for each value it could not write.
TEST_F(CalculatorTest, FailedSettingsWriteNamesTheFirstValueAndKeepsTheResult) {
    TUnwritableStore Unwritable;
    TBoxAnswerer Answerer;
    TfrmZSRCcalc Zsrc;
    Zsrc.edtVpriExit();
    Zsrc.OKBtn->click();
    EXPECT_EQ(Zsrc.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(Zsrc.Impedance(), 34.62578125);
    TfrmOLVcalc Olv;
    Olv.edtRmsVExit();
    Olv.btnOK->click();
    EXPECT_EQ(Olv.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(Olv.Voltage(), 10.5);
    ASSERT_EQ(Answerer.Boxes.size(), 2u);
    EXPECT_EQ(Answerer.Boxes[0].Caption, "Error");
    EXPECT_EQ(Answerer.Boxes[0].Text, "Unable to write the setting SrcRPri");
    EXPECT_EQ(Answerer.Boxes[1].Text, "Unable to write the setting OLVCReg");
}

TEST_F(CalculatorTest, RefusedEntryIsReplacedWhenTheCalculatorIsActiveAgain) {
    TfrmZSRCcalc Calc;
    Calc.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Calc));
    TBoxAnswerer Answerer;
    Calc.edtVpri->setFocus();
    Calc.edtVpri->setText("20000");
    QTest::keyClick(Calc.edtVpri, Qt::Key_Tab);
    Settle();
    // The refused text stays visible at first; the swap to the last accepted value waits until the
    // window is activated again.
    EXPECT_EQ(Calc.edtVpri->text(), "20000");
    ASSERT_TRUE(Reactivate(&Calc));
    ASSERT_EQ(Answerer.Boxes.size(), 1u);
    EXPECT_EQ(Answerer.Boxes[0].Text,
              "The value for primary voltage must be between 0.01 and 10000");
    EXPECT_EQ(QApplication::focusWidget(), Calc.edtVpri);
    EXPECT_EQ(Calc.edtVpri->text(), "240");
    // The restored 240 has not been through its Exit slot, so OK stays disabled until a value is
    // accepted.
    EXPECT_FALSE(Calc.OKBtn->isEnabled());

    // 0 is refused without a box; the focus stays.
    Calc.edtVpri->setText("0");
    QTest::keyClick(Calc.edtVpri, Qt::Key_Tab);
    Settle();
    EXPECT_EQ(Answerer.Boxes.size(), 1u);
    EXPECT_EQ(QApplication::focusWidget(), Calc.edtVpri);
    EXPECT_FALSE(Calc.OKBtn->isEnabled());

    // An accepted value lets Tab move on to the next field, and the ratio follows as 333 / 120 =
    // 2.775.
    Calc.edtVpri->setText("120");
    QTest::keyClick(Calc.edtVpri, Qt::Key_Tab);
    Settle();
    EXPECT_EQ(QApplication::focusWidget(), Calc.edtVsec);
    EXPECT_TRUE(Calc.OKBtn->isEnabled());
    EXPECT_EQ(Calc.edtTurnsRatio->text(), "2.775");
    Calc.CancelBtn->click();
}

TEST_F(CalculatorTest, EnterTakesTheValueJustTyped) {
    TfrmZSRCcalc Calc;
    Calc.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Calc));
    TBoxAnswerer Answerer;
    // Leaving a field with its default accepts it and enables OK, which Enter needs in order to
    // press the button.
    Calc.edtRsec->setFocus();
    QTest::keyClick(Calc.edtRsec, Qt::Key_Tab);
    Settle();
    ASSERT_TRUE(Calc.OKBtn->isEnabled());

    Calc.edtVpri->setFocus();
    Calc.edtVpri->setText("480");
    // Enter comes while the edit still has the focus and 480 is not yet accepted. The value has to
    // be taken before the dialog closes, or the result and the store would keep the figures for
    // 240 V.
    QTest::keyClick(Calc.edtVpri, Qt::Key_Return);
    Settle();
    EXPECT_TRUE(Answerer.Boxes.empty());
    EXPECT_EQ(Calc.result(), QDialog::Accepted);
    // The exact figure has 12 significant digits; the value handed back is rounded to 10.
    EXPECT_DOUBLE_EQ(Calc.Impedance(), 27.40644531); // 0.69375^2 * 5 + 25 = 27.4064453125
    EXPECT_DOUBLE_EQ(Options->SrcVPri(), 480);

    // A bad value typed before Enter is refused and the calculator stays open.
    TfrmOLVcalc Olv;
    Olv.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Olv));
    Olv.edtRmsVExit();
    Olv.edtReg->setFocus();
    Olv.edtReg->setText("60");
    QTest::keyClick(Olv.edtReg, Qt::Key_Return);
    Settle();
    ASSERT_EQ(Answerer.Boxes.size(), 1u);
    EXPECT_EQ(Answerer.Boxes[0].Text, "The value for regulation must be between 0.1 and 50");
    EXPECT_TRUE(Olv.isVisible());
    EXPECT_FALSE(Olv.btnOK->isEnabled());
    QTest::keyClick(&Olv, Qt::Key_Escape);
    EXPECT_EQ(Olv.result(), QDialog::Rejected);
    // The first half has already saved the source impedance inputs, so the check asks for an
    // off-load key and not for an empty store.
    EXPECT_FALSE(RawStore().contains("OLVCReg"));
}

TEST_F(CalculatorTest, HelpKeywords) {
    TfrmOLVcalc Olv;
    TfrmZSRCcalc Zsrc;
    Olv.btnHelp->click();
    Zsrc.HelpBtn->click();
    EXPECT_EQ(HelpOpened, (std::vector<QString>{"rplx2help/off_load_voltage_calculator.html",
                                                "rplx2help/source_impedance_calculator.html"}));
    // Help on a field leads to its calculator's page, for edtRsec too, although its range message
    // points to the resistor page.
    EXPECT_EQ(HelpKeywordOf(Olv.edtReg), "rplx2help/off_load_voltage_calculator.html");
    EXPECT_EQ(HelpKeywordOf(Zsrc.edtRsec), "rplx2help/source_impedance_calculator.html");
    EXPECT_EQ(Zsrc.edtVsec->toolTip(), "AC secondary voltage (off load)");
    EXPECT_EQ(Zsrc.edtTurnsRatio->toolTip(), "Turns ratio 1:N");
}

TEST_F(CalculatorTest, LongResultsShowEveryDigit) {
    TBoxAnswerer Answerer;
    TfrmZSRCcalc Calc;
    Calc.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Calc));
    // 333 / 232 and 232 / 333 give the 15-digit texts that used to lose their leading digits.
    for (const char* Primary : {"232", "478.5"}) {
        Calc.edtVpri->setText(Primary);
        Calc.edtVpriExit();
        for (QLineEdit* E : {Calc.edtTurnsRatio, Calc.edtZsrc}) {
            SCOPED_TRACE(E->objectName().toStdString() + " " + E->text().toStdString());
            EXPECT_GE(E->text().size(), 14);
            // With the cursor at the start the leading digits are in view; at the end, a text
            // wider than the edit would be scrolled to its last digits.
            EXPECT_EQ(E->cursorPosition(), 0);
            // The whole text fits inside the frame and the edit's text margins.
            const int Room =
                E->width() - 2 * E->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) - 4;
            EXPECT_LE(E->fontMetrics().horizontalAdvance(E->text()), Room);
        }
    }
    EXPECT_TRUE(Answerer.Boxes.empty());
}

TEST_F(CalculatorTest, GermanLocaleShowsAndReadsCommas) {
    TPropertyForm::SetNumberLocale(QLocale(QLocale::German, QLocale::Germany));
    TBoxAnswerer Answerer;
    TfrmZSRCcalc Calc;
    Calc.edtRpri->setText("5,5");
    // The comma has to be read as a decimal separator; the single box counted further down shows
    // that 5,5 raised none. Going back to 5 restores the worked example, so the texts differ from
    // it only in the separator.
    Calc.edtRpriExit();
    Calc.edtRpri->setText("5");
    Calc.edtRpriExit();
    EXPECT_EQ(Calc.edtTurnsRatio->text(), "1,3875");
    EXPECT_EQ(Calc.edtZsrc->text(), "34,62578125");
    // In German the point groups thousands, so it is refused here and not skipped, which would
    // turn 1.5 into 15.
    Calc.edtRsec->setText("1.5");
    Calc.edtRsecExit();
    ASSERT_EQ(Answerer.Boxes.size(), 1u);
    EXPECT_EQ(Answerer.Boxes[0].Text, "The value 1.5 is not a valid floating point value "
                                      "(the decimal separator is \",\")");
    Calc.edtRsec->setText("25");
    Calc.edtRsecExit();
    Calc.OKBtn->click();
    EXPECT_EQ(Calc.edtZsrc->text(), "34,62578125");
    EXPECT_DOUBLE_EQ(Calc.Impedance(), 34.62578125);
}

// ---------------------------------------------------------------------------------------------

namespace {

// The two calculators behind one face: the inputs in tab order and the value each holds.
struct TCalcCase {
    const char* Name;
    // Returns a calculator made with new, which the caller owns; ShowActive puts it into a
    // unique_ptr.
    std::function<TCalcForm*()> Make;
    // Object names of the edits. The position in this list is also the index Input takes, so both
    // have to keep the same order.
    std::vector<const char*> Inputs;
    std::function<double(TCalcForm*, int)> Input;
};

std::vector<TCalcCase> BothCalculators() {
    return {
        {"off-load voltage",
         [] { return new TfrmOLVcalc; },
         {"edtRmsV", "edtRmsA", "edtReg"},
         [](TCalcForm* C, int I) {
             // The cast is unchecked, so Input may be given only a form from the Make of the same
             // case. An index past the list falls through to the last input.
             auto* O = static_cast<TfrmOLVcalc*>(C);
             return I == 0 ? O->RmsV() : I == 1 ? O->RmsA() : O->Reg();
         }},
        {"source impedance",
         [] { return new TfrmZSRCcalc; },
         {"edtVpri", "edtVsec", "edtRpri", "edtRsec"},
         [](TCalcForm* C, int I) {
             auto* Z = static_cast<TfrmZSRCcalc*>(C);
             return I == 0 ? Z->Vpri() : I == 1 ? Z->Vsec() : I == 2 ? Z->Rpri() : Z->Rsec();
         }},
    };
}

// The edit with the keyboard focus has all its text selected.
void ExpectFocusedAndSelected(QLineEdit* Edit) {
    // A failed ASSERT leaves only this helper, and the calling test goes on. The check for empty
    // text is needed because an empty edit would pass the comparison of selection and text.
    ASSERT_EQ(QApplication::focusWidget(), Edit);
    EXPECT_FALSE(Edit->text().isEmpty());
    EXPECT_EQ(Edit->selectedText(), Edit->text());
}

// The calculator of a case, shown and active as a user meets it.
std::unique_ptr<TCalcForm> ShowActive(const TCalcCase& C) {
    std::unique_ptr<TCalcForm> Calc(C.Make());
    Calc->show();
    // EXPECT, because ASSERT compiles only in functions that return void.
    EXPECT_TRUE(QTest::qWaitForWindowActive(Calc.get()));
    Settle();
    return Calc;
}

// Keys typed into the focused field, then Tab, as a user leaves a field.
void TypeThenTab(const char* Text) {
    // Typed keys go in at the cursor or over the selection; setText would replace the old text in
    // any case and hide a missing selection.
    QTest::keyClicks(QApplication::focusWidget(), Text);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    Settle();
}

} // namespace

TEST_F(CalculatorTest, TypingAtOpeningReplacesTheFirstInput) {
    for (const TCalcCase& C : BothCalculators()) {
        SCOPED_TRACE(C.Name);
        TBoxAnswerer Answerer;
        const std::unique_ptr<TCalcForm> Calc = ShowActive(C);
        auto* First = Calc->findChild<QLineEdit*>(C.Inputs[0]);
        ExpectFocusedAndSelected(First);
        // "12" then Tab is 12, not 12 run into the old value.
        TypeThenTab("12");
        // Without the selection, 12 typed behind the default 10 would make 1012, which is in range
        // and raises no box, so the text and the held value are checked as well.
        EXPECT_EQ(First->text(), "12");
        EXPECT_DOUBLE_EQ(C.Input(Calc.get(), 0), 12);
        EXPECT_TRUE(Answerer.Boxes.empty());
        // The next input, reached by Tab, takes typed keys the same way.
        auto* Second = Calc->findChild<QLineEdit*>(C.Inputs[1]);
        ExpectFocusedAndSelected(Second);
        Calc->reject();
    }
}

TEST_F(CalculatorTest, RefusedEntryGetsTheFocusBackWithItsTextSelected) {
    for (const TCalcCase& C : BothCalculators()) {
        SCOPED_TRACE(C.Name);
        TBoxAnswerer Answerer;
        const std::unique_ptr<TCalcForm> Calc = ShowActive(C);
        auto* First = Calc->findChild<QLineEdit*>(C.Inputs[0]);
        const double Before = C.Input(Calc.get(), 0);
        // Out of every input's range.
        TypeThenTab("200000");
        ASSERT_EQ(Answerer.Boxes.size(), 1u);
        EXPECT_FALSE(Calc->ResultsValid());
        // Once the box has gone, the refused text is in the calculator's focus, selected.
        EXPECT_EQ(Calc->focusWidget(), First);
        EXPECT_EQ(First->text(), "200000");
        EXPECT_EQ(First->selectedText(), "200000");
        // Only the refused edit shows a selection.
        for (size_t I = 1; I < C.Inputs.size(); ++I)
            EXPECT_FALSE(Calc->findChild<QLineEdit*>(C.Inputs[I])->hasSelectedText())
                << C.Inputs[I];
        // Active again, the last accepted value is back, selected.
        ASSERT_TRUE(Reactivate(Calc.get()));
        ExpectFocusedAndSelected(First);
        EXPECT_DOUBLE_EQ(C.Input(Calc.get(), 0), Before);
        // The next keys replace it.
        TypeThenTab("12");
        EXPECT_EQ(First->text(), "12");
        EXPECT_DOUBLE_EQ(C.Input(Calc.get(), 0), 12);
        EXPECT_TRUE(Calc->ResultsValid());
        EXPECT_EQ(Answerer.Boxes.size(), 1u);
        Calc->reject();
    }
}

TEST_F(CalculatorTest, BothCalculatorsHandBackWhatTheirResultsShow) {
    // The significant digits of a number written with 15.
    const auto Digits = [](double X) {
        // Format 'e' with 14 decimals writes 15 significant digits. Dropping the exponent, the
        // point and trailing zeros leaves those that count: 10.5 becomes 1.05000000000000e+01 and
        // then 105, so 3, while 0.600000000000001 gives 15.
        QString S = QString::number(X, 'e', 14);
        S = S.left(S.indexOf('e')).remove('.');
        while (S.endsWith('0'))
            S.chop(1);
        return S.size();
    };
    // Inputs not listed keep their defaults. The small case works out as 1.92515625 * 0.001 +
    // 0.00123 = 0.00315515625, which shows whether small results keep their significant digits.
    const struct {
        const char* Name;
        bool Olv;
        std::vector<std::pair<const char*, const char*>> Inputs;
        const char* Voltage; // the edit whose number OK returns as the voltage
    } Cases[] = {
        // (12.6 - 12) / 1 is 0.600000000000001 in the last digit.
        {"off-load, a residue", true, {{"edtRmsV", "12"}}, "edtVol"},
        {"off-load, 50 %",
         true,
         {{"edtRmsV", "100"}, {"edtRmsA", "2"}, {"edtReg", "50"}},
         "edtVol"},
        {"source impedance, defaults", false, {{"edtVpri", "240"}}, "edtVsec"},
        // A fraction of an ohm once cut to "0.003", a fifth off.
        {"source impedance, small",
         false,
         {{"edtRpri", "0.001"}, {"edtRsec", "0.00123"}},
         "edtVsec"},
        {"source impedance, long voltage", false, {{"edtVsec", "333.3333"}}, "edtVsec"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::unique_ptr<TCalcForm> Calc;
        if (C.Olv)
            Calc = std::make_unique<TfrmOLVcalc>();
        else
            Calc = std::make_unique<TfrmZSRCcalc>();
        TBoxAnswerer Answerer;
        for (const auto& [Edit, Text] : C.Inputs) {
            Calc->findChild<QLineEdit*>(Edit)->setText(Text);
            ASSERT_TRUE(QMetaObject::invokeMethod(Calc.get(), (QString(Edit) + "Exit").toLatin1()));
        }
        const QString ShownV = Calc->findChild<QLineEdit*>(C.Voltage)->text();
        const QString ShownZ = Calc->findChild<QLineEdit*>("edtZsrc")->text();
        Calc->findChild<QPushButton*>(C.Olv ? "btnOK" : "OKBtn")->click();
        ASSERT_EQ(Calc->result(), QDialog::Accepted);
        ASSERT_TRUE(Answerer.Boxes.empty());
        for (const auto& [Value, Shown] :
             {std::pair{Calc->Voltage(), ShownV}, std::pair{Calc->Impedance(), ShownZ}}) {
            SCOPED_TRACE(Shown.toStdString());
            const double X = Shown.toDouble();
            // The number shown, and no residue digits behind it.
            EXPECT_NEAR(Value, X, 1e-9 * X);
            EXPECT_LE(Digits(Value), 10);
        }
    }
}

// The calculators read the prefixes SPICE users type, keyed into the real field.
TEST_F(CalculatorTest, TypedSpicePrefixesAreRead) {
    for (const TCalcCase& C : BothCalculators()) {
        // All three texts come to 12: 12000000 millionths, the two bytes being the UTF-8 micro
        // sign, and 0.000012 million with meg in either case. If the prefix were ignored, 12000000
        // would lie above the limit of 10000 and 0.000012 below 0.01, and a box would appear.
        for (const char* Text : {"12000000\xc2\xb5", "0.000012meg", "0.000012MEG"}) {
            SCOPED_TRACE(std::string(C.Name) + " " + Text);
            TBoxAnswerer Answerer;
            const std::unique_ptr<TCalcForm> Calc = ShowActive(C);
            TypeThenTab(Text);
            EXPECT_DOUBLE_EQ(C.Input(Calc.get(), 0), 12);
            EXPECT_TRUE(Answerer.Boxes.empty());
            Calc->reject();
        }
    }
}
