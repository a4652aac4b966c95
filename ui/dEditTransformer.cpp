/*
 * Edits a transformer's voltage and source resistance, either typed in or worked out by one of two
 * calculator dialogs. Both calculators return a voltage and an impedance, and ShowCalculated puts
 * the pair into the two edits as text. Nothing is written to the element at that point.
 */
#include "dEditTransformer.h"

#include "uValueText.h"

#include "VolCalc.h"
#include "ZsrcCalc.h"
#include "uMessages.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <stdexcept>

TdlgEditTransformer::TdlgEditTransformer(QWidget* Parent, TValueRef AValue1, TValueRef AValue4)
    : TPropertyForm(Parent, AValue1, AValue4, "Edit transformer properties",
                    "rplx2help/edit_transformer_properties.html") {
    setObjectName("dlgEditTransformer");
    AddField("edtValue", "Value", "RMS V", AValue1, *ValueLimitFor(TElementKind::ekTransformer, 1));
    AddField("edtRes", "Source res", "Ohms", AValue4,
             *ValueLimitFor(TElementKind::ekTransformer, 4));
    edtValue = FieldEdit(0);
    edtRes = FieldEdit(1);

    btnCalcV = new QPushButton("...", this);
    btnCalcV->setObjectName("btnCalcV");
    btnCalcV->setToolTip("Off-load voltage calculator");
    btnCalc = new QPushButton("...", this);
    btnCalc->setObjectName("btnCalc");
    btnCalc->setToolTip("Source impedance calculator");
    for (QPushButton* B : {btnCalcV, btnCalc}) {
        B->setFixedWidth(B->fontMetrics().horizontalAdvance("...") + 20);
        // Push buttons in a dialog are auto-default unless told otherwise, so Enter in a field
        // could open a calculator instead of going to OK.
        B->setAutoDefault(false);
        // Opening a calculator must not run the check of the edit being left.
        B->setFocusPolicy(Qt::TabFocus);
    }
    // The buttons sit in the fourth column beside fields 0 and 1, which is why the note below
    // spans four columns.
    FieldGrid->addWidget(btnCalcV, 0, 3);
    FieldGrid->addWidget(btnCalc, 1, 3);
    connect(btnCalcV, &QPushButton::clicked, this, &TdlgEditTransformer::btnCalcVClick);
    connect(btnCalc, &QPushButton::clicked, this, &TdlgEditTransformer::btnCalcClick);

    // A centre-tapped winding is given as one half, as its data sheet gives it (300-0-300 V
    // is entered as 300).
    labNote = new QLabel("Value is the RMS voltage of the secondary; for a full-wave "
                         "(centre-tap) source, of each half of the winding.",
                         this);
    labNote->setObjectName("labNote");
    labNote->setWordWrap(true);
    FieldGrid->addWidget(labNote, TakeRow(), 0, 1, 4);
    FinishLayout(FieldGrid, "Suffix: M=Mega, k=kilo, m=milli");
    // Tab goes from field to field; the calculator buttons come after both fields.
    setTabOrder(edtValue, edtRes);
    setTabOrder(edtRes, btnCalcV);
    setTabOrder(btnCalcV, btnCalc);
    setTabOrder(btnCalc, btnOK);
    FormCreate();
}

void TdlgEditTransformer::ShowCalculated(double Voltage, double Impedance) {
    try {
        // Both numbers are formatted before either edit is touched. If one cannot be formatted,
        // the exception leaves both edits with their old texts, not a new voltage beside an old
        // resistance.
        const QString V = FormatValue(Voltage);
        const QString R = FormatValue(Impedance);
        edtValue->setText(V);
        edtRes->setText(R);
    } catch (const std::exception& E) {
        MessageDlg(this, "Error", QString::fromStdString(E.what()), TMsgIcon::Error,
                   TMsgButtons::OK, "");
    }
}

void TdlgEditTransformer::btnCalcVClick() {
    // The calculator lives only for this call, so its results must be read before returning.
    // Cancelling it leaves both edits alone.
    TfrmOLVcalc Calc(this);
    if (Calc.exec() == QDialog::Accepted) ShowCalculated(Calc.Voltage(), Calc.Impedance());
}

void TdlgEditTransformer::btnCalcClick() {
    TfrmZSRCcalc Calc(this);
    if (Calc.exec() == QDialog::Accepted) ShowCalculated(Calc.Voltage(), Calc.Impedance());
}
