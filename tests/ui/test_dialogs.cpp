// Element property dialogs: prefix texts, range checks on leaving a field, OK / Cancel / close,
// the stepped load, the rectifier choice and the transformer's calculator buttons.
#include "DialogSupport.h"
#include "VolCalc.h"
#include "ZsrcCalc.h"
#include "dEditElement.h"
#include "uXMLRectList.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBrowser>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

using namespace DialogSupport;

namespace {

// Runs Action on the first modal dialog of type T that comes up.
template <class T> class TWhenModal {
public:
    // The timer runs from construction, so the object has to exist before the call that opens the
    // dialog: a modal call does not return until the dialog closes, and the timer then fires
    // inside the dialog's own event loop. A modal widget of another type is passed over and
    // polling goes on.
    explicit TWhenModal(std::function<void(T*)> AAction) : Action(std::move(AAction)) {
        Timer.setInterval(5);
        QObject::connect(&Timer, &QTimer::timeout, [this] {
            if (auto* D = qobject_cast<T*>(QApplication::activeModalWidget())) {
                // Stopped before Action runs, because Action may start a nested event loop (a
                // click, a wait, a second dialog) in which the timer would otherwise fire again
                // and run it twice.
                Timer.stop();
                Done = true;
                this->Action(D);
            }
        });
        Timer.start();
    }
    // Set just before Action is called. It tells that the dialog came up, not that Action reached
    // its end; a test that needs the latter sets a flag of its own.
    bool Done = false;

private:
    std::function<void(T*)> Action;
    // The timeout lambda holds this object's address. QTimer can be neither copied nor moved,
    // which keeps the whole class in one place while the timer runs.
    QTimer Timer;
};

// A shared name for the support fixture, so the tests below and the rectifier fixture derived from
// it form on one base.
class DialogTest : public TDialogFixture {};

// Picks the start values and the dialog in one go. Rectifiers have no entry, because their dialog
// is built from a library name and entry instead of four numbers.
enum class TKind { Resistor, Capacitor, Inductor, Transformer, CC };

// Values the dialog edits: V[0] = Value1, V[1] = Value2, V[2] = Value3, V[3] = Value4.
struct TElementValues {
    // MakeDialog hands out references to these numbers and OK writes through them, so the struct
    // must outlive the dialog made from it.
    double V[4];
};

// The numbers used lie inside the ranges checked further down, so a field a test leaves alone
// passes on OK. The current sink gets two different currents, 0.1 and 0.2, which opens its dialog
// with the stepped load ticked and the step fields enabled.
TElementValues StartValues(TKind K) {
    switch (K) {
    case TKind::Resistor:
        return {{1000, 0, 0, 0}};
    case TKind::Capacitor:
        return {{4.7e-5, 0, 0, 0.1}};
    case TKind::Inductor:
        return {{10, 0, 0, 100}};
    case TKind::Transformer:
        return {{300, 0, 0, 50}};
    case TKind::CC:
        return {{0.1, 0.2, 0.5, 0}};
    }
    // Reached by no enumerator; it gives four zeros and ends the function with a value after a
    // switch without a default.
    return {};
}

// E is taken by reference on purpose: the test reads the dialog's results back from the same
// struct. A copy would leave the caller's numbers untouched whatever OK does.
std::unique_ptr<TdlgEditElement> MakeDialog(TKind K, TElementValues& E) {
    // The four slots are bound for each kind, including those the kind has no field for, so the
    // array index matches the index into V everywhere.
    const std::array<TValueRef, 4> Refs{TValueRef(E.V[0]), TValueRef(E.V[1]), TValueRef(E.V[2]),
                                        TValueRef(E.V[3])};
    switch (K) {
    case TKind::Resistor:
        return std::make_unique<TdlgEditElement>(nullptr, TElementKind::ekLoadResistor, Refs);
    case TKind::Capacitor:
        return std::make_unique<TdlgEditElement>(nullptr, TElementKind::ekCapacitor, Refs);
    case TKind::Inductor:
        return std::make_unique<TdlgEditElement>(nullptr, TElementKind::ekInductor, Refs);
    case TKind::Transformer:
        return std::make_unique<TdlgEditElement>(nullptr, TElementKind::ekTransformer, Refs);
    case TKind::CC:
        return std::make_unique<TdlgEditElement>(nullptr, TElementKind::ekCurrentSink, Refs);
    }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------

TEST(PropertyFormNumbers, ParseValueReadsPrefixLetters) {
    // The number locale belongs to the class and not to one dialog, so it carries over between
    // tests. Setting it here keeps the result independent of the test order and of the machine's
    // own locale.
    TPropertyForm::SetNumberLocale(QLocale::c());
    // An empty text reads as 0 instead of being refused. Case matters for single letters: "500m"
    // is 0.5, while "2.2M" is 2200000. "meg" is taken in either case, and the micro sign in both
    // of its code points, given here as UTF-8 bytes.
    const struct {
        const char* Text;
        double Value;
    } Cases[] = {
        {"4.7u", 4.7e-6},
        {"2.2M", 2.2e6},
        {"10", 10},
        {"", 0},
        {"47u", 4.7e-5},
        {"1k", 1000},
        {"500m", 0.5},
        {"3.3n", 3.3e-9},
        {"22p", 22e-12},
        {"1f", 1e-15},
        {" 12 ", 12},
        {"1E3", 1000},
        {"-1m", -0.001},
        // The spellings SPICE users bring: the micro sign and "meg"; "M" stays mega.
        {"4.7\xc2\xb5", 4.7e-6},
        {"4.7\xce\xbc", 4.7e-6},
        {"2.2meg", 2.2e6},
        {"1MEG", 1e6},
    };
    for (const auto& C : Cases)
        EXPECT_DOUBLE_EQ(TPropertyForm::ParseValue(C.Text), C.Value) << C.Text;
}

TEST(PropertyFormNumbers, ParseValueRefusesWhatIsNotANumber) {
    TPropertyForm::SetNumberLocale(QLocale::c());
    // The message quotes what is left after the prefix letter is cut off. "k" therefore complains
    // about an empty text, although a field that was empty from the start reads as 0. "1E999"
    // overflows a double and is refused, not turned into infinity.
    const struct {
        const char* Text;
        const char* Message;
    } Cases[] = {
        {"10K", "\"10K\" is an invalid float"}, // capital K is no prefix
        // A group separator; the comma is also the other decimal separator, so the user
        // learns which one is expected.
        {"1,000", "\"1,000\" is an invalid float (the decimal separator is \".\")"},
        {"abc", "\"abc\" is an invalid float"},
        {"4.7xu", "\"4.7x\" is an invalid float"}, // the prefix is gone before conversion
        {"k", "\"\" is an invalid float"},
        {"NaN", "\"NaN\" is an invalid float"},
        {"INF", "\"INF\" is an invalid float"},
        {"1E999", "\"1E999\" is an invalid float"},
    };
    for (const auto& C : Cases) {
        try {
            TPropertyForm::ParseValue(C.Text);
            // Reached if no exception came. ADD_FAILURE does not leave the loop, so the remaining
            // texts are still tried and reported.
            ADD_FAILURE() << C.Text << " was read as a number";
        } catch (const std::runtime_error& E) {
            EXPECT_STREQ(E.what(), C.Message);
        }
    }
}

TEST(PropertyFormNumbers, FormatValuePicksThePrefix) {
    TPropertyForm::SetNumberLocale(QLocale::c());
    // Mega is the largest prefix used, hence 1e9 gives "1000M" and 1e15 a long row of digits
    // before the M. Numbers from 1 up to 1000 go without a prefix, and 1.23456789012345678 comes
    // out rounded to 15 significant digits.
    const struct {
        double Value;
        const char* Text;
    } Cases[] = {
        {1e9, "1000M"},        {4.7e-5, "47u"},
        {0.5, "500m"},         {1000, "1k"},
        {250, "250"},          {0, "0"},
        {2.2e6, "2.2M"},       {1e-15, "1f"},
        {1e15, "1000000000M"}, {0.0047, "4.7m"},
        {33e-12, "33p"},       {1.5e-9, "1.5n"},
        {999.5, "999.5"},      {1.23456789012345678, "1.23456789012346"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(TPropertyForm::FormatValue(C.Value), C.Text) << C.Value;
}

TEST(PropertyFormNumbers, FormatValueRefusesValuesItCannotShow) {
    // 1e-15 is the smallest amount above zero that can be shown, as "1f"; 9.99e-16 is just under
    // it. Zero itself is shown. Negative numbers are refused here although ParseValue reads "-1m",
    // so the two functions do not accept the same set.
    for (double V : {1e-16, 9.99e-16, -1.0, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
        try {
            TPropertyForm::FormatValue(V);
            ADD_FAILURE() << V << " was formatted";
        } catch (const std::runtime_error& E) {
            EXPECT_STREQ(E.what(), "Value out of range in TPropertyForm::FormatValue()");
        }
    }
}

// A dialog shows a value and writes back what it reads from the text, so pressing OK on an
// untouched field must not shift the number. For example 9.9e-10 becomes "990p" and has to come
// back as 9.9e-10, the lowest capacitor value taken.
TEST(PropertyFormNumbers, FormattedValuesReadBackTheSame) {
    TPropertyForm::SetNumberLocale(QLocale::c());
    for (double V : {4.7e-5, 0.001, 1e9, 9.9e-10, 123.456, 0.33, 47e-12, 2.5e6})
        EXPECT_DOUBLE_EQ(TPropertyForm::ParseValue(TPropertyForm::FormatValue(V)), V) << V;
}

TEST(PropertyFormNumbers, GermanLocaleUsesCommaAndRefusesThePoint) {
    TPropertyForm::SetNumberLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_DOUBLE_EQ(TPropertyForm::ParseValue("4,7u"), 4.7e-6);
    EXPECT_DOUBLE_EQ(TPropertyForm::ParseValue("2,2M"), 2.2e6);
    EXPECT_EQ(TPropertyForm::FormatValue(0.0047), "4,7m");
    EXPECT_EQ(TPropertyForm::FormatNumber(1.3875), "1,3875");
    // FormatNumber uses no prefix and turns to an exponent for very small numbers, where
    // FormatValue throws for the same 1e-16.
    EXPECT_EQ(TPropertyForm::FormatNumber(1e-16), "1E-16");
    // In German the point groups thousands. "1.000" is refused instead of being read as 1000 or as
    // 1, since a wrong guess would be off by a factor of a thousand.
    for (const char* Text : {"4.7u", "1.000", "1.5"}) {
        try {
            TPropertyForm::ParseValue(Text);
            ADD_FAILURE() << Text << " was read as a number";
        } catch (const std::runtime_error& E) {
            QString Rest = Text;
            // The prefix is gone before the conversion fails, so for "4.7u" the expected message
            // quotes "4.7".
            if (Rest.endsWith('u')) Rest.chop(1);
            EXPECT_EQ(QString(E.what()),
                      "\"" + Rest + "\" is an invalid float (the decimal separator is \",\")");
        }
    }
    TElementValues E{{4.7e-6, 0, 0, 0.25}};
    // A capacitor has two fields, tied to slots 0 and 3; the slots between are left as empty
    // references.
    TdlgEditElement Dlg(nullptr, TElementKind::ekCapacitor,
                        {TValueRef(E.V[0]), {}, {}, TValueRef(E.V[3])});
    EXPECT_EQ(Dlg.Edit("edtValue")->text(), "4,7u");
    EXPECT_EQ(Dlg.Edit("edtRes")->text(), "250m");
    // The locale lasts longer than this test, so the point is put back for tests that expect it
    // without setting it themselves.
    TPropertyForm::SetNumberLocale(QLocale::c());
}

// ---------------------------------------------------------------------------------------------

TEST_F(DialogTest, CaptionsKeywordsAndStatusLines) {
    const struct {
        TKind Kind;
        const char* Caption;
        const char* Keyword;
        const char* Status;
        // Texts that must be found among the dialog's labels. Further labels do no harm, and
        // neither does another order.
        std::vector<const char*> Labels;
    } Cases[] = {
        {TKind::Resistor,
         "Edit resistor properties",
         "rplx2help/edit_resistor_properties.html",
         "Suffix: M=Mega, k=kilo, m=milli",
         {"Value", "ohms"}},
        {TKind::Capacitor,
         "Edit capacitor properties",
         "rplx2help/edit_capacitor_properties.html",
         "Suffix: m=milli, u=micro, n=nano, p=pico",
         {"Value", "Farads", "Resistance", "Ohms"}},
        {TKind::Inductor,
         "Edit inductor properties",
         "rplx2help/edit_inductor_properties.html",
         "Suffix: k=kilo, m=milli, u=micro",
         {"Value", "Henries", "Resistance", "Ohms"}},
        {TKind::Transformer,
         "Edit transformer properties",
         "rplx2help/edit_transformer_properties.html",
         "Suffix: M=Mega, k=kilo, m=milli",
         {"Value", "RMS V", "Source res", "Ohms"}},
        {TKind::CC,
         "Edit constant current sink",
         "rplx2help/edit_current_properties.html",
         "Suffix: k=kilo, m=milli, u=micro",
         {"Value 1", "amps", "Value 2", "After...", "seconds"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Caption);
        TElementValues E = StartValues(C.Kind);
        auto Dlg = MakeDialog(C.Kind, E);
        EXPECT_EQ(Dlg->windowTitle(), C.Caption);
        // With no close button and no context help button in the title bar, the user leaves
        // through the dialog's own buttons or keys.
        EXPECT_FALSE(Dlg->windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(Dlg->windowFlags() & Qt::WindowContextHelpButtonHint);
        auto* Status = Dlg->findChild<QLabel*>("labStatus");
        ASSERT_NE(Status, nullptr);
        EXPECT_EQ(Status->text(), C.Status);
        QStringList Texts;
        // Gathers the texts of the labels at any depth below the dialog, so the check does not
        // depend on how the layout is nested.
        for (QLabel* L : Dlg->findChildren<QLabel*>())
            Texts << L->text();
        for (const char* L : C.Labels)
            EXPECT_TRUE(Texts.contains(L)) << L;
        EXPECT_EQ(HelpKeywordOf(Dlg.get()), C.Keyword);

        Dlg->show();
        // F1 goes through the window, which has to be active before the key is sent.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Dlg.get()));
        // Emptied for each kind, so the comparison below sees the two requests of this dialog
        // alone: one from the button, one from F1.
        HelpOpened.clear();
        QTest::mouseClick(Dlg->findChild<QPushButton*>("btnHelp"), Qt::LeftButton);
        QTest::keyClick(Dlg.get(), Qt::Key_F1);
        EXPECT_EQ(HelpOpened, (std::vector<QString>{C.Keyword, C.Keyword}));
        EXPECT_TRUE(Dlg->isVisible()) << "help leaves the dialog open";
        Dlg->findChild<QPushButton*>("btnCancel")->click();
    }
}

TEST_F(DialogTest, RangeEndsOfEveryField) {
    const QString Res9 = "Resistor value must be in the range 0.001 to 1E9 ohms";
    const QString KRes = "rplx2help/edit_resistor_properties.html";
    const QString Cur = "Current value must greater than 0.0 and less than 1000.0 amps";
    const QString KCur = "rplx2help/edit_current_properties.html";
    // Each field: the lowest and the highest text taken with the values they give, then a text
    // just below and one just above the range, both refused.
    const struct {
        TKind Kind;
        const char* Edit;
        // Index into TElementValues::V of the number this field writes. Capacitor, inductor and
        // transformer resistances use slot 3, not slot 1.
        int Ref;
        const char* Lowest;
        double LowestValue;
        const char* Highest;
        double HighestValue;
        const char* Below;
        const char* Above;
        QString Message;
        QString Keyword;
    } Fields[] = {
        {TKind::Resistor, "edtValue", 0, "1m", 0.001, "1E9", 1e9, "0.9m", "1000.001M", Res9, KRes},
        {TKind::Capacitor, "edtValue", 0, "990p", 9.9e-10, "1", 1, "989p", "1.001",
         "Capacitor value must be in the range 0.001uF to 1,000,000uF",
         "rplx2help/edit_capacitor_properties.html"},
        {TKind::Capacitor, "edtRes", 3, "1m", 0.001, "1000M", 1e9, "0.9m", "1001M", Res9, KRes},
        {TKind::Inductor, "edtValue", 0, "1m", 0.001, "250", 250, "999u", "250.001",
         "Inductor value must be in the range 1mH to 250H",
         "rplx2help/edit_inductor_properties.html"},
        {TKind::Inductor, "edtRes", 3, "1m", 0.001, "10k", 10000, "0.9m", "10.001k",
         "Resistor value must be in the range 0.001 to 10k ohms", KRes},
        {TKind::Transformer, "edtValue", 0, "2", 2, "50k", 50000, "1.999", "50.001k",
         "Transformer voltage must be in the range 2V to 50kV",
         "rplx2help/edit_transformer_properties.html"},
        {TKind::Transformer, "edtRes", 3, "1m", 0.001, "100k", 100000, "0.9m", "100.001k",
         "Source resistance value must be in the range 0.001 to 100k ohms", KRes},
        {TKind::CC, "edtValue1", 0, "1f", 1e-15, "1000", 1000, "0", "1000.001", Cur, KCur},
        {TKind::CC, "edtValue2", 1, "1f", 1e-15, "1k", 1000, "0", "1.000001k", Cur, KCur},
        {TKind::CC, "edtValueT", 2, "0", 0, "1000", 1000, "-1f", "1000.001",
         "Time value must be in the range 0.0 to 1000.0 seconds", KCur},
    };
    for (const auto& F : Fields) {
        // One row becomes four runs: two that must be taken and two that must be refused. NaN can
        // mark a refusal because ParseValue never yields it; the text "NaN" is itself an error.
        const struct {
            const char* Text;
            double Value; // NaN: refused
        } Cases[] = {
            {F.Lowest, F.LowestValue}, {F.Highest, F.HighestValue}, {F.Below, NAN}, {F.Above, NAN}};
        for (const auto& C : Cases) {
            SCOPED_TRACE(std::string(F.Edit) + " " + C.Text);
            // Fresh numbers and a fresh dialog for each text, so an accepted value cannot leak
            // into the next run. Before keeps the start values for the check that nothing was
            // written.
            TElementValues E = StartValues(F.Kind);
            const TElementValues Before = E;
            auto Dlg = MakeDialog(F.Kind, E);
            auto* Edit = Dlg->findChild<QLineEdit*>(F.Edit);
            ASSERT_NE(Edit, nullptr);
            Edit->setText(C.Text);
            // Created ahead of the first check: it records the message boxes and answers them, so
            // a modal box does not hold up the test.
            TBoxAnswerer Answerer;
            ASSERT_TRUE(Dlg->LeaveField(F.Edit));
            // NaN compares unequal even to itself, so the mark has to be read with isnan.
            const bool Accepted = !std::isnan(C.Value);
            if (Accepted) {
                EXPECT_TRUE(Answerer.Boxes.empty());
                // Called directly on a dialog that was not shown. The handler checks the fields,
                // writes the numbers and sets the result, so no window is needed for this test.
                Dlg->btnOKClick();
                EXPECT_TRUE(Answerer.Boxes.empty());
                EXPECT_EQ(Dlg->result(), QDialog::Accepted);
                EXPECT_DOUBLE_EQ(E.V[F.Ref], C.Value);
            } else {
                ASSERT_EQ(Answerer.Boxes.size(), 1u);
                const TShownBox& B = Answerer.Boxes[0];
                EXPECT_EQ(B.Caption, "Error");
                EXPECT_EQ(B.Text, F.Message);
                EXPECT_EQ(B.Icon, QMessageBox::Critical);
                // The help page follows the field and not the dialog: a bad resistance in the
                // capacitor dialog points to the resistor page.
                EXPECT_EQ(B.HelpKeyword, F.Keyword);
                // OK checks again and keeps the dialog open; nothing is written.
                Dlg->btnOKClick();
                // The count runs on from the leave check. The second box shows that OK tests the
                // text anew instead of relying on the earlier refusal.
                ASSERT_EQ(Answerer.Boxes.size(), 2u);
                EXPECT_EQ(Answerer.Boxes[1].Text, F.Message);
                EXPECT_NE(Dlg->result(), QDialog::Accepted);
                for (int I = 0; I < 4; ++I)
                    EXPECT_EQ(E.V[I], Before.V[I]);
            }
        }
    }
}

// The lowest value taken is 9.9e-10, slightly under the nanofarad the message names. "0.99n" sits
// right on it and passes, "0.9n" is 9e-10 and fails, while "1n" and "1000p" are the same amount
// written in two ways.
TEST_F(DialogTest, CapacitorOfOneNanofaradPassesAndLessIsRefused) {
    const struct {
        const char* Text;
        bool Accepted;
    } Cases[] = {{"1n", true}, {"0.9n", false}, {"1000p", true}, {"0.99n", true}};
    for (const auto& C : Cases) {
        TElementValues E = StartValues(TKind::Capacitor);
        TdlgEditElement Dlg(nullptr, TElementKind::ekCapacitor,
                            {TValueRef(E.V[0]), {}, {}, TValueRef(E.V[3])});
        Dlg.Edit("edtValue")->setText(C.Text);
        TBoxAnswerer Answerer;
        Dlg.btnOKClick();
        EXPECT_EQ(Dlg.result() == QDialog::Accepted, C.Accepted) << C.Text;
        EXPECT_EQ(Answerer.Boxes.empty(), C.Accepted) << C.Text;
    }
}

// The inner block destroys the first dialog before the second is built. The "47u" shown at the end
// can therefore come from nowhere but the variable C. Esr is shown, left alone and written back,
// and must still be 0.5.
TEST_F(DialogTest, CapacitorRoundTripOf47u) {
    double C = 1e-6, Esr = 0.5;
    {
        TdlgEditElement Dlg(nullptr, TElementKind::ekCapacitor,
                            {TValueRef(C), {}, {}, TValueRef(Esr)});
        EXPECT_EQ(Dlg.Edit("edtValue")->text(), "1u");
        EXPECT_EQ(Dlg.Edit("edtRes")->text(), "500m");
        Dlg.Edit("edtValue")->setText("47u");
        Dlg.btnOKClick();
        ASSERT_EQ(Dlg.result(), QDialog::Accepted);
    }
    EXPECT_DOUBLE_EQ(C, 4.7e-5);
    EXPECT_DOUBLE_EQ(Esr, 0.5);
    TdlgEditElement Again(nullptr, TElementKind::ekCapacitor,
                          {TValueRef(C), {}, {}, TValueRef(Esr)});
    EXPECT_EQ(Again.Edit("edtValue")->text(), "47u");
}

TEST_F(DialogTest, ValueThatCannotBeShownFailsTheDialog) {
    double C = 1e-16, Esr = 0.5;
    try {
        TdlgEditElement Dlg(nullptr, TElementKind::ekCapacitor,
                            {TValueRef(C), {}, {}, TValueRef(Esr)});
        // The constructor fills the edits and with them formats the value, so the exception comes
        // from the declaration above and this line is skipped.
        ADD_FAILURE() << "the dialog opened";
    } catch (const std::runtime_error& E) {
        EXPECT_STREQ(E.what(), "Value out of range in TPropertyForm::FormatValue()");
    }
}

TEST_F(DialogTest, BadValueKeepsTheDialogOpenUntilFixed) {
    double R = 1000, Unused = 0;
    TdlgEditElement Dlg(nullptr, TElementKind::ekLoadResistor,
                        {TValueRef(R), {}, {}, TValueRef(Unused)});
    Dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Dlg));
    TBoxAnswerer Answerer;

    Dlg.Edit("edtValue")->setFocus();
    // Capital K is no prefix, so this fails as a number before a range comes into question. The
    // small k further down makes it 10000.
    Dlg.Edit("edtValue")->setText("10K");
    // A real click moves the focus from the edit to the button, which by itself would start the
    // leave check on top of the one OK makes. A single box shows that the two do not add up.
    QTest::mouseClick(Dlg.findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    Settle();
    ASSERT_EQ(Answerer.Boxes.size(), 1u) << "the check runs once, not again on leaving";
    EXPECT_EQ(Answerer.Boxes[0].Text, "\"10K\" is an invalid float");
    EXPECT_TRUE(Dlg.isVisible());
    EXPECT_FALSE(Dlg.FieldValid(0));
    EXPECT_EQ(R, 1000);

    // The window's close request is refused as well while the value is bad.
    ASSERT_TRUE(Reactivate(&Dlg));
    Dlg.close();
    Settle();
    EXPECT_TRUE(Dlg.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), Dlg.Edit("edtValue"));

    Dlg.Edit("edtValue")->setText("10k");
    QTest::keyClick(Dlg.Edit("edtValue"), Qt::Key_Return);
    Settle();
    // Still the one box from "10K": neither the refused close nor the corrected value has added
    // another.
    EXPECT_EQ(Answerer.Boxes.size(), 1u);
    EXPECT_FALSE(Dlg.isVisible());
    EXPECT_EQ(Dlg.result(), QDialog::Accepted);
    EXPECT_EQ(R, 10000);
}

TEST_F(DialogTest, LeavingABadFieldShowsOneBoxAndReturnsTheFocus) {
    double V = 300, R = 50;
    TdlgEditElement Dlg(nullptr, TElementKind::ekTransformer, {TValueRef(V), {}, {}, TValueRef(R)});
    Dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Dlg));
    TBoxAnswerer Answerer;

    Dlg.Edit("edtValue")->setFocus();
    // Selecting first makes the typed "1" replace "300" instead of being added to it. One volt is
    // below the lower limit of 2.
    Dlg.Edit("edtValue")->selectAll();
    QTest::keyClicks(Dlg.Edit("edtValue"), "1");
    QTest::keyClick(Dlg.Edit("edtValue"), Qt::Key_Tab);
    // The box was modal and had the activation. Only with the dialog active again does focusWidget
    // tell where the refused Tab left the focus.
    ASSERT_TRUE(Reactivate(&Dlg));
    ASSERT_EQ(Answerer.Boxes.size(), 1u);
    EXPECT_EQ(Answerer.Boxes[0].Text, "Transformer voltage must be in the range 2V to 50kV");
    EXPECT_EQ(QApplication::focusWidget(), Dlg.Edit("edtValue"));
    EXPECT_FALSE(Dlg.FieldValid(0));

    // A valid value lets the focus move on; the field counts as valid again.
    Dlg.Edit("edtValue")->setText("250");
    QTest::keyClick(Dlg.Edit("edtValue"), Qt::Key_Tab);
    Settle();
    EXPECT_EQ(Answerer.Boxes.size(), 1u);
    EXPECT_TRUE(Dlg.FieldValid(0));
    EXPECT_EQ(QApplication::focusWidget(),
              Dlg.Edit("edtRes")); // the next field, not a calculator button

    // Cancel throws the typed values away without a check.
    Dlg.Edit("edtRes")->setFocus();
    // The focus leaves an edit with an unreadable text when Cancel is clicked. That must not start
    // the leave check, or the user would have to mend a value about to be thrown away.
    Dlg.Edit("edtRes")->setText("bad");
    QTest::mouseClick(Dlg.findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    Settle();
    EXPECT_EQ(Answerer.Boxes.size(), 1u);
    EXPECT_FALSE(Dlg.isVisible());
    EXPECT_TRUE(Dlg.Cancelled());
    // "250" had passed its leave check, yet V keeps 300: leaving a field validates the text, and
    // writing waits for OK.
    EXPECT_EQ(V, 300);
    EXPECT_EQ(R, 50);
}

TEST_F(DialogTest, CancelAndEscapeWriteNothing) {
    // The two ways out must end alike, with the result Rejected and the cancelled state set.
    for (bool UseEscape : {false, true}) {
        TElementValues E = StartValues(TKind::Inductor);
        TdlgEditElement Dlg(nullptr, TElementKind::ekInductor,
                            {TValueRef(E.V[0]), {}, {}, TValueRef(E.V[3])});
        Dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Dlg));
        TBoxAnswerer Answerer;
        Dlg.Edit("edtValue")->setText("20");
        Dlg.Edit("edtRes")->setText("5");
        // Both texts are in range (20 H and 5 ohms), so the leave checks pass. What follows shows
        // that even checked values do not reach the element without OK.
        Dlg.LeaveField("edtValue");
        Dlg.LeaveField("edtRes");
        if (UseEscape)
            QTest::keyClick(&Dlg, Qt::Key_Escape);
        else
            Dlg.findChild<QPushButton*>("btnCancel")->click();
        EXPECT_EQ(Dlg.result(), QDialog::Rejected);
        EXPECT_FALSE(Dlg.isVisible());
        EXPECT_TRUE(Dlg.Cancelled());
        EXPECT_EQ(E.V[0], 10);
        EXPECT_EQ(E.V[3], 100);
    }
}

TEST_F(DialogTest, OkChecksEveryFieldInOrder) {
    double C = 1e-6, Esr = 0.5;
    TdlgEditElement Dlg(nullptr, TElementKind::ekCapacitor, {TValueRef(C), {}, {}, TValueRef(Esr)});
    // "2" is read as 2 farads, above the limit of 1, and "x" is no number. One text fails on range
    // and the other on conversion, so the two boxes can be told apart.
    Dlg.Edit("edtValue")->setText("2");
    Dlg.Edit("edtRes")->setText("x");
    TBoxAnswerer Answerer;
    Dlg.btnOKClick();
    // A failure in the first field does not end the round: the second is checked too, and the
    // boxes come in field order.
    ASSERT_EQ(Answerer.Boxes.size(), 2u);
    EXPECT_EQ(Answerer.Boxes[0].Text,
              "Capacitor value must be in the range 0.001uF to 1,000,000uF");
    EXPECT_EQ(Answerer.Boxes[1].Text, "\"x\" is an invalid float");
    EXPECT_NE(Dlg.result(), QDialog::Accepted);
    EXPECT_EQ(C, 1e-6);
    EXPECT_EQ(Esr, 0.5);
    // Fixing only one of them still writes nothing.
    Dlg.Edit("edtValue")->setText("2u");
    Dlg.btnOKClick();
    // Two boxes from the first try and one for "x" now. "2u" is valid by itself but stays
    // unwritten, because the values are stored together or not at all.
    EXPECT_EQ(Answerer.Boxes.size(), 3u);
    EXPECT_EQ(C, 1e-6);
}

TEST_F(DialogTest, TabFollowsReadingOrder) {
    // The currents differ, so the dialog opens with the stepped load ticked. With equal currents
    // edtValue2 and edtValueT would be disabled, and Tab passes over disabled widgets.
    double I1 = 0.1, I2 = 0.2, T = 0.5, V4 = 0;
    TdlgEditElement Dlg(nullptr, TElementKind::ekCurrentSink,
                        {TValueRef(I1), TValueRef(I2), TValueRef(T), TValueRef(V4)});
    Dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Dlg));
    TBoxAnswerer Answerer;
    Dlg.Edit("edtValue1")->setFocus();
    QStringList Order{QApplication::focusWidget()->objectName()};
    // Six steps after the starting field give the seven names expected. The tick box stands
    // between the two currents because it decides whether the second one can be edited.
    for (int I = 0; I < 6; ++I) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        Settle();
        Order << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(Order, QStringList({"edtValue1", "cbSteppedLoad", "edtValue2", "edtValueT", "btnOK",
                                  "btnCancel", "btnHelp"}));
}

