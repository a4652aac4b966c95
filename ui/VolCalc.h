// Off-load voltage calculator: from a transformer's rated RMS voltage, current and regulation,
// its off-load voltage and source impedance.
#pragma once

#include "cCalcForm.h"

class TfrmOLVcalc : public TCalcForm {
    Q_OBJECT
public:
    explicit TfrmOLVcalc(QWidget* Parent = nullptr);

    double RmsV() const { return FRmsV; }
    double RmsA() const { return FRmsA; }
    double Reg() const { return FReg; }

    void ShowParams() override;
    void ShowResults() override;

    QLineEdit* edtRmsV;
    QLineEdit* edtRmsA;
    QLineEdit* edtReg;
    QLineEdit* edtVol;
    QLineEdit* edtZsrc;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnHelp;

public slots:
    void edtRmsVExit();
    void edtRmsAExit();
    void edtRegExit();
    void btnOKClick();
    void btnCancelClick();
    void btnHelpClick();

protected:
    void TakeResults() override;
    void SaveInputs() override;

private:
    double FRmsV, FRmsA, FReg;
};
