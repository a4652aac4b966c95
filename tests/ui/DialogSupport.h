// Support for the offscreen tests of the dialogs and calculators: message boxes answered and
// recorded, help pages caught, a settings store and a number locale of the test's own.
#pragma once

#include "cPropertyForm.h"
#include "uHelp.h"
#include "uMessages.h"
#include "uRegistry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLocale>
#include <QMessageBox>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// A namespace of its own: UiSupport.h has a box answerer of the same name for other tests.
namespace DialogSupport {

// Keywords of the help pages opened, rebuilt from the opened URLs.
inline std::vector<QString> HelpOpened;

struct TShownBox {
    QString Caption, Text;
    QMessageBox::Icon Icon;
    bool HasHelp;
    QString HelpKeyword;
};

// Answers every message box with OK as soon as it is up; presses Help first when there is one,
// to learn its keyword.
class TBoxAnswerer {
public:
    std::vector<TShownBox> Boxes;
    TBoxAnswerer() {
        Timer.setInterval(5);
        QObject::connect(&Timer, &QTimer::timeout, [this] { Answer(); });
        Timer.start();
    }

private:
    void Answer() {
        auto* B = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!B || !B->isVisible() || B->property("answered").toBool()) return;
        B->setProperty("answered", true);
        TShownBox S{B->windowTitle(), B->text(), B->icon(), false, {}};
        if (QAbstractButton* H = B->button(QMessageBox::Help)) {
            S.HasHelp = true;
            const size_t Before = HelpOpened.size();
            H->click();
            if (HelpOpened.size() == Before + 1) {
                S.HelpKeyword = HelpOpened.back();
                HelpOpened.pop_back();
            }
        }
        Boxes.push_back(S);
        B->button(QMessageBox::Ok)->click();
    }
    QTimer Timer;
};

inline void Settle() {
    for (int I = 0; I < 5; ++I) {
        QCoreApplication::processEvents();
        QTest::qWait(10);
    }
}

// The window manager hands activation back once a box has closed; offscreen, the test does.
inline bool Reactivate(QWidget* Window) {
    Settle();
    Window->activateWindow();
    const bool Active = QTest::qWaitForWindowActive(Window);
    Settle();
    return Active;
}

inline QSettings RawStore() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Corvane", "RPLX2");
}

// A fresh settings store, the C locale for numbers and help pages caught in HelpOpened; what
// was there before comes back after the test.
class TDialogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        PreviousOptions = Options;
        Options = &Store;
        RawStore().clear();
        TPropertyForm::SetNumberLocale(QLocale::c());
        HelpOpened.clear();
        PreviousOpener = HelpOpener;
        HelpOpener = [](const QUrl& Url) { HelpOpened.push_back("rplx2help/" + Url.fileName()); };
    }
    void TearDown() override {
        HelpOpener = PreviousOpener;
        Options = PreviousOptions;
        TPropertyForm::SetNumberLocale(QLocale::c());
        RawStore().clear();
    }
    TOptions Store;
    TOptions* PreviousOptions = nullptr;
    std::function<void(const QUrl&)> PreviousOpener;
};

} // namespace DialogSupport
