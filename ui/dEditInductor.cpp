/*
 * Sets up the dialog for an inductor's value and resistance, each with its own limit.
 */
#include "dEditInductor.h"

#include "uValueText.h"

#include <QGridLayout>

TdlgEditInductor::TdlgEditInductor(QWidget* Parent, TValueRef AValue1, TValueRef AValue4)
    : TPropertyForm(Parent, AValue1, AValue4, "Edit inductor properties",
                    "rplx2help/edit_inductor_properties.html") {
    setObjectName("dlgEditInductor");
    AddField("edtValue", "Value", "Henries", AValue1, *ValueLimitFor(TElementKind::ekInductor, 1));
    AddField("edtRes", "Resistance", "Ohms", AValue4, *ValueLimitFor(TElementKind::ekInductor, 4));
    // The indices follow the order of the AddField calls, and the exit slots rely on the same
    // order.
    edtValue = FieldEdit(0);
    edtRes = FieldEdit(1);
    FinishLayout(FieldGrid, "Suffix: k=kilo, m=milli, u=micro");
    FormCreate();
}
