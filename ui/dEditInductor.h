// Inductance and winding resistance of a filter choke.
#pragma once

#include "cPropertyForm.h"

class TdlgEditInductor : public TPropertyForm {
    Q_OBJECT
public:
    TdlgEditInductor(QWidget* Parent, TValueRef Value1, TValueRef Value4);

    QLineEdit* edtValue;
    QLineEdit* edtRes;

public slots:
    void edtValueExit() { CheckField(0); }
    void edtResExit() { CheckField(1); }
};
