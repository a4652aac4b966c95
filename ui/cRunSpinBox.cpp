#include "cRunSpinBox.h"

#include "uMessages.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <climits>

TRunSpinBox::TRunSpinBox(const QString& AWhat, const QString& AUnit, QWidget* Parent)
    : QSpinBox(Parent), What(AWhat), Unit(AUnit) {
    // A refused number gives back the value from before the typing, not one of the numbers
    // passed on the way (5000 on the way to 50000).
    connect(this, &QSpinBox::valueChanged, this, [this] {
        if (!Typing) Committed = value();
    });
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] {
        if (!OutOfRange()) Committed = value();
    });
}

QString TRunSpinBox::RangeMessage() const {
    const QLocale L = locale();
    return "The value for " + What + " must be between " + L.toString(minimum()) + " and " +
           L.toString(maximum()) + " " + Unit;
}

bool TRunSpinBox::OutOfRange(int* Typed) const {
    QString T = cleanText().trimmed();
    T.remove(locale().groupSeparator());
    bool Ok = false;
    const qlonglong V = locale().toLongLong(T, &Ok);
    if (!Ok) return false;
    if (Typed) *Typed = int(std::clamp<qlonglong>(V, INT_MIN, INT_MAX));
    return V < minimum() || V > maximum();
}

QValidator::State TRunSpinBox::validate(QString& Text, int& Pos) const {
    const QValidator::State State = QSpinBox::validate(Text, Pos);
    if (State != QValidator::Invalid) return State;
    // Digits past the range stay in the box, to be refused with the range when the user is
    // done; cutting them while typing would silently give another number.
    QString T = Text.trimmed();
    T.remove(locale().groupSeparator());
    bool Ok = false;
    locale().toLongLong(T, &Ok);
    return Ok ? QValidator::Intermediate : State;
}

bool TRunSpinBox::CheckRange() {
    if (Refusing) return true;
    if (!OutOfRange()) {
        // A number typed and not yet confirmed is the one a run uses.
        interpretText();
        return true;
    }
    Refusing = true;
    MessageDlg(this, "Error", RangeMessage(), TMsgIcon::Warning, TMsgButtons::OKHelp,
               "rplx2help/simulation_toolbar.html");
    // The value from before the typing comes back, selected for typing over.
    setValue(Committed);
    lineEdit()->setText(textFromValue(value()));
    setFocus(Qt::OtherFocusReason);
    selectAll();
    Refusing = false;
    return false;
}

void TRunSpinBox::focusOutEvent(QFocusEvent* Event) {
    const auto Reason = Event->reason();
    const bool ByUser = Reason != Qt::ActiveWindowFocusReason && Reason != Qt::PopupFocusReason;
    if (ByUser && OutOfRange()) {
        // Shown once the focus change has completed, so the box can take the focus back.
        QTimer::singleShot(0, this, [this] { CheckRange(); });
        return; // the text stays for the check to see
    }
    QSpinBox::focusOutEvent(Event);
}

void TRunSpinBox::keyPressEvent(QKeyEvent* Event) {
    if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) && !CheckRange()) return;
    Typing = true;
    QSpinBox::keyPressEvent(Event);
    Typing = false;
}
