#include "ZsrcCalc.h"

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
const QString HelpKeyword = "rplx2help/source_impedance_calculator.html";
const QString ResistorKeyword = "rplx2help/edit_resistor_properties.html";

QLineEdit* NewEdit(QWidget* Parent, const char* Name, const QString& Hint, bool ReadOnly) {
    auto* E = new QLineEdit(Parent);
    E->setObjectName(Name);
    E->setFixedWidth(100);
    E->setAlignment(Qt::AlignRight);
    E->setToolTip(Hint);
    if (ReadOnly) {
        E->setReadOnly(true);
        E->setFocusPolicy(Qt::NoFocus);
    }
    return E;
}
} // namespace

TfrmZSRCcalc::TfrmZSRCcalc(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("frmZSRCcalc");
    setWindowTitle("Source Impedance Calculator");
    setModal(true);
    SetHelpKeyword(this, HelpKeyword);
    auto* F1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(F1, &QShortcut::activated, this, &TfrmZSRCcalc::HelpBtnClick);

    auto* Data = new QGroupBox("Measured/Manufacturers data", this);
    auto* DataGrid = new QGridLayout(Data);
    edtVpri = NewEdit(Data, "edtVpri", "AC primary voltage", false);
    edtVsec = NewEdit(Data, "edtVsec", "AC secondary voltage (off load)", false);
    edtRpri = NewEdit(Data, "edtRpri", "Primary winding resistance", false);
    edtRsec = NewEdit(Data, "edtRsec", "Secondary winding resistance", false);
    auto Head = [Data](const QString& Text) {
        auto* L = new QLabel(Text, Data);
        L->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        return L;
    };
    DataGrid->addWidget(Head("Primary"), 0, 1);
    DataGrid->addWidget(Head("Secondary"), 0, 2);
    auto* LabSupply = new QLabel("Supply voltage", Data);
    LabSupply->setBuddy(edtVpri);
    DataGrid->addWidget(LabSupply, 1, 0);
    DataGrid->addWidget(edtVpri, 1, 1);
    DataGrid->addWidget(edtVsec, 1, 2);
    DataGrid->addWidget(new QLabel("V RMS", Data), 1, 3);
    auto* LabOffLoad = new QLabel("Off-load voltage", Data);
    LabOffLoad->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont Small = LabOffLoad->font();
    Small.setPointSizeF(Small.pointSizeF() * 0.85);
    LabOffLoad->setFont(Small);
    DataGrid->addWidget(LabOffLoad, 2, 2);
    auto* LabWinding = new QLabel("Winding resistance", Data);
    LabWinding->setBuddy(edtRpri);
    DataGrid->addWidget(LabWinding, 3, 0);
    DataGrid->addWidget(edtRpri, 3, 1);
    DataGrid->addWidget(edtRsec, 3, 2);
    DataGrid->addWidget(new QLabel("Ohms", Data), 3, 3);
    DataGrid->setColumnStretch(4, 1);

    auto* Results = new QGroupBox("Results", this);
    auto* ResGrid = new QGridLayout(Results);
    edtTurnsRatio = NewEdit(Results, "edtTurnsRatio", "Turns ratio 1:N", true);
    edtZsrc = NewEdit(Results, "edtZsrc", "Source impedance of transformer", true);
    auto* LabRatio = new QLabel("Turns ratio", Results);
    LabRatio->setToolTip("Turns ratio 1:N");
    auto* LabZ = new QLabel("Estimated impedance", Results);
    LabZ->setToolTip("Source impedance of transformer");
    ResGrid->addWidget(LabRatio, 0, 0);
    ResGrid->addWidget(edtTurnsRatio, 0, 1);
    ResGrid->addWidget(LabZ, 1, 0);
    ResGrid->addWidget(edtZsrc, 1, 1);
    ResGrid->addWidget(new QLabel("Ohms", Results), 1, 2);
    ResGrid->setColumnStretch(3, 1);
    const int LabelWidth = std::max(LabWinding->sizeHint().width(), LabZ->sizeHint().width());
    DataGrid->setColumnMinimumWidth(0, LabelWidth);
    ResGrid->setColumnMinimumWidth(0, LabelWidth);

    OKBtn = new QPushButton("OK", this);
    OKBtn->setObjectName("OKBtn");
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    HelpBtn = new QPushButton("Help", this);
    HelpBtn->setObjectName("HelpBtn");
    // Buttons take no focus on a click: OK runs the check of the edit being left itself.
    for (QPushButton* B : {OKBtn, CancelBtn, HelpBtn}) B->setFocusPolicy(Qt::TabFocus);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &TfrmZSRCcalc::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TfrmZSRCcalc::CancelBtnClick);
    connect(HelpBtn, &QPushButton::clicked, this, &TfrmZSRCcalc::HelpBtnClick);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    Buttons->addWidget(OKBtn);
    Buttons->addWidget(CancelBtn);
    Buttons->addWidget(HelpBtn);

    auto* Main = new QVBoxLayout(this);
    Main->addWidget(Data);
    Main->addWidget(Results);
    Main->addLayout(Buttons);
    Main->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(edtVpri, edtVsec);
    setTabOrder(edtVsec, edtRpri);
    setTabOrder(edtRpri, edtRsec);
    setTabOrder(edtRsec, OKBtn);
    setTabOrder(OKBtn, CancelBtn);
    setTabOrder(CancelBtn, HelpBtn);

    new TEditExit(edtVpri, [this] { edtVpriExit(); });
    new TEditExit(edtVsec, [this] { edtVsecExit(); });
    new TEditExit(edtRpri, [this] { edtRpriExit(); });
    new TEditExit(edtRsec, [this] { edtRsecExit(); });

    // FormCreate
    FVpri = Options->SrcVPri();
    FVsec = Options->SrcVSec();
    FRpri = Options->SrcRPri();
    FRsec = Options->SrcRSec();
    SetFResult(false);
    ShowParams();
    ShowResults();
}

