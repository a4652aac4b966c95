// The run-length and reporting-delay boxes of the simulation toolbar: a number typed beyond
// the box's range is refused with the range shown, instead of being cut to fit as it is typed.
#pragma once

#include <QSpinBox>

class TRunSpinBox : public QSpinBox {
    Q_OBJECT
public:
    // What the box holds, for the message: "the run length".
    TRunSpinBox(const QString& What, const QString& Unit, QWidget* Parent);

    // True when the text is a number in range (or the box's own value). Otherwise shows the
    // range, puts the last accepted value back and the focus into the box, and gives false.
    bool CheckRange();
    // The refusal message for this box.
    QString RangeMessage() const;

protected:
    QValidator::State validate(QString& Text, int& Pos) const override;
    void focusOutEvent(QFocusEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    bool OutOfRange(int* Typed = nullptr) const;
    QString What, Unit;
    bool Refusing = false;
    bool Typing = false;
    int Committed = 0; // the last value not in the middle of typing
};
