#include "fMakeBlock.h"

#include "cIndicatorStyle.h"
#include "uHelp.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QVBoxLayout>

TPickerForm::TPickerForm(QWidget* Parent, const QString& Caption, const QString& HelpKeyword)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      Keyword(HelpKeyword) {
    setWindowTitle(Caption);
    SetHelpKeyword(this, HelpKeyword);
    auto* F1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(F1, &QShortcut::activated, this, &TPickerForm::btnHelpClick);
}

void TPickerForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // The keys start on the choice already made: arrows move it, Enter takes it.
    for (QRadioButton* B : findChildren<QRadioButton*>())
        if (B->isChecked()) B->setFocus(Qt::OtherFocusReason);
}

QRadioButton* TPickerForm::AddChoice(QLayout* Layout, const QString& Name, const QString& Caption) {
    auto* B = new QRadioButton(Caption, this);
    B->setObjectName(Name);
    B->setStyle(VisibleIndicatorStyle());
    Layout->addWidget(B);
    return B;
}

void TPickerForm::Finish(QLayout* Choices) {
    auto* Buttons = new QDialogButtonBox(this);
    QPushButton* Ok = Buttons->addButton(QDialogButtonBox::Ok);
    Ok->setText("OK");
    Ok->setObjectName("btnOK");
    Ok->setDefault(true);
    QPushButton* Cancel = Buttons->addButton(QDialogButtonBox::Cancel);
    Cancel->setText("Cancel");
    Cancel->setObjectName("btnCancel");
    QPushButton* Help = Buttons->addButton(QDialogButtonBox::Help);
    Help->setText("Help");
    Help->setObjectName("btnHelp");
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Help leaves the picker open.
    connect(Buttons, &QDialogButtonBox::helpRequested, this, &TPickerForm::btnHelpClick);
    auto* Main = new QVBoxLayout(this);
    Main->addLayout(Choices);
    Main->addWidget(Buttons);
    setFixedSize(sizeHint());
}

void TPickerForm::btnHelpClick() { ShowHelp(Keyword); }

TfrmMakeSource::TfrmMakeSource(QWidget* Parent)
    : TPickerForm(Parent, "Select type of source", "rplx2help/select_source.html") {
    auto* Columns = new QHBoxLayout;
    auto* SS = new QGroupBox("Solid State", this);
    auto* SSL = new QVBoxLayout(SS);
    rbHWSS = AddChoice(SSL, "rbHWSS", "Half wave");
    rbFWSS = AddChoice(SSL, "rbFWSS", "Full wave");
    rbBRSS = AddChoice(SSL, "rbBRSS", "Bridge");
    rbVDSS = AddChoice(SSL, "rbVDSS", "Voltage doubler");
    auto* VT = new QGroupBox("Vacuum Tube", this);
    auto* VTL = new QVBoxLayout(VT);
    rbHWVT = AddChoice(VTL, "rbHWVT", "Half wave");
    rbFWVT = AddChoice(VTL, "rbFWVT", "Full wave");
    rbBRVT = AddChoice(VTL, "rbBRVT", "Bridge");
    rbVDVT = AddChoice(VTL, "rbVDVT", "Voltage doubler");
    // The two columns are one group: exactly one choice.
    auto* Group = new QButtonGroup(this);
    for (QRadioButton* B : {rbHWSS, rbFWSS, rbBRSS, rbVDSS, rbHWVT, rbFWVT, rbBRVT, rbVDVT})
        Group->addButton(B);
    rbBRSS->setChecked(true);
    Columns->addWidget(SS);
    Columns->addWidget(VT);
    Finish(Columns);
}

TSourceChoice TfrmMakeSource::Choice() const {
    const std::pair<QRadioButton*, TSourceChoice> Map[] = {
        {rbHWSS, TSourceChoice::HWSS}, {rbFWSS, TSourceChoice::FWSS},
        {rbBRSS, TSourceChoice::BRSS}, {rbVDSS, TSourceChoice::VDSS},
        {rbHWVT, TSourceChoice::HWVT}, {rbFWVT, TSourceChoice::FWVT},
        {rbBRVT, TSourceChoice::BRVT}, {rbVDVT, TSourceChoice::VDVT}};
    for (auto [B, C] : Map)
        if (B->isChecked()) return C;
    return TSourceChoice::Unset;
}

TfrmMakeFilter::TfrmMakeFilter(QWidget* Parent)
    : TPickerForm(Parent, "Select type of filter", "rplx2help/select_filter.html") {
    auto* L = new QVBoxLayout;
    rbC = AddChoice(L, "rbC", "C filter");
    rbRC = AddChoice(L, "rbRC", "RC filter");
    rbLC = AddChoice(L, "rbLC", "LC filter");
    rbTapR = AddChoice(L, "rbTapR", "Current tap");
    rbRC->setChecked(true);
    Finish(L);
}

TFilterChoice TfrmMakeFilter::Choice() const {
    if (rbC->isChecked()) return TFilterChoice::C;
    if (rbRC->isChecked()) return TFilterChoice::RC;
    if (rbLC->isChecked()) return TFilterChoice::LC;
    if (rbTapR->isChecked()) return TFilterChoice::Tap;
    return TFilterChoice::Unset;
}

TfrmMakeLoad::TfrmMakeLoad(QWidget* Parent)
    : TPickerForm(Parent, "Select type of load", "rplx2help/select_load.html") {
    auto* L = new QVBoxLayout;
    rbResistive = AddChoice(L, "rbResistive", "Resistive");
    rbCC = AddChoice(L, "rbCC", "Constant current");
    rbResistive->setChecked(true);
    Finish(L);
}

TLoadChoice TfrmMakeLoad::Choice() const {
    if (rbResistive->isChecked()) return TLoadChoice::Resistive;
    if (rbCC->isChecked()) return TLoadChoice::ConstantCurrent;
    return TLoadChoice::Unset;
}
