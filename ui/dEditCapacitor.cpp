#include "dEditCapacitor.h"

#include "uValueText.h"

#include <QGridLayout>

TdlgEditCapacitor::TdlgEditCapacitor(QWidget* Parent, TValueRef Value1, TValueRef Value4)
    : TPropertyForm(Parent, Value1, Value4, "Edit capacitor properties",
                    "rplx2help/edit_capacitor_properties.html") {
    setObjectName("dlgEditCapacitor");
    AddField("edtValue", "Value", "Farads", Value1, *ValueLimitFor(TElementKind::ekCapacitor, 1));
    AddField("edtRes", "Resistance", "Ohms", Value4, *ValueLimitFor(TElementKind::ekCapacitor, 4));
    edtValue = FieldEdit(0);
    edtRes = FieldEdit(1);
    FinishLayout(FieldGrid, "Suffix: m=milli, u=micro, n=nano, p=pico");
    FormCreate();
}
