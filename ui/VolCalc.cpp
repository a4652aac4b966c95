#include "VolCalc.h"

#include "cPropertyForm.h"
#include "uHelp.h"
#include "uMessages.h"
#include "uRegistry.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace {
const QString HelpKeyword = "rplx2help/off_load_voltage_calculator.html";

QLineEdit* NewEdit(QWidget* Parent, const char* Name, bool ReadOnly) {
    auto* E = new QLineEdit(Parent);
    E->setObjectName(Name);
    E->setFixedWidth(100);
    E->setAlignment(Qt::AlignRight);
    if (ReadOnly) {
        E->setReadOnly(true);
        E->setFocusPolicy(Qt::NoFocus);
    }
    return E;
}
} // namespace

TfrmOLVcalc::TfrmOLVcalc(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("frmOLVcalc");
    setWindowTitle("Off-Load Voltage Calculator");
    setModal(true);
    SetHelpKeyword(this, HelpKeyword);
    auto* F1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(F1, &QShortcut::activated, this, &TfrmOLVcalc::btnHelpClick);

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

    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    btnHelp = new QPushButton("Help", this);
    btnHelp->setObjectName("btnHelp");
    // Buttons take no focus on a click: OK runs the check of the edit being left itself.
    for (QPushButton* B : {btnOK, btnCancel, btnHelp}) B->setFocusPolicy(Qt::TabFocus);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &TfrmOLVcalc::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmOLVcalc::btnCancelClick);
    connect(btnHelp, &QPushButton::clicked, this, &TfrmOLVcalc::btnHelpClick);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    Buttons->addWidget(btnOK);
    Buttons->addWidget(btnCancel);
    Buttons->addWidget(btnHelp);

    auto* Main = new QVBoxLayout(this);
    Main->addWidget(Data);
    Main->addWidget(Results);
    Main->addLayout(Buttons);
    Main->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(edtRmsV, edtRmsA);
    setTabOrder(edtRmsA, edtReg);
    setTabOrder(edtReg, btnOK);
    setTabOrder(btnOK, btnCancel);
    setTabOrder(btnCancel, btnHelp);

    new TEditExit(edtRmsV, [this] { edtRmsVExit(); });
    new TEditExit(edtRmsA, [this] { edtRmsAExit(); });
    new TEditExit(edtReg, [this] { edtRegExit(); });

    // FormCreate
    FRmsV = Options->OLVCRMSV();
    FRmsA = Options->OLVCRMSA();
    FReg = Options->OLVCReg();
    SetFResult(false);
    ShowParams();
    ShowResults();
}

double TfrmOLVcalc::GetFpValue(const QString& Text) {
    double X = 0;
    if (TPropertyForm::ToNumber(Text, X)) return X;
    MessageDlg(this, "Warning", "The value " + Text + " is not a valid floating point value",
               TMsgIcon::Warning, TMsgButtons::OK, "");
    return 0;
}

void TfrmOLVcalc::ShowParams() {
    edtRmsV->setText(TPropertyForm::FormatNumber(FRmsV));
    edtRmsA->setText(TPropertyForm::FormatNumber(FRmsA));
    edtReg->setText(TPropertyForm::FormatNumber(FReg));
}

void TfrmOLVcalc::ShowResults() {
    if (!FResult) {
        edtVol->setText("?");
        edtZsrc->setText("?");
        return;
    }
    const double Voff = (FReg / 100 + 1) * FRmsV;
    const double Zsrc = (Voff - FRmsV) / FRmsA;
    edtVol->setText(TPropertyForm::FormatNumber(Voff));
    edtZsrc->setText(TPropertyForm::FormatNumber(Zsrc));
}

void TfrmOLVcalc::SetFResult(bool Value) {
    FResult = Value;
    btnOK->setEnabled(Value);
}

void TfrmOLVcalc::FormActivate() { ShowParams(); }

bool TfrmOLVcalc::InputExit(QLineEdit* Edit, double& Input, double Min, double Max,
                            const QString& Message) {
    const double X = GetFpValue(Edit->text());
    bool Ok = X != 0;
    if (Ok && !(X >= Min && X <= Max)) {
        MessageDlg(this, "Warning", Message, TMsgIcon::Warning, TMsgButtons::OK, "");
        Ok = false;
    }
    if (!Ok) {
        SetFResult(false);
        TEditExit::FocusQuietly(Edit);
        return false;
    }
    SetFResult(true);
    Input = X;
    ShowResults();
    return true;
}

void TfrmOLVcalc::edtRmsVExit() {
    InputExit(edtRmsV, FRmsV, 0.01, 10000,
              "The value for RMS voltage must be between 0.01 and 10000");
}

void TfrmOLVcalc::edtRmsAExit() {
    InputExit(edtRmsA, FRmsA, 0.001, 1000,
              "The value for RMS current must be between 0.001 and 1000");
}

void TfrmOLVcalc::edtRegExit() {
    InputExit(edtReg, FReg, 0.1, 50, "The value for regulation must be between 0.1 and 50");
}

void TfrmOLVcalc::btnOKClick() {
    // Enter in an input edit confirms what was typed there, not the last accepted value.
    QWidget* Focus = focusWidget();
    if (Focus == edtRmsV) edtRmsVExit();
    else if (Focus == edtRmsA) edtRmsAExit();
    else if (Focus == edtReg) edtRegExit();
    if (!FResult) return;
    FVoltage = GetFpValue(edtVol->text());
    FImpedance = GetFpValue(edtZsrc->text());
    try {
        Options->SetOLVCReg(FReg);
        Options->SetOLVCRMSA(FRmsA);
        Options->SetOLVCRMSV(FRmsV);
    } catch (const std::exception& E) {
        // The results stand; only the remembered inputs are lost.
        MessageDlg(this, "Error", QString::fromStdString(E.what()), TMsgIcon::Error,
                   TMsgButtons::OK, "");
    }
    accept();
}

void TfrmOLVcalc::btnCancelClick() { reject(); }

void TfrmOLVcalc::btnHelpClick() { ShowHelp(HelpKeyword); }

void TfrmOLVcalc::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    FormActivate();
}

void TfrmOLVcalc::changeEvent(QEvent* Event) {
    QDialog::changeEvent(Event);
    if (Event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}
