#include "cCalcForm.h"

#include "cPropertyForm.h"
#include "uHelp.h"
#include "uMessages.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

// The window flags give a title bar without a close button. Look keeps the object names as bare
// pointers until FinishLayout uses them, so they must be literals or live as long.
TCalcForm::TCalcForm(QWidget* Parent, const TLook& ALook)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), Look(ALook) {
    setObjectName(ALook.Name);
    setWindowTitle(ALook.Caption);
    setModal(true);
    SetHelpKeyword(this, ALook.HelpKeyword);
    auto* F1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(F1, &QShortcut::activated, this, &TCalcForm::ShowHelpPage);
}

QLineEdit* TCalcForm::NewEdit(QWidget* Parent, const char* Name, bool ReadOnly,
                              const QString& Hint) {
    auto* E = new QLineEdit(Parent);
    E->setObjectName(Name);
    // Wide enough for a full 15-digit number, so no digit is ever hidden.
    const int Text = E->fontMetrics().horizontalAdvance(QStringLiteral("-8.88888888888888E-88"));
    // At least 100 pixels: a sample text 150 wide gives 166, one 70 wide gives 100.
    E->setFixedWidth(std::max(100, Text + 16));
    E->setAlignment(Qt::AlignRight);
    if (!Hint.isEmpty()) E->setToolTip(Hint);
    if (ReadOnly) {
        E->setReadOnly(true);
        // Tab and clicks pass over a result edit, so the focus stays among the inputs and buttons.
        E->setFocusPolicy(Qt::NoFocus);
    }
    return E;
}

void TCalcForm::ShowNumber(QLineEdit* Edit, double Value) {
    Edit->setText(TPropertyForm::FormatNumber(Value));
    // Should the text still not fit, its leading digits are the ones shown.
    Edit->setCursorPosition(0);
}

void TCalcForm::ShowUnknown(std::initializer_list<QLineEdit*> Edits) {
    for (QLineEdit* E : Edits)
        E->setText("?");
}

void TCalcForm::AddInput(QLineEdit* Edit, std::function<void()> Exit) {
    Inputs.push_back({Edit, std::move(Exit)});
}

void TCalcForm::FinishLayout(QWidget* Data, QWidget* Results) {
    OkButton = new QPushButton("OK", this);
    OkButton->setObjectName(Look.OkName);
    CancelButton = new QPushButton("Cancel", this);
    CancelButton->setObjectName(Look.CancelName);
    HelpButton = new QPushButton("Help", this);
    HelpButton->setObjectName(Look.HelpName);
    // Buttons take no focus on a click: OK runs the check of the edit being left itself.
    for (QPushButton* B : {OkButton, CancelButton, HelpButton})
        B->setFocusPolicy(Qt::TabFocus);
    OkButton->setDefault(true);
    connect(OkButton, &QPushButton::clicked, this, &TCalcForm::Confirm);
    connect(CancelButton, &QPushButton::clicked, this, &TCalcForm::reject);
    connect(HelpButton, &QPushButton::clicked, this, &TCalcForm::ShowHelpPage);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    Buttons->addWidget(OkButton);
    Buttons->addWidget(CancelButton);
    Buttons->addWidget(HelpButton);

    auto* Main = new QVBoxLayout(this);
    Main->addWidget(Data);
    Main->addWidget(Results);
    Main->addLayout(Buttons);
    // Ties the dialog to its layout's size hint, so the user cannot resize it.
    Main->setSizeConstraint(QLayout::SetFixedSize);

    // Each widget is chained to the one before it; the first has none and is only remembered.
    QWidget* Last = nullptr;
    for (const TInput& I : Inputs) {
        if (Last) setTabOrder(Last, I.Edit);
        Last = I.Edit;
    }
    for (QWidget* B : {OkButton, CancelButton, HelpButton}) {
        if (Last) setTabOrder(Last, B);
        Last = B;
    }
    // Runs once over the list, so an input added later gets neither an exit check nor a place in
    // the tab order.
    for (const TInput& I : Inputs)
        new TEditExit(I.Edit, I.Exit);
}

void TCalcForm::FormCreate() {
    // Enables or disables OkButton, so FinishLayout must have run. It also precedes ShowResults,
    // which then shows "?".
    SetFResult(false);
    ShowParams();
    ShowResults();
}

