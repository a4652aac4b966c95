#include "dEditInductor.h"

#include "uValueText.h"

#include <QGridLayout>

TdlgEditInductor::TdlgEditInductor(QWidget* Parent, TValueRef Value1, TValueRef Value4)
    : TPropertyForm(Parent, Value1, Value4, "Edit inductor properties",
                    "rplx2help/edit_inductor_properties.html") {
    setObjectName("dlgEditInductor");
    AddField("edtValue", "Value", "Henries", Value1, *ValueLimitFor(TElementKind::ekInductor, 1));
    AddField("edtRes", "Resistance", "Ohms", Value4, *ValueLimitFor(TElementKind::ekInductor, 4));
    edtValue = FieldEdit(0);
    edtRes = FieldEdit(1);
    FinishLayout(FieldGrid, "Suffix: k=kilo, m=milli, u=micro");
    FormCreate();
}
