// Source impedance calculator: from the primary and secondary voltages and winding
// resistances, the turns ratio and the impedance seen from the secondary.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

class TfrmZSRCcalc : public QDialog {
    Q_OBJECT
public:
    explicit TfrmZSRCcalc(QWidget* Parent = nullptr);

    // What OK hands back: the secondary voltage and the impedance, as shortened on screen.
    double Voltage() const { return FVoltage; }
    double Impedance() const { return FImpedance; }

    double Vpri() const { return FVpri; }
    double Vsec() const { return FVsec; }
    double Rpri() const { return FRpri; }
    double Rsec() const { return FRsec; }
    bool ResultsValid() const { return FResult; }

    // Drops trailing characters of a decimal text longer than Len, down to the separator;
    // whole numbers and exponent texts stay whole: "34.62578125" -> "34.62".
    static QString CutDecimals(const QString& Text, int Len);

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
    // The number of a text, or 0 after an error box.
    double GetFpValue(const QString& Text);
    void ShowParams();
    void ShowResults();
    void SetFResult(bool Value);
    void FormActivate();
    void edtVpriExit();
    void edtVsecExit();
    void edtRpriExit();
    void edtRsecExit();
    void OKBtnClick();
    void CancelBtnClick();
    void HelpBtnClick();

protected:
    void showEvent(QShowEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    bool InputExit(QLineEdit* Edit, double& Input, double Min, double Max,
                   const QString& Message, const QString& Keyword);

    double FVpri, FVsec, FRpri, FRsec;
    double FVoltage = 0, FImpedance = 0;
    bool FResult = false;
};
