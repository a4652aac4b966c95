// The first-run wizard and the block pickers as a new user meets them: readable at any font
// size, centred, the keyboard focus on the choice already made and F1 for their help page.
#include "UiSupport.h"
#include "dWizard.h"
#include "fMakeBlock.h"
#include "uRegistry.h"

#include <QFont>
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

class WizardTest : public ::testing::Test {
protected:
    QTemporaryDir Home;
    std::unique_ptr<TOptions> Settings;
    QFont Previous = QApplication::font();
    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Home.path() + "/config");
        Settings = std::make_unique<TOptions>();
        Options = Settings.get();
    }
    void TearDown() override {
        QApplication::setFont(Previous);
        Options = nullptr;
    }
};

// Every label of the page shows all its wrapped lines, and the page lies inside the wizard.
void ExpectPageReadable(TdlgWizard& W, QFrame* Page, const std::string& Trace) {
    SCOPED_TRACE(Trace + " " + Page->objectName().toStdString());
    ASSERT_TRUE(Page->isVisible());
    EXPECT_TRUE(W.rect().contains(QRect(Page->mapTo(&W, QPoint(0, 0)), Page->size())));
    for (QLabel* L : Page->findChildren<QLabel*>()) {
        EXPECT_LE(L->heightForWidth(L->width()), L->height()) << L->text().toStdString();
        EXPECT_TRUE(Page->rect().contains(L->geometry())) << L->text().toStdString();
    }
    for (QWidget* B : Page->findChildren<QAbstractButton*>()) {
        EXPECT_TRUE(Page->rect().contains(B->geometry()));
        EXPECT_GE(B->width(), B->sizeHint().width()) << B->objectName().toStdString();
    }
}

TEST_F(WizardTest, PagesFitTheirTextAtAnyFontAndTheWizardIsCentred) {
    for (int Points : {0, 10, 13}) {
        if (Points > 0) {
            QFont F = Previous;
            F.setPointSize(Points);
            QApplication::setFont(F);
        }
        const std::string Trace = "font " + std::to_string(Points);
        TdlgWizard W;
        W.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
        QApplication::processEvents();
        const QPoint Centre = W.screen()->availableGeometry().center();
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
        ASSERT_TRUE(QTest::qWaitForWindowActive(Picker.get()));
        QWidget* Focus = QApplication::focusWidget();
        ASSERT_NE(Focus, nullptr);
        EXPECT_EQ(Focus->objectName(), C.Default);
        QTest::keyClick(Focus, Qt::Key_F1);
        ASSERT_FALSE(Help.Pages.empty());
        EXPECT_EQ(Help.Pages.back(), C.Page);
        EXPECT_TRUE(Picker->isVisible()); // help leaves the picker open
        // Enter takes the choice the focus is on.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(Picker->result(), QDialog::Accepted);
    }
}

} // namespace
