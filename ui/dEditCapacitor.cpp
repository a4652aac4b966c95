/*
 * Sets up the dialog for a capacitor's value and resistance, each with its own limit.
 */
#include "dEditCapacitor.h"

#include "uValueText.h"

#include <QGridLayout>

TdlgEditCapacitor::TdlgEditCapacitor(QWidget* Parent, TValueRef AValue1, TValueRef AValue4)
    : TPropertyForm(Parent, AValue1, AValue4, "Edit capacitor properties",
                    "rplx2help/edit_capacitor_properties.html") {
    setObjectName("dlgEditCapacitor");
    AddField("edtValue", "Value", "Farads", AValue1, *ValueLimitFor(TElementKind::ekCapacitor, 1));
    AddField("edtRes", "Resistance", "Ohms", AValue4, *ValueLimitFor(TElementKind::ekCapacitor, 4));
    // Index 0 is the value and 1 the resistance, by the order of AddField; the exit slots check
    // the same numbers.
    edtValue = FieldEdit(0);
    edtRes = FieldEdit(1);
    FinishLayout(FieldGrid, "Suffix: m=milli, u=micro, n=nano, p=pico");
    FormCreate();
}
