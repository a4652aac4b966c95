#include "dEditResistor.h"

#include <QGridLayout>

TDlgEditResistor::TDlgEditResistor(QWidget* Parent, TValueRef AValue1, TValueRef AValue4)
    : TPropertyForm(Parent, AValue1, AValue4, "Edit resistor properties",
                    "rplx2help/edit_resistor_properties.html") {
    setObjectName("DlgEditResistor");
    AddField("edtValue", "Value", "ohms", AValue1, 0.001, false, 1e9,
             "Resistor value must be in the range 0.001 to 1E9 ohms",
             "rplx2help/edit_resistor_properties.html");
    edtValue = FieldEdit(0);
    FinishLayout(FieldGrid, "Suffix: M=Mega, k=kilo, m=milli");
    FormCreate();
}