TEST_F(DialogTest, TypedValueAndEnterReachTheElementInEveryDialog) {
    // What the user types right after the dialog opens, and the value it gives.
    const struct {
        TKind Kind;
        const char* Typed;
        double Expected;
    } Cases[] = {
        {TKind::Resistor, "2k2", 0}, // refused below; the rest are accepted
        {TKind::Resistor, "2.2k", 2200}, {TKind::Capacitor, "47u", 4.7e-5},
        {TKind::Inductor, "5", 5},       {TKind::Transformer, "250", 250},
        {TKind::CC, "20m", 0.02},
    };
    for (const auto& C : Cases) {
        TElementValues E = StartValues(C.Kind);
        const double Before = E.V[0];
        auto Dlg = MakeDialog(C.Kind, E);
        TBoxAnswerer Answerer;
        Dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Dlg.get()));
        // The focus is left where the opening dialog put it. Setting it here would hide a dialog
        // that opens with the keyboard on a button.
        auto* First = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(First, nullptr) << C.Typed;
        // The whole text has to be selected at opening, so that typing replaces it. Otherwise
        // "2.2k" typed into "1k" would give a mixture of both.
        EXPECT_EQ(First->selectedText(), First->text()) << C.Typed;
        QTest::keyClicks(First, C.Typed);
        QTest::keyClick(First, Qt::Key_Return);
        Settle();
        // Zero can serve as the mark for a refusal, because none of the accepted texts gives 0.
        if (C.Expected == 0) {
            // The usual range check: a box, the dialog stays and nothing is written.
            EXPECT_EQ(Answerer.Boxes.size(), 1u);
            EXPECT_TRUE(Dlg->isVisible());
            EXPECT_EQ(E.V[0], Before);
            continue;
        }
        EXPECT_TRUE(Answerer.Boxes.empty()) << C.Typed;
        EXPECT_EQ(Dlg->result(), QDialog::Accepted) << C.Typed;
        EXPECT_DOUBLE_EQ(E.V[0], C.Expected) << C.Typed;
    }
}

