// Base of the transformer calculators: input edits checked when the focus leaves them, results
// shown only while every input is valid, OK confirming the edit being typed in, and the
// remembered inputs shown again whenever the calculator becomes active.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <initializer_list>
#include <vector>

class QLineEdit;
class QPushButton;

class TCalcForm : public QDialog {
    Q_OBJECT
public:
    // What OK hands back: a voltage and a source impedance.
    double Voltage() const { return FVoltage; }
    double Impedance() const { return FImpedance; }
    bool ResultsValid() const { return FResult; }

public slots:
    // The number of a text, or 0 after a warning box.
    double GetFpValue(const QString& Text);
    // The remembered inputs into their edits.
    virtual void ShowParams() = 0;
    // The results of the inputs, or "?" while they are not valid.
    virtual void ShowResults() = 0;
    // Marks the results valid or not; OK is enabled only while they are.
    void SetFResult(bool Value);
    void FormActivate();

protected:
    // What sets one calculator apart from the other outside its inputs and results.
    struct TLook {
        const char* Name;
        QString Caption;
        QString HelpKeyword;
        QString BoxCaption; // of every warning box
        QString BoxKeyword; // the page a warning box offers; none when empty
        const char* OkName;
        const char* CancelName;
        const char* HelpName;
    };
    TCalcForm(QWidget* Parent, const TLook& Look);

    // A right-aligned number edit; a read-only one takes no focus.
    static QLineEdit* NewEdit(QWidget* Parent, const char* Name, bool ReadOnly,
                              const QString& Hint = {});
    static void ShowNumber(QLineEdit* Edit, double Value);
    static void ShowUnknown(std::initializer_list<QLineEdit*> Edits);

    // An input edit, in tab order; Exit runs when the focus leaves it and on OK while it has
    // the focus.
    void AddInput(QLineEdit* Edit, std::function<void()> Exit);
    // Makes the buttons and puts data and results above them; tab order: the inputs as added,
    // then the buttons.
    void FinishLayout(QWidget* Data, QWidget* Results);
    // Results invalid, the inputs and results shown.
    void FormCreate();
    // Takes a valid number in [Min, Max] into Input and shows the results; otherwise a box (not
    // for 0), results invalid and the focus back in the edit. An empty Keyword stands for the
    // calculator's own box page.
    bool InputExit(QLineEdit* Edit, double& Input, double Min, double Max, const QString& Message,
                   const QString& Keyword = {});
    // OK: the focused input's check, then with valid results TakeResults, SaveInputs and close.
    void Confirm();
    void ShowHelpPage();

    // The significant digits of the values OK hands back, the same in both calculators.
    static constexpr int ReturnedDigits = 10;
    // The number a result edit shows, rounded to ReturnedDigits significant digits.
    double ReturnedValue(QLineEdit* Result);
    // Reads the values OK hands back into FVoltage and FImpedance.
    virtual void TakeResults() = 0;
    // Remembers the inputs for the next time; may raise.
    virtual void SaveInputs() = 0;

    void showEvent(QShowEvent* Event) override;
    void changeEvent(QEvent* Event) override;

    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* HelpButton = nullptr;
    double FVoltage = 0, FImpedance = 0;

private:
    // The input edit that has the focus, or null.
    QLineEdit* FocusedInput() const;
    void FocusFirstInput();
    void Warn(const QString& Text, const QString& Keyword);

    struct TInput {
        QLineEdit* Edit;
        std::function<void()> Exit;
    };
    std::vector<TInput> Inputs;
    TLook Look;
    bool FResult = false;
    // The input edit being checked, which a warning box must not cover.
    QLineEdit* Checking = nullptr;
};
