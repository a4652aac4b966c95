/*
 * Sets up the dialog for a resistor's single value.
 */
#include "dEditResistor.h"

#include "uValueText.h"

#include <QGridLayout>

TDlgEditResistor::TDlgEditResistor(QWidget* Parent, TValueRef AValue1, TValueRef AValue4)
    : TPropertyForm(Parent, AValue1, AValue4, "Edit resistor properties",
                    "rplx2help/edit_resistor_properties.html") {
    setObjectName("DlgEditResistor");
    // The limit is looked up for a load resistor, whichever resistor is being edited.
    AddField("edtValue", "Value", "ohms", AValue1, *ValueLimitFor(TElementKind::ekLoadResistor, 1));
    edtValue = FieldEdit(0);
    FinishLayout(FieldGrid, "Suffix: M=Mega, k=kilo, m=milli");
    FormCreate();
}
