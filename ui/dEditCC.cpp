/*
 * Edits a constant current sink in three fields: first current, second current and step time. The
 * tick box decides whether the last two can be edited. Unticking it, or accepting a new first
 * current while it is unticked, copies the first current into the second. Field numbers 0, 1 and 2
 * follow the order of the AddField calls.
 */
#include "dEditCC.h"

#include "uValueText.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

TdlgEditCC::TdlgEditCC(QWidget* Parent, TValueRef AValue1, TValueRef AValue2, TValueRef AValue3,
                       TValueRef AValue4)
    : TPropertyForm(Parent, AValue1, AValue4, "Edit constant current sink",
                    "rplx2help/edit_current_properties.html"),
      Value2(AValue2), Value3(AValue3) {
    setObjectName("dlgEditCC");
    AddField("edtValue1", "Value 1", "amps", AValue1,
             *ValueLimitFor(TElementKind::ekCurrentSink, 1));
    cbSteppedLoad = new QCheckBox("Stepped load", this);
    cbSteppedLoad->setObjectName("cbSteppedLoad");
    FieldGrid->addWidget(cbSteppedLoad, TakeRow(), 1, 1, 2);
    AddField("edtValue2", "Value 2", "amps", AValue2,
             *ValueLimitFor(TElementKind::ekCurrentSink, 2));
    AddField("edtValueT", "After...", "seconds", AValue3,
             *ValueLimitFor(TElementKind::ekCurrentSink, 3));
    edtValue1 = FieldEdit(0);
    edtValue2 = FieldEdit(1);
    edtValueT = FieldEdit(2);
    connect(cbSteppedLoad, &QCheckBox::clicked, this, &TdlgEditCC::cbSteppedLoadClick);
    FinishLayout(FieldGrid, "Suffix: k=kilo, m=milli, u=micro");

    UpdateStepControls();
    FormCreate();
    // The tick is not stored but worked out from the two currents: 0.05 and 0.05 open unticked,
    // 0.05 and 0.1 ticked. setChecked does not emit clicked, so UpdateStepControls has to be
    // called again by hand.
    cbSteppedLoad->setChecked(this->Value1.Get() != this->Value2.Get());
    UpdateStepControls();
}

void TdlgEditCC::UpdateStepControls() {
    const bool On = cbSteppedLoad->isChecked();
    for (int I : {1, 2}) {
        Field(I).Caption->setEnabled(On);
        Field(I).Edit->setEnabled(On);
        Field(I).Unit->setEnabled(On);
    }
}

void TdlgEditCC::cbSteppedLoadClick() {
    UpdateStepControls();
    if (!cbSteppedLoad->isChecked()) {
        edtValue2->setText(edtValue1->text());
        edtValueT->setText("0");
    }
}

void TdlgEditCC::FieldAccepted(int Index) {
    // Keeps the two currents equal without a step; a stale second current would tick the box at
    // the next opening.
    if (Index == 0 && !cbSteppedLoad->isChecked()) edtValue2->setText(edtValue1->text());
}
