/*
 * Builds a modal message box from an icon, a button set and a help keyword, and reports the answer
 * as a TModalResult. MessageDlg fills the box, has PlaceOffField move it clear of the field in
 * question, runs it and then works out which button ended it. PlaceBeside holds the geometry
 * alone, in global coordinates, so it depends on no widget.
 */
#include "uMessages.h"

#include "uHelp.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>

QRect PlaceBeside(const QSize& Size, const QRect& Avoid, const QRect& Screen, int Gap) {
    // QRect::right is left + width - 1, hence the + 1. On a screen 1920 wide starting at 0, a box
    // 300 wide is held between 0 and 1620. The max keeps the upper bound from falling under the
    // lower one, which std::clamp does not allow, when the box is wider than the screen.
    const auto ClampX = [&](int X) {
        return std::clamp(X, Screen.left(),
                          std::max(Screen.left(), Screen.right() + 1 - Size.width()));
    };
    const auto ClampY = [&](int Y) {
        return std::clamp(Y, Screen.top(),
                          std::max(Screen.top(), Screen.bottom() + 1 - Size.height()));
    };
    const QRect Candidates[] = {
        {QPoint(ClampX(Avoid.left()), Avoid.bottom() + 1 + Gap), Size},
        {QPoint(ClampX(Avoid.left()), Avoid.top() - Gap - Size.height()), Size},
        {QPoint(Avoid.right() + 1 + Gap, ClampY(Avoid.top())), Size},
        {QPoint(Avoid.left() - Gap - Size.width(), ClampY(Avoid.top())), Size},
    };
    // Only the sliding direction is clamped, so a side without room fails this test and the next
    // is tried.
    for (const QRect& R : Candidates)
        if (Screen.contains(R)) return R;
    // No side has room: keep the field's row free at least, as far as the screen allows.
    return {QPoint(ClampX(Avoid.left()), ClampY(Avoid.bottom() + 1 + Gap)), Size};
}

namespace {
// Moves the box off the field, once its size is known.
void PlaceOffField(QMessageBox& Box, QWidget* Field) {
    if (!Field || !Field->isVisible()) return;
    QScreen* S = Field->screen() ? Field->screen() : QGuiApplication::primaryScreen();
    if (!S) return;
    Box.adjustSize();
    // Room for a title bar and frame the window manager may add.
    const int Frame = Box.style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8;
    const QRect Avoid(Field->mapToGlobal(QPoint(0, 0)), Field->size());
    const QSize Outer = Box.size() + QSize(8, Frame);
    const QRect Place = PlaceBeside(Outer, Avoid, S->availableGeometry(), 8);
    Box.move(Place.topLeft());
}
} // namespace

TModalResult MessageDlg(QWidget* Parent, const QString& Caption, const QString& Text, TMsgIcon Icon,
                        TMsgButtons Buttons, const QString& HelpKeyword, QWidget* Field) {
    QMessageBox Box(Parent);
    Box.setWindowTitle(Caption);
    Box.setText(Text);
    switch (Icon) {
    case TMsgIcon::Warning:
        Box.setIcon(QMessageBox::Warning);
        break;
    case TMsgIcon::Error:
        Box.setIcon(QMessageBox::Critical);
        break;
    case TMsgIcon::Information:
        Box.setIcon(QMessageBox::Information);
        break;
    case TMsgIcon::Confirmation:
        Box.setIcon(QMessageBox::Question);
        break;
    }
    QPushButton* Yes = nullptr;
    QPushButton* No = nullptr;
    QPushButton* Cancel = nullptr;
    QPushButton* Ok = nullptr;
    if (Buttons == TMsgButtons::YesNoHelp || Buttons == TMsgButtons::YesNoCancelHelp) {
        Yes = Box.addButton(QMessageBox::Yes);
        No = Box.addButton(QMessageBox::No);
        Box.setDefaultButton(Yes);
        Box.setEscapeButton(No);
        if (Buttons == TMsgButtons::YesNoCancelHelp) {
            // Escape and closing the box abandon the command, as Cancel does.
            Cancel = Box.addButton(QMessageBox::Cancel);
            Box.setEscapeButton(Cancel);
        }
    } else {
        Ok = Box.addButton(QMessageBox::Ok);
        Box.setDefaultButton(Ok);
        Box.setEscapeButton(Ok);
    }
    if (Buttons != TMsgButtons::OK) {
        // QMessageBox closes on any of its buttons, so its own connection to Help is cut and only
        // the handler below remains.
        QPushButton* Help = Box.addButton(QMessageBox::Help);
        // The box stays up while the page opens.
        Help->disconnect();
        QObject::connect(Help, &QPushButton::clicked, &Box,
                         [HelpKeyword] { ShowHelp(HelpKeyword); });
    }
    // The focus widget is read before exec, while the focus is still outside the box.
    PlaceOffField(Box, Field ? Field : QApplication::focusWidget());
    Box.exec();
    // The second test stops a null clickedButton from matching a button that was never added.
    if (Box.clickedButton() == Yes && Yes) return TModalResult::Yes;
    if (Box.clickedButton() == No && No) return TModalResult::No;
    if (Cancel) return TModalResult::Cancel;
    if (Yes) return TModalResult::No;
    return TModalResult::OK;
}
