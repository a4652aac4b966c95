// Capacitance and series resistance of a filter capacitor.
#pragma once

#include "cPropertyForm.h"

class TdlgEditCapacitor : public TPropertyForm {
    Q_OBJECT
public:
    TdlgEditCapacitor(QWidget* Parent, TValueRef Value1, TValueRef Value4);

    QLineEdit* edtValue;
    QLineEdit* edtRes;

public slots:
    void edtValueExit() { CheckField(0); }
    void edtResExit() { CheckField(1); }
};
