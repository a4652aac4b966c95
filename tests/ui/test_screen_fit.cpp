// Dialogs shown on a screen smaller than they were laid out for fit its available area: they
// shrink, or scroll a content that cannot shrink, and keep working.
#include "Globals.h"
#include "UiSupport.h"
#include "dSweep.h"
#include "uCoreBlocks.h"
#include "uInteraction.h"
#include "uScreenFit.h"
#include "uXMLRectList.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

QRect Available(const QWidget& W) {
    const QScreen* S = W.screen() ? W.screen() : QGuiApplication::primaryScreen();
    return S->availableGeometry();
}

// A dialog with an OK button under Body, the way the program's dialogs are built.
std::unique_ptr<QDialog> DialogAround(QWidget* Body) {
    auto Dlg = std::make_unique<QDialog>();
    auto* Layout = new QVBoxLayout(Dlg.get());
    Layout->addWidget(Body);
    auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    Buttons->setObjectName("Buttons");
    QObject::connect(Buttons, &QDialogButtonBox::accepted, Dlg.get(), &QDialog::accept);
    QObject::connect(Buttons, &QDialogButtonBox::rejected, Dlg.get(), &QDialog::reject);
    Layout->addWidget(Buttons);
    return Dlg;
}

TEST(ScreenFit, EveryDialogFitsTheAvailableAreaAndKeepsWorking) {
    const QRect Screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct TCase {
        const char* Name;
        std::function<std::unique_ptr<QDialog>()> Make;
        bool Scrolls; // the content's minimum is larger than the screen
    };
    const TCase Cases[] = {
        {"laid out larger than the screen",
         [&] {
             auto Dlg = DialogAround(new QTextEdit);
             Dlg->resize(Screen.width() * 3, Screen.height() * 2);
             return Dlg;
         },
         false},
        {"content whose minimum is larger than the screen",
         [&] {
             auto* Huge = new QLabel("huge");
             Huge->setMinimumSize(Screen.width() * 3, Screen.height() * 3);
             return DialogAround(Huge);
         },
         true},
        {"moved off the screen",
         [&] {
             auto Dlg = DialogAround(new QTextEdit);
             Dlg->resize(300, 200);
             Dlg->move(Screen.right() + 500, Screen.bottom() + 500);
             return Dlg;
         },
         false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::unique_ptr<QDialog> Dlg = C.Make();
        Dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Dlg.get()));
        EXPECT_TRUE(Available(*Dlg).contains(Dlg->frameGeometry()))
            << Dlg->frameGeometry().x() << "," << Dlg->frameGeometry().y() << " "
            << Dlg->frameGeometry().width() << "x" << Dlg->frameGeometry().height();
        auto* Scroll = Dlg->findChild<QScrollArea*>();
        EXPECT_EQ(Scroll != nullptr, C.Scrolls);
        // The buttons are still there to reach and press.
        auto* Buttons = Dlg->findChild<QDialogButtonBox*>("Buttons");
        ASSERT_NE(Buttons, nullptr);
        if (Scroll) {
            Scroll->ensureWidgetVisible(Buttons);
            EXPECT_TRUE(Buttons->visibleRegion().boundingRect().height() > 0);
        }
        QTest::mouseClick(Buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        EXPECT_EQ(Dlg->result(), QDialog::Accepted);
        EXPECT_FALSE(Dlg->isVisible());
    }
}

TEST(ScreenFit, TheSweepDialogFitsASmallScreen) {
    TSilentInteraction Quiet;
    XMLRectList.Clear();
    AddRectifier("1N4007", "SS", 20, 9.353, 0.042, 1000, 30, 6);
    TBlocks Design;
    Design.MakeDefault();
    TdlgSweep::ForgetLastSweep();
    {
        TdlgSweep Dlg(nullptr, Design, TRunOptions(), "C1");
        const QRect Screen = Available(Dlg);
        // Laid out wider than the offscreen screen, as it is at a scale factor of 2 on a
        // 1600 x 1000 screen.
        ASSERT_GT(Dlg.width(), Screen.width());
        Dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dlg));
        EXPECT_TRUE(Screen.contains(Dlg.frameGeometry()))
            << Dlg.frameGeometry().width() << "x" << Dlg.frameGeometry().height();
        // Its own minimum fits, so it shrinks rather than scrolls, and its buttons are on the
        // screen.
        EXPECT_EQ(Dlg.findChild<QScrollArea*>("ScreenFitScroll"), nullptr);
        for (QPushButton* B : {Dlg.btnRun, Dlg.btnClose, Dlg.btnExport}) {
            const QRect On(B->mapToGlobal(QPoint(0, 0)), B->size());
            EXPECT_TRUE(Screen.contains(On)) << B->text().toStdString();
        }
        QTest::mouseClick(Dlg.btnClose, Qt::LeftButton);
        EXPECT_FALSE(Dlg.isVisible());
    }
    TdlgSweep::ForgetLastSweep();
    XMLRectList.Clear();
    ResetProcessWideValues();
}

} // namespace
