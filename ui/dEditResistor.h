// Resistance of a load or series resistor.
#pragma once

#include "cPropertyForm.h"

class TDlgEditResistor : public TPropertyForm {
    Q_OBJECT
public:
    TDlgEditResistor(QWidget* Parent, TValueRef Value1, TValueRef Value4);

    QLineEdit* edtValue;

public slots:
    void edtValueExit() { CheckField(0); }
};