TEST_F(DialogTest, TransformerSaysAFullWaveVoltageIsPerHalfWinding) {
    double V = 300, R = 50;
    TdlgEditElement Dlg(nullptr, TElementKind::ekTransformer, {TValueRef(V), {}, {}, TValueRef(R)});
    Dlg.show();
    // The sizes compared below come from the layout, which has settled once the window is on the
    // screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dlg));
    ASSERT_NE(Dlg.labNote, nullptr);
    EXPECT_TRUE(Dlg.labNote->text().contains("full-wave"));
    EXPECT_TRUE(Dlg.labNote->text().contains("each half of the winding"));
    // The note is shown whole.
    EXPECT_TRUE(Dlg.labNote->isVisible());
    // A wrapped label needs more height the narrower it gets. The height it asks for at its
    // present width must fit into the height it has, or the last line would be cut off.
    EXPECT_LE(Dlg.labNote->heightForWidth(Dlg.labNote->width()), Dlg.labNote->height());
}

TEST_F(DialogTest, TransformerTabSkipsTheCalculatorButtonsBetweenItsFields) {
    double V = 300, R = 50;
    TdlgEditElement Dlg(nullptr, TElementKind::ekTransformer, {TValueRef(V), {}, {}, TValueRef(R)});
    Dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Dlg));
    TBoxAnswerer Answerer;
    // Starts with the widget that has the focus at opening, so the list also tests that this is
    // edtValue.
    QStringList Order{QApplication::focusWidget()->objectName()};
    for (int I = 0; I < 5; ++I) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        Settle();
        Order << QApplication::focusWidget()->objectName();
    }
    // The calculator buttons come after both fields. A user who types the voltage and presses Tab
    // lands in the resistance instead of opening a calculator with the next key press.
    EXPECT_EQ(Order,
              QStringList({"edtValue", "edtRes", "btnCalcV", "btnCalc", "btnOK", "btnCancel"}));
    EXPECT_TRUE(Answerer.Boxes.empty());
}

