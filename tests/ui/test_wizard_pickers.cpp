// The first-run wizard and the block pickers as a new user meets them: readable at any font
// size, centred, the keyboard focus on the choice already made and F1 for their help page.
#include "Chains.h"
#include "UiSupport.h"
#include "dWizard.h"
#include "fMakeBlock.h"
#include "uQtInteraction.h"
#include "uRegistry.h"

#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Puts user-scope settings in a temporary directory and gives each test a new TOptions through the
// global Options, so no choice made in one wizard test reaches the next.
class WizardTest : public ::testing::Test {
protected:
    // Declared before Settings and so destroyed after it: the directory outlives the options
    // object.
    QTemporaryDir Home;
    std::unique_ptr<TOptions> Settings;
    // Read while the fixture is constructed, before a test body can change the application font.
    QFont Previous = QApplication::font();
    void SetUp() override {
        // The path must be set before the TOptions is built, because QSettings::setPath does not
        // affect QSettings objects that already exist.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Home.path() + "/config");
        Settings = std::make_unique<TOptions>();
        Options = Settings.get();
    }
    void TearDown() override {
        // The font belongs to the whole application, so a size left set here would carry over into
        // later tests.
        QApplication::setFont(Previous);
        Options = nullptr;
    }
};

// Every label of the page shows all its wrapped lines, and the page lies inside the wizard.
void ExpectPageReadable(TdlgWizard& W, QFrame* Page, const std::string& Trace) {
    SCOPED_TRACE(Trace + " " + Page->objectName().toStdString());
    // A failed ASSERT returns from this helper alone; the calling test goes on to its next page.
    ASSERT_TRUE(Page->isVisible());
    // mapTo turns the page's origin into wizard coordinates, so both rectangles are compared in
    // the same system.
    EXPECT_TRUE(W.rect().contains(QRect(Page->mapTo(&W, QPoint(0, 0)), Page->size())));
    for (QLabel* L : Page->findChildren<QLabel*>()) {
        // heightForWidth is the height the wrapped text needs at the label's present width: text
        // needing 48 pixels in a label 32 high fails here.
        EXPECT_LE(L->heightForWidth(L->width()), L->height()) << L->text().toStdString();
        EXPECT_TRUE(Page->rect().contains(L->geometry())) << L->text().toStdString();
    }
    for (QWidget* B : Page->findChildren<QAbstractButton*>()) {
        EXPECT_TRUE(Page->rect().contains(B->geometry()));
        // A button narrower than its size hint would cut off its caption.
        EXPECT_GE(B->width(), B->sizeHint().width()) << B->objectName().toStdString();
    }
}

TEST_F(WizardTest, PagesFitTheirTextAtAnyFontAndTheWizardIsCentred) {
    // 0 stands for the font the application started with; the other two are point sizes.
    for (int Points : {0, 10, 13}) {
        if (Points > 0) {
            // Starts from the saved font, so 13 replaces 10 and does not build on it.
            QFont F = Previous;
            F.setPointSize(Points);
            // Set before the wizard is constructed, so its layout is worked out with this font
            // from the start.
            QApplication::setFont(F);
        }
        const std::string Trace = "font " + std::to_string(Points);
        TdlgWizard W;
        W.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
        QApplication::processEvents();
        const QPoint Centre = W.screen()->availableGeometry().center();
        // Integer centres may round by a pixel on each axis: an offset of (1, 1) has length 2 and
        // passes, (2, 1) has 3 and fails.
        EXPECT_LE((W.frameGeometry().center() - Centre).manhattanLength(), 2) << Trace;
        ExpectPageReadable(W, W.Panel1, Trace);
        W.btnNext1->click();
        QApplication::processEvents();
        ExpectPageReadable(W, W.Panel2, Trace);
        W.btnNext2->click();
        QApplication::processEvents();
        ExpectPageReadable(W, W.PanelLast, Trace);
        W.btnFinish->click();
    }
}

} // namespace

