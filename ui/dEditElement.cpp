/*
 * Builds one property dialog for many element kinds from the kind's table entry, so captions,
 * units, limits and notes come from data and not from a class per kind. Both public constructors
 * pack their arguments into a TElementEdit and hand it to a third, which then takes one of two
 * paths: rows of value fields, or a rectifier choice with read-only ratings. The value fields are
 * addressed by row index, while the element's values are numbered by slot, and FieldOfSlot
 * translates between the two. The calculators and the stepped load only write text into the
 * fields.
 */
#include "dEditElement.h"

#include "VolCalc.h"
#include "ZsrcCalc.h"
#include "uFormat.h"
#include "uHelp.h"
#include "uMessages.h"
#include "uXMLRectList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <stdexcept>

namespace {

// Throws for a kind without a table entry, so callers can use the result without a null check.
const TElementKindInfo& Described(TElementKind Kind) {
    const TElementKindInfo* Info = FindElementKind(Kind);
    if (!Info) throw std::logic_error("No property editor defined in TElement::Edit()");
    return *Info;
}

// Runs before the base class is built, because the title, help keyword and two of the values
// passed to TPropertyForm are read from the bundle it returns.
TElementEdit EditOf(TElementKind Kind, const std::array<TValueRef, 4>& Values) {
    TElementEdit E;
    E.Kind = &Described(Kind);
    for (size_t i = 0; i < Values.size(); ++i)
        E.Values[i] = Values[i];
    return E;
}

// Leaves Values as default-made: a rectifier has no value rows, although two of those entries
// still go to the base constructor.
TElementEdit RectifierEdit(const std::string& Name, TXMLRectEntry* Entry, const std::string& Type) {
    TElementEdit E;
    E.Kind = &Described(TElementKind::ekRectifier);
    E.RectName = Name;
    E.RectEntry = Entry;
    E.RectType = Type;
    return E;
}

// A string_view need not end in a zero byte, so the length is passed along.
QString Text(std::string_view S) {
    return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size()));
}

// A label that reads like a link and answers a click or Space / Enter when focused.
class TLinkLabel : public QLabel {
public:
    TLinkLabel(const QString& Text, QWidget* Parent, std::function<void()> AOnClick)
        : QLabel(Text, Parent), OnClick(std::move(AOnClick)) {
        setTextFormat(Qt::PlainText);
        QFont F = font();
        F.setUnderline(true);
        setFont(F);
        QPalette P = palette();
        P.setColor(QPalette::WindowText, P.color(QPalette::Link));
        setPalette(P);
        setCursor(Qt::PointingHandCursor);
        // Tab reaches the link, but clicking it does not take the focus away from another control.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* Event) override {
        QLabel::mouseReleaseEvent(Event);
        // Acts on release and only inside the label, so dragging off before letting go cancels the
        // click.
        if (rect().contains(Event->position().toPoint())) OnClick();
    }
    void keyPressEvent(QKeyEvent* Event) override {
        if (Event->key() == Qt::Key_Space) {
            OnClick();
            return;
        }
        QLabel::keyPressEvent(Event);
    }

private:
    std::function<void()> OnClick;
};

} // namespace

TdlgEditElement::TdlgEditElement(QWidget* Parent, TElementKind Kind,
                                 const std::array<TValueRef, 4>& Values)
    : TdlgEditElement(Parent, EditOf(Kind, Values)) {}

TdlgEditElement::TdlgEditElement(QWidget* Parent, const std::string& RectName,
                                 TXMLRectEntry* RectEntry, const std::string& Type)
    : TdlgEditElement(Parent, RectifierEdit(RectName, RectEntry, Type)) {}