// ---------------------------------------------------------------------------------------------

namespace {
// True if the six step widgets exist and share the expected state. A half-switched dialog gives
// false for either value of Expected, so callers test for true both ways and pass the state they
// want.
bool StepControlsEnabled(TdlgEditElement& Dlg, bool Expected) {
    const QList<QWidget*> Controls{Dlg.Edit("edtValue2"),
                                   Dlg.Edit("edtValueT"),
                                   Dlg.findChild<QLabel*>("labValue2"),
                                   Dlg.findChild<QLabel*>("labValue2Unit"),
                                   Dlg.findChild<QLabel*>("labValueT"),
                                   Dlg.findChild<QLabel*>("labValueTUnit")};
    for (QWidget* W : Controls)
        if (!W || W->isEnabled() != Expected) return false;
    // The loop has already returned if one of these labels is missing, so they can be used without
    // a check. Their texts stay the same in both states.
    return Dlg.findChild<QLabel*>("labValueT")->text() == "After..." &&
           Dlg.findChild<QLabel*>("labValueTUnit")->text() == "seconds";
}
} // namespace

TEST_F(DialogTest, SteppedLoadFollowsTheCurrents) {
    // The tick follows from the two currents being different, not from the second being larger:
    // stepping down from 0.3 to 0.05 counts as well. Nothing else stored in the element says
    // whether the load is stepped.
    const struct {
        double I1, I2;
        bool Ticked;
    } Cases[] = {{0.1, 0.1, false}, {0.1, 0.2, true}, {0.3, 0.05, true}};
    for (const auto& C : Cases) {
        double I1 = C.I1, I2 = C.I2, T = 0.5, V4 = 0;
        TdlgEditElement Dlg(nullptr, TElementKind::ekCurrentSink,
                            {TValueRef(I1), TValueRef(I2), TValueRef(T), TValueRef(V4)});
        EXPECT_EQ(Dlg.cbSteppedLoad->isChecked(), C.Ticked) << C.I1 << " " << C.I2;
        EXPECT_TRUE(StepControlsEnabled(Dlg, C.Ticked));
        EXPECT_TRUE(Dlg.Edit("edtValue1")->isEnabled());
    }
}