QString TfrmZSRCcalc::CutDecimals(const QString& Text, int Len) {
    const QString Sep = TPropertyForm::NumberLocale().decimalPoint();
    // Cutting the digits of an exponent text would change its magnitude.
    if (!Text.contains(Sep) || Text.contains(QLatin1Char('E'), Qt::CaseInsensitive)) return Text;
    QString S = Text;
    while (S.size() > Len && !S.endsWith(Sep)) S.chop(1);
    return S;
}

double TfrmZSRCcalc::GetFpValue(const QString& Text) {
    double X = 0;
    if (TPropertyForm::ToNumber(Text, X)) return X;
    MessageDlg(this, "Error", "The value " + Text + " is not a valid floating point value",
               TMsgIcon::Warning, TMsgButtons::OKHelp, HelpKeyword);
    return 0;
}

void TfrmZSRCcalc::ShowParams() {
    edtVpri->setText(TPropertyForm::FormatNumber(FVpri));
    edtVsec->setText(TPropertyForm::FormatNumber(FVsec));
    edtRpri->setText(TPropertyForm::FormatNumber(FRpri));
    edtRsec->setText(TPropertyForm::FormatNumber(FRsec));
}

void TfrmZSRCcalc::ShowResults() {
    if (!FResult) {
        edtTurnsRatio->setText("?");
        edtZsrc->setText("?");
        return;
    }
    const double N = FVsec / FVpri;
    // The primary resistance reflected through the square of the turns ratio.
    const double Z = N * FRpri * N + FRsec;
    edtTurnsRatio->setText(TPropertyForm::FormatNumber(N));
    edtZsrc->setText(TPropertyForm::FormatNumber(Z));
}

void TfrmZSRCcalc::SetFResult(bool Value) {
    FResult = Value;
    OKBtn->setEnabled(Value);
}

void TfrmZSRCcalc::FormActivate() { ShowParams(); }

bool TfrmZSRCcalc::InputExit(QLineEdit* Edit, double& Input, double Min, double Max,
                             const QString& Message, const QString& Keyword) {
    const double X = GetFpValue(Edit->text());
    bool Ok = X != 0;
    if (Ok && !(X >= Min && X <= Max)) {
        MessageDlg(this, "Error", Message, TMsgIcon::Warning, TMsgButtons::OKHelp, Keyword);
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

void TfrmZSRCcalc::edtVpriExit() {
    InputExit(edtVpri, FVpri, 0.01, 10000,
              "The value for primary voltage must be between 0.01 and 10000", HelpKeyword);
}

void TfrmZSRCcalc::edtVsecExit() {
    InputExit(edtVsec, FVsec, 0.01, 10000,
              "The value for secondary voltage must be between 0.01 and 10000", HelpKeyword);
}

void TfrmZSRCcalc::edtRpriExit() {
    InputExit(edtRpri, FRpri, 0.001, 100000,
              "The value for primary resistance must be between 0.001 and 100000",
              ResistorKeyword);
}

void TfrmZSRCcalc::edtRsecExit() {
    InputExit(edtRsec, FRsec, 0.001, 100000,
              "The value for secondary resistance must be between 0.001 and 100000",
              ResistorKeyword);
}

void TfrmZSRCcalc::OKBtnClick() {
    // Enter in an input edit confirms what was typed there, not the last accepted value.
    QWidget* Focus = focusWidget();
    if (Focus == edtVpri) edtVpriExit();
    else if (Focus == edtVsec) edtVsecExit();
    else if (Focus == edtRpri) edtRpriExit();
    else if (Focus == edtRsec) edtRsecExit();
    if (!FResult) return;
    edtVsec->setText(CutDecimals(edtVsec->text(), 5));
    edtZsrc->setText(CutDecimals(edtZsrc->text(), 5));
    FVoltage = GetFpValue(edtVsec->text());
    FImpedance = GetFpValue(edtZsrc->text());
    try {
        Options->SetSrcRPri(FRpri);
        Options->SetSrcRSec(FRsec);
        Options->SetSrcVPri(FVpri);
        Options->SetSrcVSec(FVsec);
    } catch (const std::exception& E) {
        // The results stand; only the remembered inputs are lost.
        MessageDlg(this, "Error", QString::fromStdString(E.what()), TMsgIcon::Error,
                   TMsgButtons::OK, "");
    }
    accept();
}

void TfrmZSRCcalc::CancelBtnClick() { reject(); }

void TfrmZSRCcalc::HelpBtnClick() { ShowHelp(HelpKeyword); }

void TfrmZSRCcalc::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    FormActivate();
}

void TfrmZSRCcalc::changeEvent(QEvent* Event) {
    QDialog::changeEvent(Event);
    if (Event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}
