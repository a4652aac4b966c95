// Constant-current sink: current 1, and optionally current 2 after a step time.
#pragma once

#include "cPropertyForm.h"

class QCheckBox;

class TdlgEditCC : public TPropertyForm {
    Q_OBJECT
public:
    TdlgEditCC(QWidget* Parent, TValueRef Value1, TValueRef Value2, TValueRef Value3,
               TValueRef Value4);

    QLineEdit* edtValue1;
    QLineEdit* edtValue2;
    QLineEdit* edtValueT;
    QCheckBox* cbSteppedLoad;

public slots:
    void edtValue1Exit() { CheckField(0); }
    void edtValue2Exit() { CheckField(1); }
    void edtValueTExit() { CheckField(2); }
    // The step fields are enabled exactly when the box is ticked.
    void UpdateStepControls();
    void cbSteppedLoadClick();

protected:
    void FieldAccepted(int Index) override;

private:
    TValueRef Value2, Value3;
};
