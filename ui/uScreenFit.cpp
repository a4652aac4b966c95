#include "uScreenFit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace {

// Marks a window whose layout already went into a scroll area.
const char* const ScrolledProperty = "rplx2ScreenFitScrolled";

QScreen* ScreenOf(const QWidget& Window) {
    if (QScreen* At = QGuiApplication::screenAt(Window.geometry().center())) return At;
    if (const QWidget* Parent = Window.parentWidget())
        if (QScreen* S = Parent->window()->screen()) return S;
    return Window.screen() ? Window.screen() : QGuiApplication::primaryScreen();
}

// Moves the window's layout, and with it every widget it holds, onto a page of a scroll area
// that becomes the window's only content.
void ScrollContent(QWidget& Window) {
    QLayout* Content = Window.layout();
    if (!Content || Window.property(ScrolledProperty).toBool()) return;
    Window.setProperty(ScrolledProperty, true);
    auto* Page = new QWidget;
    Page->setObjectName("ScreenFitPage");
    Page->setLayout(Content);
    auto* Area = new QScrollArea(&Window);
    Area->setObjectName("ScreenFitScroll");
    Area->setFrameShape(QFrame::NoFrame);
    Area->setWidgetResizable(true);
    Area->setWidget(Page);
    // The old layout's minimum stays on the window until it is lifted.
    Window.setMinimumSize(0, 0);
    auto* Outer = new QVBoxLayout(&Window);
    Outer->setContentsMargins(0, 0, 0, 0);
    Outer->addWidget(Area);
}

class TScreenFitFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        // Before the dialog positions itself over its parent, so that it centres the fitted
        // size; a spontaneous show (a restore from the task bar) keeps what the user made.
        if (Event->type() == QEvent::Show && !Event->spontaneous())
            if (auto* Dialog = qobject_cast<QDialog*>(Watched); Dialog && Dialog->isWindow())
                FitToScreen(*Dialog);
        return QObject::eventFilter(Watched, Event);
    }
};

} // namespace

void FitToScreen(QWidget& Window) {
    const QScreen* Screen = ScreenOf(Window);
    if (!Screen) return;
    const QRect Area = Screen->availableGeometry();
    const QMargins Frame =
        Window.windowHandle() ? Window.windowHandle()->frameMargins() : QMargins();
    const QSize Room(std::max(1, Area.width() - Frame.left() - Frame.right()),
                     std::max(1, Area.height() - Frame.top() - Frame.bottom()));
    const QSize Wanted = Window.size();
    if (Wanted.width() > Room.width() || Wanted.height() > Room.height()) {
        const QSize Least = Window.minimumSizeHint().expandedTo(Window.minimumSize());
        if (Least.width() > Room.width() || Least.height() > Room.height()) ScrollContent(Window);
        Window.resize(Wanted.boundedTo(Room));
    }
    // A dialog not placed on purpose centres itself over its parent, inside the area, once
    // shown; a move here would keep it from doing so.
    if (qobject_cast<QDialog*>(&Window) && !Window.testAttribute(Qt::WA_Moved)) return;
    // Inside the area, frame and all; the top left corner wins where nothing else fits.
    const QSize Size = Window.size();
    const int Right = Area.right() + 1 - Frame.right() - Size.width();
    const int Bottom = Area.bottom() + 1 - Frame.bottom() - Size.height();
    const QPoint At = Window.geometry().topLeft();
    const QPoint Fitted(std::max(std::min(At.x(), Right), Area.left() + Frame.left()),
                        std::max(std::min(At.y(), Bottom), Area.top() + Frame.top()));
    if (Fitted != At) {
        // Moving by frame position keeps the decoration inside too.
        Window.move(Fitted - QPoint(Frame.left(), Frame.top()));
    }
}

void InstallScreenFit(QApplication& App) {
    App.installEventFilter(new TScreenFitFilter(&App));
}