TEST_F(DialogTest, ClearingSteppedLoadCopiesCurrentAndZeroesTime) {
    double I1 = 0.1, I2 = 0.2, T = 0.5, V4 = 0;
    TdlgEditElement Dlg(nullptr, TElementKind::ekCurrentSink,
                        {TValueRef(I1), TValueRef(I2), TValueRef(T), TValueRef(V4)});
    Dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Dlg));
    TBoxAnswerer Answerer;
    EXPECT_EQ(Dlg.Edit("edtValue2")->text(), "200m");
    EXPECT_EQ(Dlg.Edit("edtValueT")->text(), "500m");

    // Aims near the left edge, at the box itself. The default target is the centre of the widget,
    // which can lie beyond the end of the caption when the layout stretches it.
    const QPoint Box(8, Dlg.cbSteppedLoad->height() / 2);
    QTest::mouseClick(Dlg.cbSteppedLoad, Qt::LeftButton, {}, Box);
    Settle();
    EXPECT_FALSE(Dlg.cbSteppedLoad->isChecked());
    EXPECT_TRUE(StepControlsEnabled(Dlg, false));
    // Current 2 takes over the 0.1 of current 1 and the time drops to 0. Equal currents are what
    // makes the dialog open unticked the next time.
    EXPECT_EQ(Dlg.Edit("edtValue2")->text(), "100m");
    EXPECT_EQ(Dlg.Edit("edtValueT")->text(), "0");

    // While clear, a new current 1 is copied on leaving its edit.
    Dlg.Edit("edtValue1")->setText("250m");
    Dlg.LeaveField("edtValue1");
    EXPECT_EQ(Dlg.Edit("edtValue2")->text(), "250m");
    // A refused current 1 is not copied.
    Dlg.Edit("edtValue1")->setText("2k");
    Dlg.LeaveField("edtValue1");
    EXPECT_EQ(Answerer.Boxes.size(), 1u);
    EXPECT_EQ(Dlg.Edit("edtValue2")->text(), "250m");
    ASSERT_TRUE(Reactivate(&Dlg));

    Dlg.Edit("edtValue1")->setText("250m");
    Dlg.btnOKClick();
    ASSERT_EQ(Dlg.result(), QDialog::Accepted);
    // The disabled step fields are written too. I2 goes from 0.2 to the copied 0.25 and T from 0.5
    // to 0, so the old step does not survive in the element.
    EXPECT_DOUBLE_EQ(I1, 0.25);
    EXPECT_DOUBLE_EQ(I2, 0.25);
    EXPECT_EQ(T, 0);

    // Ticking again enables the step fields and keeps their texts.
    double J1 = 0.1, J2 = 0.1, U = 0, W4 = 0;
    TdlgEditElement Again(nullptr, TElementKind::ekCurrentSink,
                          {TValueRef(J1), TValueRef(J2), TValueRef(U), TValueRef(W4)});
    Again.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Again));
    QTest::mouseClick(Again.cbSteppedLoad, Qt::LeftButton, {}, Box);
    EXPECT_TRUE(StepControlsEnabled(Again, true));
    Again.Edit("edtValue2")->setText("300m");
    Again.Edit("edtValueT")->setText("2");
    Again.btnOKClick();
    ASSERT_EQ(Again.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(J1, 0.1);
    EXPECT_DOUBLE_EQ(J2, 0.3);
    EXPECT_DOUBLE_EQ(U, 2);
}

