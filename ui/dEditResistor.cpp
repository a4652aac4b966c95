#include "dEditResistor.h"

#include "uValueText.h"

#include <QGridLayout>

TDlgEditResistor::TDlgEditResistor(QWidget* Parent, TValueRef Value1, TValueRef Value4)
    : TPropertyForm(Parent, Value1, Value4, "Edit resistor properties",
                    "rplx2help/edit_resistor_properties.html") {
    setObjectName("DlgEditResistor");
    AddField("edtValue", "Value", "ohms", Value1, *ValueLimitFor(TElementKind::ekLoadResistor, 1));
    edtValue = FieldEdit(0);
    FinishLayout(FieldGrid, "Suffix: M=Mega, k=kilo, m=milli");
    FormCreate();
}