// The rectifier branch returns early, since AddRectifierChoice finishes its own layout and no
// value rows, tab order or step controls exist there. On the other path the rows must be added
// first: the calculator buttons sit beside them and the tab order starts from the last field.
TdlgEditElement::TdlgEditElement(QWidget* Parent, const TElementEdit& Edit)
    : TPropertyForm(Parent, Edit.Values[0], Edit.Values[3], Text(Edit.Kind->Dialog.Title),
                    Text(Edit.Kind->Dialog.HelpKeyword)),
      Info(*Edit.Kind), FRectName(Edit.RectName), FRectEntry(Edit.RectEntry) {
    setObjectName(Text(Info.Dialog.ObjectName));
    if (ChoosesRectifier()) {
        AddRectifierChoice(Edit.RectType);
        return;
    }
    AddRows(Edit);
    if (Info.Dialog.Extra == TDialogExtra::Calculators) AddCalculators();
    if (!Info.Dialog.Note.empty()) {
        labNote = new QLabel(Text(Info.Dialog.Note), this);
        labNote->setObjectName("labNote");
        labNote->setWordWrap(true);
        FieldGrid->addWidget(labNote, TakeRow(), 0, 1, 4);
    }
    FinishLayout(FieldGrid, Text(Info.Dialog.Reminder));
    if (btnCalcV) {
        // Tab goes from field to field; the calculator buttons come after all of them.
        setTabOrder(FieldEdit(FieldCount() - 1), btnCalcV);
        setTabOrder(btnCalcV, btnCalc);
        setTabOrder(btnCalc, btnOK);
    }
    if (cbSteppedLoad) UpdateStepControls();
    FormCreate();
    if (cbSteppedLoad) {
        // Whether the load is stepped is not stored but derived: currents of 0.5 and 0.5 open
        // unticked, 0.5 and 1 open ticked. setChecked does not emit clicked, so cbSteppedLoadClick
        // stays out of it and cannot overwrite the second current or the time; the controls are
        // therefore updated by hand.
        cbSteppedLoad->setChecked(Value1.Get() != Edit.Values[1].Get());
        UpdateStepControls();
    }
}

void TdlgEditElement::AddRows(const TElementEdit& Edit) {
    for (const TKindValue& V : Info.Values) {
        // Slots count from 1 and the array from 0, so slot 4 takes Edit.Values[3]. Fields are
        // added in the order of Info.Values, which is what lets FieldOfSlot use a position in that
        // table as a field index.
        AddField(Text(V.EditName), Text(V.Caption), Text(V.Unit), Edit.Values[V.Slot - 1], V.Limit);
        // The stepped load's box sits under the first current and enables the rows after it.
        if (Info.Dialog.Extra == TDialogExtra::SteppedLoad && !cbSteppedLoad) {
            cbSteppedLoad = new QCheckBox("Stepped load", this);
            cbSteppedLoad->setObjectName("cbSteppedLoad");
            FieldGrid->addWidget(cbSteppedLoad, TakeRow(), 1, 1, 2);
            // Connected to clicked and not toggled, so only the user's own change rewrites the
            // fields.
            connect(cbSteppedLoad, &QCheckBox::clicked, this, &TdlgEditElement::cbSteppedLoadClick);
        }
    }
}

void TdlgEditElement::AddCalculators() {
    btnCalcV = new QPushButton("...", this);
    btnCalcV->setObjectName("btnCalcV");
    btnCalcV->setToolTip("Off-load voltage calculator");
    btnCalc = new QPushButton("...", this);
    btnCalc->setObjectName("btnCalc");
    btnCalc->setToolTip("Source impedance calculator");
    // The buttons show only "...": screen readers say what they open.
    btnCalcV->setAccessibleName(btnCalcV->toolTip());
    btnCalc->setAccessibleName(btnCalc->toolTip());
    for (QPushButton* B : {btnCalcV, btnCalc}) {
        B->setFixedWidth(B->fontMetrics().horizontalAdvance("...") + 20);
        // Push buttons in a dialog are auto-default, which would let Enter press a calculator
        // button.
        B->setAutoDefault(false);
        // Opening a calculator must not run the check of the edit being left.
        B->setFocusPolicy(Qt::TabFocus);
    }
    // These grid places are fixed: reordering Info.Values moves the fields but not the buttons.
    FieldGrid->addWidget(btnCalcV, 0, 3);
    FieldGrid->addWidget(btnCalc, 1, 3);
    connect(btnCalcV, &QPushButton::clicked, this, &TdlgEditElement::btnCalcVClick);
    connect(btnCalc, &QPushButton::clicked, this, &TdlgEditElement::btnCalcClick);
}