namespace {

TEST(Pickers, StartOnTheDefaultChoiceAndAnswerF1WithTheirPage) {
    THelpRecorder Help;
    struct TCase {
        // A factory rather than a finished form, so a picker comes into being when its case runs
        // and is gone before the next one.
        std::function<std::unique_ptr<TPickerForm>()> Make;
        const char* Default;
        const char* Page;
    };
    const TCase Cases[] = {
        {[] { return std::make_unique<TfrmMakeSource>(); }, "rbBRSS", "select_source.html"},
        {[] { return std::make_unique<TfrmMakeFilter>(); }, "rbRC", "select_filter.html"},
        {[] { return std::make_unique<TfrmMakeLoad>(); }, "rbResistive", "select_load.html"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Page);
        auto Picker = C.Make();
        Picker->show();
        // Waits for activation, not just exposure: focusWidget() is null while no window of the
        // application is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Picker.get()));
        QWidget* Focus = QApplication::focusWidget();
        ASSERT_NE(Focus, nullptr);
        EXPECT_EQ(Focus->objectName(), C.Default);
        QTest::keyClick(Focus, Qt::Key_F1);
        // back() needs a non-empty list, hence the ASSERT. The recorder spans all three cases, so
        // the newest entry is the one to compare.
        ASSERT_FALSE(Help.Pages.empty());
        EXPECT_EQ(Help.Pages.back(), C.Page);
        EXPECT_TRUE(Picker->isVisible()); // help leaves the picker open
        // Enter takes the choice the focus is on.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(Picker->result(), QDialog::Accepted);
    }
}

} // namespace

namespace {

// Each picker offers exactly the classes the descriptions give its family, in their order and
// group boxes, and a click on a class's button answers that class's choice.
TEST(Pickers, OfferEveryDescribedClassAndAnswerItsChoice) {
    struct TCase {
        std::function<std::unique_ptr<TPickerForm>()> Make;
        TBlockFamily Family;
        // Each picker's Choice() is reached through its own class; the cast to int lets one loop
        // compare them all with Class->Choice.
        std::function<int(const TPickerForm&)> Choice;
    };
    const TCase Cases[] = {
        {[] { return std::make_unique<TfrmMakeSource>(); }, TBlockFamily::Source,
         [](const TPickerForm& P) {
             // The downcast is valid because Make in the same row builds this very class; the two
             // must be changed together.
             return static_cast<int>(static_cast<const TfrmMakeSource&>(P).Choice());
         }},
        {[] { return std::make_unique<TfrmMakeFilter>(); }, TBlockFamily::Filter,
         [](const TPickerForm& P) {
             return static_cast<int>(static_cast<const TfrmMakeFilter&>(P).Choice());
         }},
        {[] { return std::make_unique<TfrmMakeLoad>(); }, TBlockFamily::Load,
         [](const TPickerForm& P) {
             return static_cast<int>(static_cast<const TfrmMakeLoad&>(P).Choice());
         }},
    };
    for (const TCase& C : Cases) {
        auto Picker = C.Make();
        SCOPED_TRACE(Picker->windowTitle().toStdString());
        Picker->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Picker.get()));
        const QList<QRadioButton*> Shown = Picker->findChildren<QRadioButton*>();
        std::vector<const TBlockClass*> Offered;
        for (const TBlockClass& Class : BlockClasses())
            if (Class.PickerFamily() == C.Family) Offered.push_back(&Class);
        // Equal counts, together with the lookup by name below, rule out surplus buttons as well
        // as missing ones.
        ASSERT_EQ(static_cast<size_t>(Shown.size()), Offered.size());
        for (const TBlockClass* Class : Offered) {
            SCOPED_TRACE(std::string(Class->Name));
            auto* B = Picker->findChild<QRadioButton*>(
                QString::fromUtf8(Class->PickerName.data(), Class->PickerName.size()));
            ASSERT_NE(B, nullptr);
            EXPECT_TRUE(B->isVisible());
            EXPECT_EQ(B->text().toStdString(), Class->PickerCaption);
            // A button placed directly on the form has no QGroupBox parent, so the cast gives null
            // and the class must then have an empty PickerGroup.
            const auto* Box = qobject_cast<QGroupBox*>(B->parentWidget());
            EXPECT_EQ(Box ? Box->title().toStdString() : std::string(), Class->PickerGroup);
            // Clicks near the left edge, because a radio button stretched by its layout does not
            // react to clicks beyond its indicator and text.
            QTest::mouseClick(B, Qt::LeftButton, {}, QPoint(8, B->height() / 2));
            EXPECT_TRUE(B->isChecked());
            EXPECT_EQ(C.Choice(*Picker), Class->Choice);
            // One choice at a time, across group boxes too.
            for (QRadioButton* Other : Shown) {
                // Qt's own exclusivity covers buttons with the same parent, so buttons in
                // different boxes need the picker to clear them.
                if (Other != B) {
                    EXPECT_FALSE(Other->isChecked()) << Other->objectName().toStdString();
                }
            }
        }
    }
}

} // namespace