void TCalcForm::Warn(const QString& Text, const QString& Keyword) {
    // The box stays off the edit being checked, which the focus may have left already.
    MessageDlg(this, Look.BoxCaption, Text, TMsgIcon::Warning,
               Keyword.isEmpty() ? TMsgButtons::OK : TMsgButtons::OKHelp, Keyword, Checking);
}

double TCalcForm::GetFpValue(const QString& Text) {
    double X = 0;
    // The prefix letters of the property dialogs that open the calculators work here too.
    if (TPropertyForm::ToNumber(Text, X) || TPropertyForm::ToPrefixedNumber(Text, X)) return X;
    Warn("The value " + Text + " is not a valid floating point value" +
             TPropertyForm::SeparatorHint(Text),
         Look.BoxKeyword);
    // Zero doubles as the failure mark, so callers cannot tell bad text from a typed 0.
    return 0;
}

double TCalcForm::ReturnedValue(QLineEdit* Result) {
    const double X = GetFpValue(Result->text());
    // Ten digits are every digit a result of typed data shows (34.62578125), without the
    // rounding residue of the arithmetic in the last of the fifteen (0.600000000000001).
    return QString::number(X, 'g', ReturnedDigits).toDouble();
}

void TCalcForm::SetFResult(bool Value) {
    FResult = Value;
    OkButton->setEnabled(Value);
}

void TCalcForm::FormActivate() {
    ShowParams();
    // ShowParams leaves the caret at the start; the input with the focus has its text selected
    // again, so typing replaces the value instead of running into it.
    if (QLineEdit* Edit = FocusedInput()) Edit->selectAll();
}

QLineEdit* TCalcForm::FocusedInput() const {
    QWidget* Focus = focusWidget();
    for (const TInput& I : Inputs)
        if (I.Edit == Focus) return I.Edit;
    return nullptr;
}

void TCalcForm::FocusFirstInput() {
    if (Inputs.empty()) return;
    TEditExit::FocusQuietly(Inputs.front().Edit);
    Inputs.front().Edit->selectAll();
}

bool TCalcForm::InputExit(QLineEdit* Edit, double& Input, double Min, double Max,
                          const QString& Message, const QString& Keyword) {
    Checking = Edit;
    const double X = GetFpValue(Edit->text());
    bool Ok = X != 0;
    if (Ok && !(X >= Min && X <= Max)) {
        Warn(Message, Keyword.isEmpty() ? Look.BoxKeyword : Keyword);
        Ok = false;
    }
    if (!Ok) {
        SetFResult(false);
        // Back to the refused text, selected, so the next keys replace it; the edit the focus
        // had moved on to keeps no selection of its own.
        for (const TInput& I : Inputs)
            if (I.Edit != Edit) I.Edit->deselect();
        TEditExit::FocusQuietly(Edit);
        Edit->selectAll();
        return false;
    }
    SetFResult(true);
    Input = X;
    ShowResults();
    return true;
}

void TCalcForm::Confirm() {
    // Enter in an input edit confirms what was typed there, not the last accepted value.
    QWidget* Focus = focusWidget();
    // Only the focused input needs checking here, as the others were checked when the focus left
    // them.
    for (const TInput& I : Inputs) {
        if (Focus == I.Edit) {
            I.Exit();
            break;
        }
    }
    // A failed check has just cleared the flag, so the dialog stays open for a correction.
    if (!FResult) return;
    // Comes before the saving, so the results are already in place if SaveInputs throws, and
    // accept still runs.
    TakeResults();
    try {
        SaveInputs();
    } catch (const std::exception& E) {
        // The results stand; only the remembered inputs are lost.
        MessageDlg(this, "Error", QString::fromStdString(E.what()), TMsgIcon::Error,
                   TMsgButtons::OK, "");
    }
    accept();
}

void TCalcForm::ShowHelpPage() {
    ShowHelp(Look.HelpKeyword);
}

void TCalcForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    FormActivate();
    // The user opened the calculator to type: the first input takes the keys, its text
    // selected, as in the property dialogs.
    FocusFirstInput();
}

void TCalcForm::changeEvent(QEvent* Event) {
    QDialog::changeEvent(Event);
    // Qt sends this event on losing activation as well; the second test lets only the gain refresh
    // the edits.
    if (Event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}