// ---------------------------------------------------------------------------------------------

class RectifierDialogTest : public DialogTest {
protected:
    // The base comes first, so the list is filled in a fixture that is ready. The two types are
    // mixed in the list, which lets the tests see that filtering keeps the list order. 1000.5 and
    // 31.25 have fractions that show the decimal separator.
    void SetUp() override {
        DialogTest::SetUp();
        Add("1N4007", "SS", 1000, 30, 1);
        Add("5U4", "VT", 1550, 4.6, 1);
        Add("UF4007", "SS", 1000.5, 31.25, 2);
        Add("GZ34", "VT", 1500, 3.7, 0.75);
        Add("BY255", "SS", 1300, 60, 3);
    }
    // XMLRectList is shared by the whole program, so the entries must go before the next test. The
    // dialogs hold plain pointers to them, but they are locals of the test body and are gone by
    // now.
    void TearDown() override {
        XMLRectList.Clear();
        DialogTest::TearDown();
    }
    TXMLRectEntry* Add(const char* Name, const char* Type, double Piv, double Ifsm, double Ifrm) {
        auto E = std::make_unique<TXMLRectEntry>(Name);
        E->type = Type;
        E->vpiv = Piv;
        E->ipks = Ifsm;
        E->ipkr = Ifrm;
        // Taken before the move, which leaves E empty. The list owns the entry from then on, and
        // the pointer is good until the list is cleared.
        TXMLRectEntry* P = E.get();
        XMLRectList.Add(std::move(E));
        return P;
    }
    // The texts in index order. Placeholder text is no item and does not appear here.
    static QStringList Items(QComboBox* Box) {
        QStringList L;
        for (int I = 0; I < Box->count(); ++I)
            L << Box->itemText(I);
        return L;
    }
};

TEST_F(RectifierDialogTest, ListsTheSameTypeAndShowsTheRatings) {
    TXMLRectEntry* UF = XMLRectList.RectObject("UF4007");
    // This form takes the element's rectifier name and its library entry. The entry's type decides
    // what is listed, here "SS", so the two valves are left out.
    TdlgEditElement Dlg(nullptr, "UF4007", UF);
    Dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Dlg));
    EXPECT_EQ(Dlg.windowTitle(), "Edit rectifier properties");
    EXPECT_EQ(Items(Dlg.comRectname), QStringList({"1N4007", "UF4007", "BY255"}));
    EXPECT_FALSE(Dlg.comRectname->isEditable());
    EXPECT_EQ(Dlg.comRectname->currentText(), "UF4007");
    EXPECT_EQ(Dlg.labPIV->text(), "1000.5");
    EXPECT_EQ(Dlg.labIFSM->text(), "31.25");
    EXPECT_EQ(Dlg.labIFRM->text(), "2");
    EXPECT_EQ(Dlg.findChild<QLabel*>("labStatus"), nullptr);

    // Index 2 in the filtered box is BY255, which has another position in the library. The entry
    // must be found by what the box shows and not by using its index on the whole list.
    Dlg.comRectname->setCurrentIndex(2);
    // The entry and the ratings follow the choice at once, before OK.
    EXPECT_EQ(Dlg.RectEntry(), XMLRectList.RectObject("BY255"));
    EXPECT_EQ(Dlg.labPIV->text(), "1300");
    EXPECT_EQ(Dlg.labIFSM->text(), "60");
    EXPECT_EQ(Dlg.labIFRM->text(), "3");
    QTest::keyClick(&Dlg, Qt::Key_Return);
    EXPECT_EQ(Dlg.result(), QDialog::Accepted);
    EXPECT_EQ(Dlg.RectName(), "BY255");
    EXPECT_EQ(Dlg.RectEntry(), XMLRectList.RectObject("BY255"));

    // The same with a valve, to show that the filter works in both directions.
    TXMLRectEntry* Valve = XMLRectList.RectObject("GZ34");
    TdlgEditElement Vt(nullptr, "GZ34", Valve);
    EXPECT_EQ(Items(Vt.comRectname), QStringList({"5U4", "GZ34"}));
    EXPECT_EQ(Vt.labIFRM->text(), "0.75");
}

TEST_F(RectifierDialogTest, GermanLocaleShowsCommaRatings) {
    TPropertyForm::SetNumberLocale(QLocale(QLocale::German, QLocale::Germany));
    TdlgEditElement Dlg(nullptr, "UF4007", XMLRectList.RectObject("UF4007"));
    EXPECT_EQ(Dlg.labPIV->text(), "1000,5");
    EXPECT_EQ(Dlg.labIFSM->text(), "31,25");
}

TEST_F(RectifierDialogTest, CancelKeepsTheElementsRectifier) {
    TXMLRectEntry* First = XMLRectList.RectObject("1N4007");
    TdlgEditElement Dlg(nullptr, "1N4007", First);
    Dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Dlg));
    // Moves the choice to UF4007. After Escape the dialog must report the name it was opened with,
    // so a caller that reads RectName regardless of the result still gets the old one.
    Dlg.comRectname->setCurrentIndex(1);
    QTest::keyClick(&Dlg, Qt::Key_Escape);
    EXPECT_EQ(Dlg.result(), QDialog::Rejected);
    EXPECT_EQ(Dlg.RectName(), "1N4007");
}

TEST_F(RectifierDialogTest, NameMissingFromTheLibraryKeepsTheElementsRectifier) {
    // This entry is not added to the list. It stands before the dialog, so that it is destroyed
    // after it.
    TXMLRectEntry Gone("Gone");
    Gone.vpiv = 400;
    TdlgEditElement Dlg(nullptr, "Gone", &Gone);
    // No item matches, so none is chosen, and the ratings come from the entry passed in. Choosing
    // the first item instead would swap the element's rectifier on a plain OK.
    EXPECT_EQ(Dlg.comRectname->currentIndex(), -1);
    EXPECT_EQ(Dlg.labPIV->text(), "400");
    Dlg.btnOKClick();
    EXPECT_EQ(Dlg.result(), QDialog::Accepted);
    EXPECT_EQ(Dlg.RectName(), "Gone");
    EXPECT_EQ(Dlg.RectEntry(), &Gone);
}

// A design from elsewhere names a valve rectifier this library lacks: the dialog lists the
// valve rectifiers, names the missing one, and a choice mends the element.
TEST_F(RectifierDialogTest, ARectifierTheLibraryLacksIsNamedAndReplacedFromItsKind) {
    // Without an entry there is no type to read, so the kind to list is passed as the last
    // argument.
    TdlgEditElement Dlg(nullptr, "EZ81 from abroad", nullptr, "VT");
    Dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Dlg));
    EXPECT_EQ(Items(Dlg.comRectname), QStringList({"5U4", "GZ34"}));
    EXPECT_EQ(Dlg.comRectname->currentIndex(), -1);
    EXPECT_EQ(Dlg.comRectname->placeholderText(), "EZ81 from abroad (missing)");
    EXPECT_TRUE(Dlg.labPIV->text().isEmpty());
    Dlg.comRectname->setFocus();
    // From no choice (-1) Down goes to the first item, 5U4.
    QTest::keyClick(Dlg.comRectname, Qt::Key_Down);
    QTest::keyClick(&Dlg, Qt::Key_Return);
    EXPECT_EQ(Dlg.result(), QDialog::Accepted);
    EXPECT_EQ(Dlg.RectName(), "5U4");
    EXPECT_EQ(Dlg.RectEntry(), XMLRectList.RectObject("5U4"));
}

