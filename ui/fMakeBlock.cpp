/*
 * Builds modal dialogs of radio buttons from the block class descriptions and hands back the kind
 * the user picked. Each derived constructor calls AddClasses, which makes the buttons and ends in
 * Finish, then looks its buttons up by object name and checks a default. That order matters, since
 * Button searches the Choices list that AddClasses fills. StartOn can move the check mark before
 * the dialog is shown, and Choice casts the checked button's stored number back to the family's
 * enum.
 */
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

#include <algorithm>
#include <stdexcept>
#include <string>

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

void TPickerForm::AddClasses(TBlockFamily Family) {
    auto* Group = new QButtonGroup(this);
    // Classes without a group box stack in one column; group boxes stand side by side.
    auto* Column = new QVBoxLayout;
    auto* Columns = new QHBoxLayout;
    std::vector<std::pair<std::string_view, QVBoxLayout*>> Boxes;
    // Buttons appear in the order of BlockClasses(), and a group box takes its place from the
    // first class that names it.
    for (const TBlockClass& C : BlockClasses()) {
        if (C.PickerFamily() != Family) continue;
        QVBoxLayout* Target = Column;
        if (!C.PickerGroup.empty()) {
            auto Box = std::find_if(Boxes.begin(), Boxes.end(),
                                    [&](const auto& B) { return B.first == C.PickerGroup; });
            if (Box == Boxes.end()) {
                auto* Frame = new QGroupBox(
                    QString::fromUtf8(C.PickerGroup.data(), C.PickerGroup.size()), this);
                Columns->addWidget(Frame);
                // insert may move the vector's storage, so Box is taken from its return value and
                // not from the earlier search.
                Box = Boxes.insert(Boxes.end(), {C.PickerGroup, new QVBoxLayout(Frame)});
            }
            Target = Box->second;
        }
        auto* B = new QRadioButton(
            QString::fromUtf8(C.PickerCaption.data(), C.PickerCaption.size()), this);
        B->setObjectName(QString::fromUtf8(C.PickerName.data(), C.PickerName.size()));
        B->setStyle(VisibleIndicatorStyle());
        Target->addWidget(B);
        // Qt makes radio buttons exclusive by parent, and a button laid out in a frame becomes the
        // frame's child. The shared group keeps one choice across the frames.
        Group->addButton(B);
        Choices.push_back({B, C.Choice});
    }
    // With no group box the plain column is the whole layout. Otherwise it goes in as the leftmost
    // column, or is deleted when empty because no layout has taken it over.
    if (Boxes.empty()) {
        delete Columns;
        Finish(Column);
        return;
    }
    if (Column->count() > 0)
        Columns->insertLayout(0, Column);
    else
        delete Column;
    Finish(Columns);
}

// Throws when the class descriptions hold no button of that name, so a renamed PickerName stops
// the picker's constructor instead of leaving a null pointer.
QRadioButton* TPickerForm::Button(const char* Name) const {
    for (const auto& [B, Value] : Choices)
        if (B->objectName() == QLatin1String(Name)) return B;
    throw std::logic_error(std::string("No picker choice ") + Name);
}

int TPickerForm::CheckedChoice() const {
    for (const auto& [B, Value] : Choices)
        if (B->isChecked()) return Value;
    return 0;
}

void TPickerForm::CheckChoice(int Choice) {
    // Checking one button unchecks the previous one through the exclusive group, so the default
    // needs no clearing first.
    for (const auto& [B, Value] : Choices)
        if (Value == Choice && Choice != 0) B->setChecked(true);
}

void TPickerForm::Finish(QLayout* ChoiceLayout) {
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
    Main->addLayout(ChoiceLayout);
    Main->addWidget(Buttons);
    // Fixes the dialog at the size its finished layout asks for, so this has to follow the last
    // widget added; a later one would get no extra room.
    setFixedSize(sizeHint());
}

void TPickerForm::btnHelpClick() {
    ShowHelp(Keyword);
}

TfrmMakeSource::TfrmMakeSource(QWidget* Parent)
    : TPickerForm(Parent, "Select type of source", "rplx2help/select_source.html") {
    AddClasses(TBlockFamily::Source);
    rbHWSS = Button("rbHWSS");
    rbFWSS = Button("rbFWSS");
    rbBRSS = Button("rbBRSS");
    rbVDSS = Button("rbVDSS");
    rbHWVT = Button("rbHWVT");
    rbFWVT = Button("rbFWVT");
    rbBRVT = Button("rbBRVT");
    rbVDVT = Button("rbVDVT");
    // Set after AddClasses, which leaves all buttons unchecked; without it CheckedChoice would
    // give 0.
    rbBRSS->setChecked(true);
}

TSourceChoice TfrmMakeSource::Choice() const {
    return TSourceChoice(CheckedChoice());
}

TfrmMakeFilter::TfrmMakeFilter(QWidget* Parent)
    : TPickerForm(Parent, "Select type of filter", "rplx2help/select_filter.html") {
    AddClasses(TBlockFamily::Filter);
    rbC = Button("rbC");
    rbRC = Button("rbRC");
    rbLC = Button("rbLC");
    rbTapR = Button("rbTapR");
    rbRC->setChecked(true);
}

TFilterChoice TfrmMakeFilter::Choice() const {
    return TFilterChoice(CheckedChoice());
}

TfrmMakeLoad::TfrmMakeLoad(QWidget* Parent)
    : TPickerForm(Parent, "Select type of load", "rplx2help/select_load.html") {
    AddClasses(TBlockFamily::Load);
    rbResistive = Button("rbResistive");
    rbCC = Button("rbCC");
    rbResistive->setChecked(true);
}

TLoadChoice TfrmMakeLoad::Choice() const {
    return TLoadChoice(CheckedChoice());
}
