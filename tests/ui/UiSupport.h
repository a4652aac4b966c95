// Helpers for driving modal boxes and dialogs in the offscreen tests.
#pragma once

#include "uHelp.h"
#include "uMessages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

// The check box of a row, as the view lays it out, in the viewport's coordinates.
inline QRect CheckBoxRect(QTreeWidget* Tree, QTreeWidgetItem* Item) {
    QStyleOptionViewItem Option;
    Option.initFrom(Tree);
    Option.rect = Tree->visualItemRect(Item);
    Option.features |= QStyleOptionViewItem::HasCheckIndicator;
    return Tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &Option, Tree);
}

// Records the help pages opened while it lives.
struct THelpRecorder {
    std::vector<QString> Pages;
    std::function<void(const QUrl&)> Previous = HelpOpener;
    THelpRecorder() {
        HelpOpener = [this](const QUrl& U) { Pages.push_back(U.fileName()); };
    }
    ~THelpRecorder() { HelpOpener = Previous; }
};

// What a message box showed before the test closed it.
struct TSeenBox {
    QString Caption, Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
};

// Answers every message box shown while it lives with Button, recording what each showed.
class TBoxAnswerer : public QObject {
public:
    explicit TBoxAnswerer(QMessageBox::StandardButton Button = QMessageBox::Ok) : Answer(Button) {
        Timer.setInterval(5);
        connect(&Timer, &QTimer::timeout, this, [this] { Poll(); });
        Timer.start();
    }
    std::vector<TSeenBox> Seen;
    QMessageBox::StandardButton Answer;

private:
    void Poll() {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!Box || !Box->isVisible()) return;
        Seen.push_back({Box->windowTitle(), Box->text(), Box->icon()});
        QAbstractButton* B = Box->button(Answer);
        if (!B) B = Box->button(QMessageBox::Ok);
        if (B) B->click();
    }
    QTimer Timer;
};

// Runs Action on the next modal widget of type T as soon as it is shown.
template <class T> void OnNextModal(std::function<void(T*)> Action) {
    auto* Timer = new QTimer;
    Timer->setInterval(5);
    QObject::connect(Timer, &QTimer::timeout, [Timer, Action] {
        if (auto* W = qobject_cast<T*>(QApplication::activeModalWidget())) {
            Timer->stop();
            Timer->deleteLater();
            Action(W);
        }
    });
    Timer->start();
}