TEST_F(RectifierDialogTest, NoteLinkAndHelp) {
    TdlgEditElement Dlg(nullptr, "1N4007", XMLRectList.RectObject("1N4007"));
    Dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Dlg));
    QStringList Texts;
    for (QLabel* L : Dlg.findChildren<QLabel*>())
        Texts << L->text();
    EXPECT_TRUE(Texts.contains("Note: If you want to change from solid state to vacuum tube and "
                               "vice versa, you will need to close this dialog and change the "
                               "style of the block itself."));
    EXPECT_EQ(Dlg.Label9->text(), "Click here for \"How to\" add new rectifiers");
    QTest::mouseClick(Dlg.Label9, Qt::LeftButton);
    QTest::mouseClick(Dlg.findChild<QPushButton*>("btnHelp"), Qt::LeftButton);
    // The order tells the two apart: the label opens the page on adding rectifiers, the button the
    // page of this dialog.
    EXPECT_EQ(HelpOpened, (std::vector<QString>{"rplx2help/adding_rectifiers.html",
                                                "rplx2help/edit_rectifier_properties.html"}));
    EXPECT_TRUE(Dlg.isVisible());
}

// ---------------------------------------------------------------------------------------------

TEST_F(DialogTest, TransformerTakesTheOffLoadCalculatorsResults) {
    double V = 300, R = 50;
    TdlgEditElement Dlg(nullptr, TElementKind::ekTransformer, {TValueRef(V), {}, {}, TValueRef(R)});
    // Set up before the click handler is called, because that call does not return until the
    // calculator has closed. The lambda works the calculator from inside its event loop.
    TWhenModal<TfrmOLVcalc> Calc([](TfrmOLVcalc* C) {
        // Runs the field's leave handler on the values the calculator opens with, so that there is
        // a result for OK to hand back.
        C->edtRmsVExit();
        C->btnOK->click();
    });
    Dlg.btnCalcVClick();
    ASSERT_TRUE(Calc.Done);
    EXPECT_EQ(Dlg.Edit("edtValue")->text(), "10.5");
    EXPECT_EQ(Dlg.Edit("edtRes")->text(), "500m");
    EXPECT_EQ(V, 300) << "only the edits change";
    Dlg.btnOKClick();
    EXPECT_EQ(Dlg.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(V, 10.5);
    EXPECT_DOUBLE_EQ(R, 0.5);
}

TEST_F(DialogTest, TransformerRefusesAnImpedanceOutOfRangeFromTheCalculator) {
    double V = 300, R = 50;
    TdlgEditElement Dlg(nullptr, TElementKind::ekTransformer, {TValueRef(V), {}, {}, TValueRef(R)});
    // setText does not move the focus, so each new text is followed by a direct call of its leave
    // handler, in the order a user would fill the fields.
    TWhenModal<TfrmZSRCcalc> Calc([](TfrmZSRCcalc* C) {
        C->edtVpri->setText("10");
        C->edtVpriExit();
        C->edtVsec->setText("10000");
        C->edtVsecExit();
        C->edtRpri->setText("1");
        C->edtRpriExit();
        C->OKBtn->click();
    });
    Dlg.btnCalcClick();
    ASSERT_TRUE(Calc.Done);
    EXPECT_EQ(Dlg.Edit("edtValue")->text(), "10k");
    // The primary resistance seen from the secondary grows with the square of the voltage ratio:
    // 10000 / 10 is 1000, and 1 ohm times 1000 squared is 1 megohm. That is ten times the limit of
    // 100k.
    EXPECT_EQ(Dlg.Edit("edtRes")->text(), "1.000025M");

    TBoxAnswerer Answerer;
    // The edit accepted the calculator's number as it came; the range check on OK is what stops
    // it.
    Dlg.btnOKClick();
    ASSERT_EQ(Answerer.Boxes.size(), 1u);
    EXPECT_EQ(Answerer.Boxes[0].Text,
              "Source resistance value must be in the range 0.001 to 100k ohms");
    EXPECT_EQ(Answerer.Boxes[0].HelpKeyword, "rplx2help/edit_resistor_properties.html");
    EXPECT_NE(Dlg.result(), QDialog::Accepted);
    // The voltage of 10k is in range, but it is not written either, since the resistance beside it
    // failed.
    EXPECT_EQ(V, 300);
    EXPECT_EQ(R, 50);
}

TEST_F(DialogTest, TransformerKeepsItsEditsWhenACalculatorIsCancelled) {
    double V = 300, R = 50;
    TdlgEditElement Dlg(nullptr, TElementKind::ekTransformer, {TValueRef(V), {}, {}, TValueRef(R)});
    // A text that differs from the stored 300. It shows that a cancelled calculator leaves the
    // edit as typed and does not reset it to the element's value.
    Dlg.Edit("edtValue")->setText("123");
    TWhenModal<TfrmZSRCcalc> Calc([](TfrmZSRCcalc* C) {
        C->edtVpriExit();
        C->CancelBtn->click();
    });
    Dlg.btnCalcClick();
    ASSERT_TRUE(Calc.Done);
    EXPECT_EQ(Dlg.Edit("edtValue")->text(), "123");
    EXPECT_EQ(Dlg.Edit("edtRes")->text(), "50");
}

// ---------------------------------------------------------------------------------------------

namespace {

// A click on a widget of the help window the way the window system delivers it, so a modal
// dialog that blocks the window swallows it.
void ClickThroughWindow(THelpWindow* W, QWidget* Target) {
    // Sent to the native window and not to the widget, which would get the event directly and
    // bypass the modal block. The window must have been shown before, or it has no handle yet. The
    // target's centre is translated into window coordinates.
    QTest::mouseClick(W->windowHandle(), Qt::LeftButton, {},
                      Target->mapTo(W, Target->rect().center()));
    QApplication::processEvents();
}

} // namespace

TEST_F(DialogTest, HelpTakesClicksAndKeysWhileTheDialogsAreUp) {
    HelpOpener = PreviousOpener; // the program's own help window
    double V = 300, R = 50;
    TdlgEditElement Dlg(nullptr, TElementKind::ekTransformer, {TValueRef(V), {}, {}, TValueRef(R)});
    // An ASSERT inside a lambda leaves that lambda and not the test. These flags are set on the
    // last lines, so the test body can tell that both ran to the end.
    bool Checked = false, CheckedBelow = false;
    THelpWindow* W = nullptr;
    // Three event loops are stacked: Dlg.exec runs Outer's action, which opens the calculator,
    // whose loop runs Inner's action. Each watcher is therefore created before the call that
    // blocks.
    TWhenModal<TdlgEditElement> Outer([&](TdlgEditElement* T) {
        // A failed check leaves the lambda early; the dialogs still close, so the test fails
        // instead of waiting for ever.
        const auto CloseOuter = qScopeGuard([T] { T->btnCancelClick(); });
        TWhenModal<TfrmOLVcalc> Inner([&](TfrmOLVcalc* C) {
            const auto CloseInner = qScopeGuard([C] { C->reject(); });
            ASSERT_TRUE(QTest::qWaitForWindowActive(C));
            // F1 is a shortcut of the calculator's window: it fires once that window has the
            // keyboard, which a loaded machine may give it a little after it is shown.
            ASSERT_TRUE(QTest::qWaitFor(
                [C] { return QGuiApplication::focusWindow() == C->windowHandle(); }));
            QTest::keyClick(C->windowHandle(), Qt::Key_F1);
            W = THelpWindow::Instance();
            ASSERT_TRUE(W);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(W));
            EXPECT_EQ(QApplication::activeModalWidget(), C);
            EXPECT_EQ(W->Browser->source().fileName().toStdString(),
                      "off_load_voltage_calculator.html");
            // Clicks reach the help window while the calculator is up.
            ClickThroughWindow(W, W->btnContents);
            EXPECT_EQ(W->Browser->source().fileName().toStdString(), "index.html");
            // And so do keys: Page Down scrolls the page.
            W->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(W));
            W->Browser->setFocus();
            QScrollBar* Bar = W->Browser->verticalScrollBar();
            // The page must be longer than its view. Otherwise Page Down could not move it, and
            // the check below would say nothing about the keys.
            ASSERT_GT(Bar->maximum(), 0);
            const int Top = Bar->value();
            QTest::keyClick(W->windowHandle(), Qt::Key_PageDown);
            QApplication::processEvents();
            EXPECT_GT(Bar->value(), Top);
            Checked = true;
        });
        // Returns after CloseInner has rejected the calculator, so from here the transformer
        // dialog is the top modal one again.
        T->btnCalcVClick();
        ASSERT_TRUE(Inner.Done);
        // The calculator has gone; the help window stays and answers under the dialog left.
        DialogSupport::Settle();
        EXPECT_TRUE(W->isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), T);
        // Contents was the last page opened, so Back has to return to the calculator's page. This
        // also shows that the window kept its history.
        ClickThroughWindow(W, W->btnBack);
        EXPECT_EQ(W->Browser->source().fileName().toStdString(),
                  "off_load_voltage_calculator.html");
        CheckedBelow = true;
    });
    Dlg.exec();
    ASSERT_TRUE(Outer.Done);
    EXPECT_TRUE(Checked);
    EXPECT_TRUE(CheckedBelow);
    // No dialog is left: the help window is a window of its own again, and outlives them.
    DialogSupport::Settle();
    // The instance must be the very window opened from the calculator and not one made anew after
    // the dialogs closed.
    ASSERT_EQ(THelpWindow::Instance(), W);
    EXPECT_EQ(W->parentWidget(), nullptr);
    EXPECT_TRUE(W->isVisible());
    // The next test starts with no window left; the shared one is made again when asked for.
    delete W;
}

