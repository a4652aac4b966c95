#include "dEditInductor.h"

#include <QGridLayout>

TdlgEditInductor::TdlgEditInductor(QWidget* Parent, TValueRef Value1, TValueRef Value4)
    : TPropertyForm(Parent, Value1, Value4, "Edit inductor properties",
                    "rplx2help/edit_inductor_properties.html") {
    setObjectName("dlgEditInductor");
    AddField("edtValue", "Value", "Henries", Value1, 0.001, false, 250,
             "Inductor value must be in the range 1mH to 250H",
             "rplx2help/edit_inductor_properties.html");
    AddField("edtRes", "Resistance", "Ohms", Value4, 0.001, false, 10000,
             "Resistor value must be in the range 0.001 to 10k ohms",
             "rplx2help/edit_resistor_properties.html");
    edtValue = FieldEdit(0);
    edtRes = FieldEdit(1);
    FinishLayout(FieldGrid, "Suffix: k=kilo, m=milli, u=micro");
    FormCreate();
}
