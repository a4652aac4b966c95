// Source impedance calculator: from the primary and secondary voltages and winding
// resistances, the turns ratio and the impedance seen from the secondary.
#pragma once

#include "cCalcForm.h"

class TfrmZSRCcalc : public TCalcForm {
    Q_OBJECT
public:
    explicit TfrmZSRCcalc(QWidget* Parent = nullptr);

    double Vpri() const { return FVpri; }
    double Vsec() const { return FVsec; }
    double Rpri() const { return FRpri; }
    double Rsec() const { return FRsec; }

    void ShowParams() override;
    void ShowResults() override;

    QLineEdit* edtVpri;
    QLineEdit* edtVsec;
    QLineEdit* edtRpri;
    QLineEdit* edtRsec;
    QLineEdit* edtTurnsRatio;
    QLineEdit* edtZsrc;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* HelpBtn;

public slots:
    void edtVpriExit();
    void edtVsecExit();
    void edtRpriExit();
    void edtRsecExit();
    void OKBtnClick();
    void CancelBtnClick();
    void HelpBtnClick();

protected:
    // The secondary voltage and the impedance.
    void TakeResults() override;
    void SaveInputs() override;

private:
    double FVpri, FVsec, FRpri, FRsec;
};
