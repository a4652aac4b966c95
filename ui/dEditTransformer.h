// RMS voltage and source resistance of a mains transformer, with the two calculators.
#pragma once

#include "cPropertyForm.h"

class TdlgEditTransformer : public TPropertyForm {
    Q_OBJECT
public:
    TdlgEditTransformer(QWidget* Parent, TValueRef Value1, TValueRef Value4);

    QLineEdit* edtValue;
    QLineEdit* edtRes;
    QPushButton* btnCalcV;
    QPushButton* btnCalc;
    class QLabel* labNote;

public slots:
    void edtValueExit() { CheckField(0); }
    void edtResExit() { CheckField(1); }
    // The calculators only fill the edits; OK still checks them.
    void btnCalcVClick();
    void btnCalcClick();

private:
    void ShowCalculated(double Voltage, double Impedance);
};