namespace {

// Enter on every page goes forward: Next on the first two, Finish on the last; arrows choose.
TEST_F(WizardTest, EnterGoesForwardOnEveryPage) {
    TdlgWizard W;
    W.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    const auto Key = [](Qt::Key K) {
        // Looked up again for each key, since the focus moves as pages change. The ASSERT leaves
        // the lambda, not the test.
        QWidget* Focus = QApplication::focusWidget();
        ASSERT_NE(Focus, nullptr);
        QTest::keyClick(Focus, K);
        QApplication::processEvents();
    };
    Key(Qt::Key_Up); // 60 Hz -> 50 Hz
    EXPECT_TRUE(W.rb50hz->isChecked());
    Key(Qt::Key_Return);
    ASSERT_TRUE(W.Panel2->isVisible());
    // The frequency is already in Options once the first page is left, before Finish.
    EXPECT_EQ(Options->SimulationFrequency(), 50);
    Key(Qt::Key_Down); // medium -> high
    EXPECT_TRUE(W.rbHigh->isChecked());
    Key(Qt::Key_Return);
    ASSERT_TRUE(W.PanelLast->isVisible());
    EXPECT_EQ(Options->Accuracy(), 2);
    Key(Qt::Key_Return);
    EXPECT_EQ(W.result(), QDialog::Accepted);
    EXPECT_FALSE(W.isVisible());
}

// Back goes back by mouse; Enter after it is still forward, never Back.
TEST_F(WizardTest, EnterAfterBackStillGoesForward) {
    TdlgWizard W;
    W.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    W.btnNext1->click();
    W.btnNext2->click();
    ASSERT_TRUE(W.PanelLast->isVisible());
    // A real mouse click, unlike click(), can move the focus to the button, which is the case
    // where Enter might press Back.
    QTest::mouseClick(W.btnBackF, Qt::LeftButton);
    ASSERT_TRUE(W.Panel2->isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(W.PanelLast->isVisible());
    EXPECT_TRUE(W.btnFinish->isDefault());
    W.btnFinish->click();
}

// Routes the global Interaction through the Qt implementation for the length of a test, so that
// menu commands open real dialogs.
class ChangePickerTest : public TChainTest {
protected:
    // The name does not get in the way of Qt::Key_Escape below: before :: the compiler considers
    // namespaces and types, not data members.
    TQtInteraction Qt;
    TInteraction* Saved = nullptr;
    void SetUp() override {
        TChainTest::SetUp();
        // Saved after the base SetUp and restored before the base TearDown, so the base class
        // finds the pointer as it left it.
        Saved = Interaction;
        Interaction = &Qt;
    }
    void TearDown() override {
        Interaction = Saved;
        TChainTest::TearDown();
    }
};

TEST_F(ChangePickerTest, ChangeStartsOnTheBlocksOwnKindAndInsertOnTheDefault) {
    Build("VLTI");
    const struct {
        int Block;
        TMenuCommand Command;
        const char* Start;
    } Cases[] = {
        {0, TMenuCommand::Change, "rbFWVT"}, {1, TMenuCommand::Change, "rbLC"},
        {2, TMenuCommand::Change, "rbTapR"}, {3, TMenuCommand::Change, "rbCC"},
        {1, TMenuCommand::Insert, "rbRC"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Block) + " " + C.Start);
        Blocks.Selected = Blocks.Block(C.Block);
        QString Focus, Checked;
        // Registered before RunCommand, which does not return until the modal picker is closed;
        // the lambda fills Focus and Checked meanwhile.
        OnNextModal<TPickerForm>([&](TPickerForm* P) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(P));
            if (QWidget* F = QApplication::focusWidget()) Focus = F->objectName();
            // Names are appended, so two checked buttons would give a joined name that matches no
            // Start.
            for (QRadioButton* B : P->findChildren<QRadioButton*>())
                if (B->isChecked()) Checked += B->objectName();
            // Escape goes to the picker itself when nothing has the focus, so the modal loop still
            // gets a key that ends it.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : P,
                            Qt::Key_Escape);
        });
        Blocks.RunCommand(C.Command);
        EXPECT_EQ(Checked.toStdString(), C.Start);
        EXPECT_EQ(Focus.toStdString(), C.Start);
        // Cancelling leaves the chain unchanged, so every case starts from the same four blocks.
        EXPECT_EQ(Letters(), "SLTI"); // the source is still the valve full-wave one
    }
}

} // namespace
