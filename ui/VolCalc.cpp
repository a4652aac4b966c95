/*
 * Lays out the off-load voltage dialog on top of TCalcForm and does its arithmetic. Leaving an
 * input runs its exit handler, where InputExit checks the text, stores the number in the matching
 * field and calls ShowResults. OK goes through Confirm, which checks the focused input again and
 * then calls TakeResults and SaveInputs. The inputs are loaded from the global Options and written
 * back there on OK, so Options must be set before the dialog is constructed.
 */
#include "VolCalc.h"

#include "uRegistry.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace {
const QString HelpKeyword = "rplx2help/off_load_voltage_calculator.html";
} // namespace

TfrmOLVcalc::TfrmOLVcalc(QWidget* Parent)
    : TCalcForm(Parent, {"frmOLVcalc", "Off-Load Voltage Calculator", HelpKeyword, "Warning", "",
                         "btnOK", "btnCancel", "btnHelp"}) {
    auto* Data = new QGroupBox("Manufacturers data", this);
    auto* DataGrid = new QGridLayout(Data);
    edtRmsV = NewEdit(Data, "edtRmsV", false);
    edtRmsA = NewEdit(Data, "edtRmsA", false);
    edtReg = NewEdit(Data, "edtReg", false);
    auto* LabNominal = new QLabel("Nominal output", Data);
    LabNominal->setBuddy(edtRmsV);
    auto* LabReg = new QLabel("Regulation", Data);
    LabReg->setBuddy(edtReg);
    DataGrid->addWidget(LabNominal, 0, 0);
    DataGrid->addWidget(edtRmsV, 0, 1);
    DataGrid->addWidget(new QLabel("V", Data), 0, 2);
    DataGrid->addWidget(edtRmsA, 0, 3);
    DataGrid->addWidget(new QLabel("A", Data), 0, 4);
    DataGrid->addWidget(LabReg, 1, 0);
    DataGrid->addWidget(edtReg, 1, 1);
    DataGrid->addWidget(new QLabel("%", Data), 1, 2);
    DataGrid->setColumnStretch(5, 1);

    auto* Results = new QGroupBox("Results", this);
    auto* ResGrid = new QGridLayout(Results);
    edtVol = NewEdit(Results, "edtVol", true);
    edtZsrc = NewEdit(Results, "edtZsrc", true);
    ResGrid->addWidget(new QLabel("Off-load voltage", Results), 0, 0);
    ResGrid->addWidget(edtVol, 0, 1);
    ResGrid->addWidget(new QLabel("VAC RMS", Results), 0, 2);
    ResGrid->addWidget(new QLabel("Source impedance", Results), 1, 0);
    ResGrid->addWidget(edtZsrc, 1, 1);
    ResGrid->addWidget(new QLabel("Ohms", Results), 1, 2);
    ResGrid->setColumnStretch(3, 1);
    // The two groups' label columns line up.
    const int LabelWidth = std::max(DataGrid->itemAtPosition(1, 0)->sizeHint().width(),
                                    ResGrid->itemAtPosition(1, 0)->sizeHint().width());
    DataGrid->setColumnMinimumWidth(0, std::max(LabelWidth, LabNominal->sizeHint().width()));
    ResGrid->setColumnMinimumWidth(0, std::max(LabelWidth, LabNominal->sizeHint().width()));

    // The order of these calls becomes the tab order, and the first input gets the focus on
    // showing. They must precede FinishLayout, which walks the list.
    AddInput(edtRmsV, [this] { edtRmsVExit(); });
    AddInput(edtRmsA, [this] { edtRmsAExit(); });
    AddInput(edtReg, [this] { edtRegExit(); });
    FinishLayout(Data, Results);
    // The base class creates its buttons in FinishLayout, so these aliases cannot be set earlier.
    btnOK = OkButton;
    btnCancel = CancelButton;
    btnHelp = HelpButton;

    // The inputs remembered from the last time.
    FRmsV = Options->OLVCRMSV();
    FRmsA = Options->OLVCRMSA();
    FReg = Options->OLVCReg();
    // Comes after the fields are loaded, because it displays them; it also disables OK until an
    // input passes its check.
    FormCreate();
}

void TfrmOLVcalc::ShowParams() {
    ShowNumber(edtRmsV, FRmsV);
    ShowNumber(edtRmsA, FRmsA);
    ShowNumber(edtReg, FReg);
}

void TfrmOLVcalc::ShowResults() {
    if (!ResultsValid()) {
        ShowUnknown({edtVol, edtZsrc});
        return;
    }
    // 20 V at 2 A with 10 % regulation gives (0.1 + 1) * 20 = 22 V off load and (22 - 20) / 2 = 1
    // ohm.
    const double Voff = (FReg / 100 + 1) * FRmsV;
    const double Zsrc = (Voff - FRmsV) / FRmsA;
    ShowNumber(edtVol, Voff);
    ShowNumber(edtZsrc, Zsrc);
}

void TfrmOLVcalc::edtRmsVExit() {
    // Both limits are accepted. A refused value leaves FRmsV as it was, disables OK and brings the
    // focus back.
    InputExit(edtRmsV, FRmsV, 0.01, 10000,
              "The value for RMS voltage must be between 0.01 and 10000");
}

void TfrmOLVcalc::edtRmsAExit() {
    // The lower limit also keeps a typed zero out of the division in ShowResults.
    InputExit(edtRmsA, FRmsA, 0.001, 1000,
              "The value for RMS current must be between 0.001 and 1000");
}

void TfrmOLVcalc::edtRegExit() {
    InputExit(edtReg, FReg, 0.1, 50, "The value for regulation must be between 0.1 and 50");
}

void TfrmOLVcalc::btnOKClick() {
    Confirm();
}

void TfrmOLVcalc::btnCancelClick() {
    reject();
}

void TfrmOLVcalc::btnHelpClick() {
    ShowHelpPage();
}

void TfrmOLVcalc::TakeResults() {
    // Read back from the displayed text, so the results must be on show: a "?" would raise a
    // warning and return 0.
    FVoltage = ReturnedValue(edtVol);
    FImpedance = ReturnedValue(edtZsrc);
}

void TfrmOLVcalc::SaveInputs() {
    // Confirm catches an exception from these setters and still accepts the dialog; the setters
    // after the failing one are then skipped.
    Options->SetOLVCReg(FReg);
    Options->SetOLVCRMSA(FRmsA);
    Options->SetOLVCRMSV(FRmsV);
}
