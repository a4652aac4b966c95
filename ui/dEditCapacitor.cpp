#include "dEditCapacitor.h"

#include <QGridLayout>

TdlgEditCapacitor::TdlgEditCapacitor(QWidget* Parent, TValueRef AValue1, TValueRef AValue4)
    : TPropertyForm(Parent, AValue1, AValue4, "Edit capacitor properties",
                    "rplx2help/edit_capacitor_properties.html") {
    setObjectName("dlgEditCapacitor");
    // The lower end sits a little under the 0.001uF of the message, so 1n passes.
    AddField("edtValue", "Value", "Farads", AValue1, 9.9e-10, false, 1,
             "Capacitor value must be in the range 0.001uF to 1,000,000uF",
             "rplx2help/edit_capacitor_properties.html");
    AddField("edtRes", "Resistance", "Ohms", AValue4, 0.001, false, 1e9,
             "Resistor value must be in the range 0.001 to 1E9 ohms",
             "rplx2help/edit_resistor_properties.html");
    edtValue = FieldEdit(0);
    edtRes = FieldEdit(1);
    FinishLayout(FieldGrid, "Suffix: m=milli, u=micro, n=nano, p=pico");
    FormCreate();
}