void TdlgEditElement::AddRectifierChoice(const std::string& ListType) {
    CentreOnScreen = false;
    comRectname = new QComboBox(this);
    comRectname->setObjectName("comRectname");
    comRectname->setEditable(false);
    comRectname->setMinimumWidth(180);
    auto* LabName = new QLabel("Rectifier", this);
    LabName->setBuddy(comRectname);
    auto* Top = new QHBoxLayout;
    Top->addWidget(LabName);
    Top->addWidget(comRectname, 1);

    auto* Group = new QGroupBox("Rectifier parameters", this);
    auto* Grid = new QGridLayout(Group);
    Grid->setHorizontalSpacing(12);
    // Adds a caption, value and unit as one row and returns the value label, which
    // comRectnameChange fills later.
    auto Row = [&](int R, const char* Caption, const char* Name, const char* Unit) {
        Grid->addWidget(new QLabel(Caption, Group), R, 0);
        auto* Value = new QLabel(Group);
        Value->setObjectName(Name);
        Value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Value->setMinimumWidth(80);
        Value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        Grid->addWidget(Value, R, 1);
        Grid->addWidget(new QLabel(Unit, Group), R, 2);
        return Value;
    };
    labPIV = Row(0, "PIV", "labPIV", "V");
    labIFSM = Row(1, "IFSM", "labIFSM", "A");
    labIFRM = Row(2, "IFRM", "labIFRM", "A");
    Grid->setColumnStretch(3, 1);

    labNote = new QLabel(Text(Info.Dialog.Note), this);
    labNote->setObjectName("labNote");
    labNote->setWordWrap(true);
    Label9 = new TLinkLabel("Click here for \"How to\" add new rectifiers", this,
                            [this] { Label9Click(); });
    Label9->setObjectName("Label9");

    auto* Body = new QVBoxLayout;
    Body->setSpacing(10);
    Body->addLayout(Top);
    Body->addWidget(Group);
    Body->addWidget(labNote);
    Body->addWidget(Label9);
    FinishLayout(Body, Text(Info.Dialog.Reminder));
    // Wrapped text needs a width to settle its height.
    labNote->setFixedWidth(Group->sizeHint().width() + 140);

    // The list shows rectifiers of one type. The element's own entry decides it, then the
    // library's entry of the same name, and the caller's type serves only when neither exists.
    std::string Type = ListType;
    if (FRectEntry)
        Type = FRectEntry->type;
    else if (const TXMLRectEntry* Known = XMLRectList.Find(FRectName))
        Type = Known->type;
    std::vector<std::string> Names;
    XMLRectList.GetNames(Names, Type);
    for (const std::string& N : Names)
        comRectname->addItem(QString::fromStdString(N));
    // A name missing from the library selects nothing and keeps the element's rectifier.
    const int Index = comRectname->findText(QString::fromStdString(FRectName),
                                            Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Filling an empty combo box selects its first item, so an index of -1 must be set explicitly
    // to undo that.
    comRectname->setCurrentIndex(Index);
    // A rectifier the library lacks is named, so the user sees what is to be replaced.
    if (Index < 0 && !FRectName.empty())
        comRectname->setPlaceholderText(QString::fromStdString(EchoName(FRectName)) + " (missing)");
    // Called once by hand, as the signal is connected only afterwards and the ratings would
    // otherwise stay blank until the user picks another name.
    comRectnameChange();
    connect(comRectname, &QComboBox::currentIndexChanged, this,
            &TdlgEditElement::comRectnameChange);
}

// Gives null when no field has that object name.
QLineEdit* TdlgEditElement::Edit(const QString& Name) const {
    for (int I = 0; I < FieldCount(); ++I)
        if (FieldEdit(I)->objectName() == Name) return FieldEdit(I);
    return nullptr;
}

// True means that the field exists and its check was run, not that its value passed.
bool TdlgEditElement::LeaveField(const QString& Name) {
    for (int I = 0; I < FieldCount(); ++I) {
        if (FieldEdit(I)->objectName() != Name) continue;
        CheckField(I);
        return true;
    }
    return false;
}

// For a kind whose rows hold slots 1 and 4, slot 4 gives field 1. The result is -1 for a slot the
// kind lacks, and callers here pass it straight to FieldEdit, so a kind with calculators needs
// slots 1 and 4, and one with a stepped load slots 2 and 3.
int TdlgEditElement::FieldOfSlot(int Slot) const {
    for (size_t I = 0; I < Info.Values.size(); ++I)
        if (Info.Values[I].Slot == Slot) return static_cast<int>(I);
    return -1;
}

// ---- Transformer: the calculators -----------------------------------------------------------

void TdlgEditElement::ShowCalculated(double Voltage, double Impedance) {
    try {
        // Both numbers are formatted before either field is touched, so an exception leaves the
        // old pair in place instead of a new voltage beside an old impedance.
        const QString V = FormatValue(Voltage);
        const QString R = FormatValue(Impedance);
        FieldEdit(FieldOfSlot(1))->setText(V);
        FieldEdit(FieldOfSlot(4))->setText(R);
    } catch (const std::exception& E) {
        MessageDlg(this, "Error", QString::fromStdString(E.what()), TMsgIcon::Error,
                   TMsgButtons::OK, "");
    }
}

void TdlgEditElement::btnCalcVClick() {
    TfrmOLVcalc Calc(this);
    // Either calculator yields both voltage and impedance, so accepting one replaces both fields;
    // cancelling changes neither.
    if (Calc.exec() == QDialog::Accepted) ShowCalculated(Calc.Voltage(), Calc.Impedance());
}

void TdlgEditElement::btnCalcClick() {
    TfrmZSRCcalc Calc(this);
    if (Calc.exec() == QDialog::Accepted) ShowCalculated(Calc.Voltage(), Calc.Impedance());
}

// ---- Current sink: the stepped load ---------------------------------------------------------

void TdlgEditElement::UpdateStepControls() {
    if (!cbSteppedLoad) return;
    const bool On = cbSteppedLoad->isChecked();
    // Starts at 1 because the first current stays editable whether or not the load is stepped.
    for (int I = 1; I < FieldCount(); ++I) {
        Field(I).Caption->setEnabled(On);
        Field(I).Edit->setEnabled(On);
        Field(I).Unit->setEnabled(On);
    }
}

void TdlgEditElement::cbSteppedLoadClick() {
    // Ticking the box only enables the fields; it does not bring back a second current or time
    // overwritten by an earlier untick.
    UpdateStepControls();
    if (!cbSteppedLoad->isChecked()) {
        // A single current: the second is the first, and the step never comes.
        FieldEdit(FieldOfSlot(2))->setText(FieldEdit(0)->text());
        FieldEdit(FieldOfSlot(3))->setText("0");
    }
}

void TdlgEditElement::FieldAccepted(int Index) {
    // While the box is unticked the second current has to follow the first. Left at its old value
    // it would differ, and the constructor would show the load as stepped the next time.
    if (cbSteppedLoad && Index == 0 && !cbSteppedLoad->isChecked())
        FieldEdit(FieldOfSlot(2))->setText(FieldEdit(0)->text());
}

// ---- Rectifier: the choice from the library -------------------------------------------------

void TdlgEditElement::comRectnameChange() {
    if (!comRectname) return;
    // With nothing selected FRectEntry is left alone, so a rectifier missing from the library
    // still shows the ratings of the entry the element brought along.
    if (comRectname->currentIndex() >= 0) {
        try {
            FRectEntry = XMLRectList.RectObject(comRectname->currentText().toStdString());
        } catch (const std::exception& E) {
            MessageDlg(this, "Error", QString::fromStdString(E.what()), TMsgIcon::Error,
                       TMsgButtons::OK, "");
        }
    }
    if (FRectEntry) {
        labPIV->setText(FormatNumber(FRectEntry->vpiv));
        labIFSM->setText(FormatNumber(FRectEntry->ipks));
        labIFRM->setText(FormatNumber(FRectEntry->ipkr));
    } else {
        // Without an entry the ratings are blanked, so no figures from another rectifier remain.
        for (QLabel* L : {labPIV, labIFSM, labIFRM})
            L->clear();
    }
}

void TdlgEditElement::Label9Click() {
    ShowHelp(QString("rplx2help/adding_rectifiers.html"));
}

void TdlgEditElement::WriteValues() {
    if (!ChoosesRectifier()) {
        TPropertyForm::WriteValues();
        return;
    }
    // FRectEntry follows the selection while the dialog is open, but the name changes only here.
    // With no selection it keeps the element's present name, even one the library lacks.
    if (comRectname->currentIndex() >= 0) FRectName = comRectname->currentText().toStdString();
}
