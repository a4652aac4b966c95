#include "dEditInductor.h"

#include <QGridLayout>

TdlgEditInductor::TdlgEditInductor(QWidget* Parent, TValueRef AValue1, TValueRef AValue4)
    : TPropertyForm(Parent, AValue1, AValue4, "Edit inductor properties",
                    "rplx2help/edit_inductor_properties.html") {
    setObjectName("dlgEditInductor");
    AddField("edtValue", "Value", "Henries", AValue1, 0.001, false, 250,
             "Inductor value must be in the range 1mH to 250H",
             "rplx2help/edit_inductor_properties.html");
    AddField("edtRes", "Resistance", "Ohms", AValue4, 0.001, false, 10000,
             "Resistor value must be in the range 0.001 to 10k ohms",
             "rplx2help/edit_resistor_properties.html");
    edtValue = FieldEdit(0);
    edtRes = FieldEdit(1);
    FinishLayout(FieldGrid, "Suffix: k=kilo, m=milli, u=micro");
    FormCreate();
}