TEST_F(DialogTest, HelpContentsShowEveryTitleWhole) {
    const QFont Previous = QApplication::font();
    // 0 stands for the font as it is, 14 for a larger one that makes the titles wider.
    for (int Points : {0, 14}) {
        SCOPED_TRACE("font " + std::to_string(Points));
        if (Points > 0) {
            QFont F = Previous;
            F.setPointSize(Points);
            QApplication::setFont(F);
        }
        // Built after the font is set, because the width of the list has to suit the font in use.
        THelpWindow W;
        W.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
        QApplication::processEvents();
        QListWidget* List = W.lstContents;
        // Guards against an empty or shortened list, for which the loop below would pass with
        // nothing to check.
        ASSERT_GE(List->count(), 20);
        // The viewport is the part inside the frame and beside a vertical scroll bar, so it is the
        // width a title really has.
        const int Room = List->viewport()->width();
        int Longest = 0;
        for (int I = 0; I < List->count(); ++I) {
            QListWidgetItem* Item = List->item(I);
            // The item's left edge moves with horizontal scrolling and the text starts there, so
            // adding the text's width gives where the title ends.
            const int Right = List->visualItemRect(Item).left() +
                              List->fontMetrics().horizontalAdvance(Item->text());
            Longest = std::max(Longest, Right);
            EXPECT_LE(Right, Room) << Item->text().toStdString();
        }
        EXPECT_EQ(List->horizontalScrollBar()->maximum(), 0);
        // The page keeps its room beside the list.
        EXPECT_GE(W.Browser->width(), 600);
        // The font belongs to the whole application, so it is put back before the next window is
        // made.
        QApplication::setFont(Previous);
    }
}

// ---------------------------------------------------------------------------------------------

TEST_F(DialogTest, PlaceBesideKeepsOffTheFieldAndOnTheScreen) {
    const QRect Screen(0, 0, 1600, 1000);
    const QSize Box(400, 150);
    const struct {
        const char* Name;
        QRect Field;
        QPoint Want; // the top left corner expected
    } Cases[] = {
        {"room below", {100, 100, 120, 24}, {100, 132}},
        {"at the bottom: above", {100, 950, 120, 24}, {100, 950 - 8 - 150}},
        {"at the right edge: moved in", {1500, 100, 90, 24}, {1200, 132}},
        {"near the top: below", {100, 80, 120, 24}, {100, 112}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const QRect R = PlaceBeside(Box, C.Field, Screen, 8);
        EXPECT_EQ(R.size(), Box);
        EXPECT_TRUE(Screen.contains(R));
        EXPECT_FALSE(R.intersects(C.Field));
        EXPECT_EQ(R.topLeft(), C.Want);
    }
    // A short screen with the field in the middle: the box goes beside it.
    const QRect Short(0, 0, 1600, 300);
    const QRect Field(100, 130, 120, 24);
    const QRect R = PlaceBeside(Box, Field, Short, 8);
    EXPECT_TRUE(Short.contains(R));
    EXPECT_FALSE(R.intersects(Field));
    // QRect::right() is the last column inside the rectangle, here 219. One more is the first free
    // column, and the gap of 8 puts the box at 228.
    EXPECT_EQ(R.left(), Field.right() + 1 + 8);
}

namespace {

// The box's place and the field's, both on the screen, while the box is up.
struct TBoxPlace {
    QRect Box, Field, Screen;
    // Stays false if no box came up, so empty rectangles cannot pass as a good placement.
    bool Seen = false;
};

void ExpectClearOfTheField(const TBoxPlace& P) {
    ASSERT_TRUE(P.Seen);
    EXPECT_FALSE(P.Box.intersects(P.Field))
        << "box " << P.Box.x() << "," << P.Box.y() << " " << P.Box.width() << "x" << P.Box.height();
    EXPECT_TRUE(P.Screen.contains(P.Box));
}

} // namespace

TEST_F(DialogTest, ErrorBoxesKeepOffTheFieldBeingFixed) {
    const struct {
        const char* Name;
        // A function and not a finished dialog, so that each window is made in its own round. The
        // caller takes ownership of the pointer.
        std::function<QDialog*()> Make;
        int Field; // which input, in tab order from the one focused at opening
    } Cases[] = {
        {"off-load calculator, current", [] { return new TfrmOLVcalc; }, 1},
        {"source impedance calculator, primary", [] { return new TfrmZSRCcalc; }, 0},
        {"resistor dialog",
         [] {
             // Static, because the dialog keeps references to them after the lambda has returned.
             static double R = 100, V4 = 0;
             return new TdlgEditElement(nullptr, TElementKind::ekLoadResistor,
                                        {TValueRef(R), {}, {}, TValueRef(V4)});
         },
         0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::unique_ptr<QDialog> Dlg(C.Make());
        Dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Dlg.get()));
        Settle();
        // Tab walks through the fields as a user would; an untouched field passes its check on the
        // way.
        for (int I = 0; I < C.Field; ++I)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        Settle();
        auto* Field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(Field, nullptr);
        TBoxPlace Place;
        TWhenModal<QMessageBox> Box([&](QMessageBox* B) {
            // Measured while the box is open, since it is gone after the click. The frame includes
            // the title bar, and the field is mapped to screen coordinates so that the two can be
            // compared.
            Place = {B->frameGeometry(), QRect(Field->mapToGlobal(QPoint(0, 0)), Field->size()),
                     B->screen()->availableGeometry(), true};
            B->button(QMessageBox::Ok)->click();
        });
        Field->selectAll();
        // A negative number is wrong in each of the three fields. It replaces the selected text,
        // and the Tab that follows starts the leave check that brings up the box.
        QTest::keyClicks(Field, "-5");
        QTest::keyClick(Field, Qt::Key_Tab);
        Settle();
        ExpectClearOfTheField(Place);
        Dlg->hide();
    }
}
