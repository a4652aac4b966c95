// Off-load voltage calculator: from a transformer's rated RMS voltage, current and regulation,
// its off-load voltage and source impedance.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

class TfrmOLVcalc : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOLVcalc(QWidget* Parent = nullptr);

    // What OK hands back: the off-load voltage and the source impedance.
    double Voltage() const { return FVoltage; }
    double Impedance() const { return FImpedance; }

    double RmsV() const { return FRmsV; }
    double RmsA() const { return FRmsA; }
    double Reg() const { return FReg; }
    bool ResultsValid() const { return FResult; }

    QLineEdit* edtRmsV;
    QLineEdit* edtRmsA;
    QLineEdit* edtReg;
    QLineEdit* edtVol;
    QLineEdit* edtZsrc;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnHelp;

public slots:
    // The number of a text, or 0 after a warning box.
    double GetFpValue(const QString& Text);
    void ShowParams();
    void ShowResults();
    void SetFResult(bool Value);
    void FormActivate();
    void edtRmsVExit();
    void edtRmsAExit();
    void edtRegExit();
    void btnOKClick();
    void btnCancelClick();
    void btnHelpClick();

protected:
    void showEvent(QShowEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    bool InputExit(QLineEdit* Edit, double& Input, double Min, double Max,
                   const QString& Message);

    double FRmsV, FRmsA, FReg;
    double FVoltage = 0, FImpedance = 0;
    bool FResult = false;
};
