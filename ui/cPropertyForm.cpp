/*
 * Converts between numbers and texts with a prefix letter, and runs a modal dialog of such number
 * fields from filling the edits to writing the values back. A derived dialog adds its fields
 * first, since FormCreate fills the fields that exist and FinishLayout builds the tab order from
 * the controls it finds. While the user types, a filter on each edit queues a check after the
 * focus has left it, and the result is kept as the field's Valid flag. OK repeats the checks and
 * writes only when no flag is down, while Cancel skips them. Shown and typed texts both go through
 * one static locale, so they agree on the decimal separator.
 */
#include "cPropertyForm.h"

#include "uFormat.h"
#include "uHelp.h"
#include "uMessages.h"
#include "uValueText.h"

#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QVBoxLayout>

#include <cmath>
#include <optional>
#include <stdexcept>

namespace {
// An empty optional means that no locale was set and the system's applies. The function-local
// static is built on first use, so static objects in other units may call it in any order.
std::optional<QLocale>& InjectedLocale() {
    static std::optional<QLocale> L;
    return L;
}
} // namespace

// ---------------------------------------------------------------------------------------------

namespace {
// Set on a dialog while a focus move in it must not run the exit handlers; each dialog keeps
// its own, so nothing is shared between windows.
constexpr const char* QuietFocus = "rplx2QuietFocus";
} // namespace

// The edit becomes the filter's parent and deletes it, so the creator keeps no pointer and the
// plain Edit pointer does not outlive its target.
TEditExit::TEditExit(QLineEdit* AEdit, std::function<void()> AHandler)
    : QObject(AEdit), Edit(AEdit), Handler(std::move(AHandler)) {
    AEdit->installEventFilter(this);
}

// Works by marking the dialog for the length of the focus move; eventFilter looks for that mark on
// the window of the edit that loses the focus. A null widget is ignored.
void TEditExit::FocusQuietly(QWidget* Widget) {
    if (!Widget) return;
    QWidget* Dialog = Widget->window();
    // The old value is put back instead of false, so a quiet move nested in another leaves the
    // outer one still quiet.
    const QVariant Was = Dialog->property(QuietFocus);
    Dialog->setProperty(QuietFocus, true);
    // In an active window setFocus delivers the focus-out event before it returns, so the mark is
    // still set when the filter sees it and can be taken off right after.
    Widget->setFocus(Qt::OtherFocusReason);
    Dialog->setProperty(QuietFocus, Was);
}

bool TEditExit::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == Edit && Event->type() == QEvent::FocusOut &&
        !Edit->window()->property(QuietFocus).toBool()) {
        // The reason tells a user's move from a window switch or an opening popup, such as the
        // edit's own context menu. In those two cases the edit keeps its place in the dialog and
        // its half-typed text must not be judged.
        const auto Reason = static_cast<QFocusEvent*>(Event)->reason();
        if (Reason != Qt::ActiveWindowFocusReason && Reason != Qt::PopupFocusReason) {
            // Queued, so the focus change completes before a box may take the focus back.
            QMetaObject::invokeMethod(
                Edit,
                [this] {
                    // Checked when the queued call runs, not when the focus left: the dialog may
                    // have closed in between, and a box about a discarded value would then appear.
                    // With Edit as the context object, the call is dropped if the edit is gone.
                    if (Edit->window()->isVisible() && Handler) Handler();
                },
                Qt::QueuedConnection);
        }
    }
    // The event is only observed; passing it on lets the edit finish its own focus handling.
    return QObject::eventFilter(Watched, Event);
}

// ---------------------------------------------------------------------------------------------

QLocale TPropertyForm::NumberLocale() {
    // Looked up on each call, so a locale set later applies to the next text formatted or read,
    // while texts already in the edits stay as they are.
    return InjectedLocale() ? *InjectedLocale() : QLocale::system();
}

void TPropertyForm::SetNumberLocale(const QLocale& Locale) {
    InjectedLocale() = Locale;
}

QString TPropertyForm::FormatNumber(double Value) {
    // FormatGeneral writes the core's separator; swap in the locale's.
    const QString Sep = QString(QChar::fromLatin1(DecimalSeparator));
    QString S = QString::fromStdString(FormatGeneral(Value));
    S.replace(Sep, NumberLocale().decimalPoint());
    return S;
}

// Value is written only on success, so a caller may pass its current value and keep it when the
// text is refused.
bool TPropertyForm::ToNumber(const QString& Text, double& Value) {
    const QString T = Text.trimmed();
    if (T.isEmpty()) return false;
    QLocale L = NumberLocale();
    const QString Group = L.groupSeparator();
    // Group separators are refused rather than skipped: with a comma as group separator, "1,5"
    // must not quietly become 15.
    if (!Group.isEmpty() && T.contains(Group)) return false;
    // Where the decimal separator is not a dot, a dot is refused even if the locale does not use
    // it for grouping, so "4.7" fails and SeparatorHint can explain why.
    if (L.decimalPoint() != QLatin1String(".") && T.contains(QLatin1Char('.'))) return false;
    L.setNumberOptions(L.numberOptions() | QLocale::RejectGroupSeparator);
    bool Ok = false;
    const double V = L.toDouble(T, &Ok);
    // The conversion can accept texts such as "inf" and "nan", which no field should take as a
    // number.
    if (!Ok || !std::isfinite(V)) return false;
    Value = V;
    return true;
}

// Offers a hint only for the likely mix-up: with a decimal comma the text "4.7" gets one, while
// "4x7" gets an empty string.
QString TPropertyForm::SeparatorHint(const QString& Text) {
    const QString Point = NumberLocale().decimalPoint();
    const QString Other = Point == QLatin1String(".") ? QStringLiteral(",") : QStringLiteral(".");
    if (!Text.contains(Other)) return {};
    return " (the decimal separator is \"" + Point + "\")";
}

// Unlike ParseValue, it refuses an empty or blank text instead of giving 0, and turns the
// exception into false. Value is left alone on failure.
bool TPropertyForm::ToPrefixedNumber(const QString& Text, double& Value) {
    try {
        const QString T = Text.trimmed();
        if (T.isEmpty()) return false;
        const double V = ParseValue(T);
        // ToNumber tested the number before the prefix was applied; the scaled result may overflow
        // and is tested again.
        if (!std::isfinite(V)) return false;
        Value = V;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

QString TPropertyForm::FormatValue(double Value) {
    // The core's prefixed text with the locale's decimal point; negative and non-finite values
    // have no prefix text and raise as out of range there.
    QString S = QString::fromStdString(FormatPrefixedValue(Value));
    S.replace(QString(QChar::fromLatin1(DecimalSeparator)), NumberLocale().decimalPoint());
    return S;
}

double TPropertyForm::ParseValue(const QString& Text) {
    // Only a text without a single character counts as 0. Blanks alone, or a prefix letter without
    // a number, reach ToNumber as an empty text and raise.
    if (Text.isEmpty()) return 0;
    QString Rest = Text;
    // Stands when no prefix is found: counted from 1, place 3 in the header's row "Mk munpf" is
    // the blank, so the number stays unscaled.
    int Index = 3;
    // Only the tail can hold the prefix; a few characters of it are enough.
    if (const TPrefix Prefix = TrailingPrefix(Rest.right(3).toStdString()); Prefix.Index > 0) {
        Index = Prefix.Index;
        // Cuts off just the prefix, so "47u" leaves "47" for ToNumber, and the error text below
        // quotes the number part without its prefix.
        Rest.chop(Prefix.Characters);
    }
    double V = 0;
    if (!ToNumber(Rest, V))
        throw std::runtime_error(
            ("\"" + Rest + "\" is an invalid float" + SeparatorHint(Rest)).toStdString());
    return ScaleByPrefix(V, Index);
}

// ---------------------------------------------------------------------------------------------

TPropertyForm::TPropertyForm(QWidget* Parent, TValueRef AValue1, TValueRef AValue4,
                             const QString& Caption, const QString& AHelpKeyword)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), Value1(AValue1),
      Value4(AValue4), HelpKeyword(AHelpKeyword) {
    setWindowTitle(Caption);
    setModal(true);
    SetHelpKeyword(this, AHelpKeyword);
    // A shortcut of the dialog catches F1 whichever control has the focus, the edits included.
    auto* F1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(F1, &QShortcut::activated, this, [this] { ShowHelp(this->HelpKeyword); });

    // Has no parent yet. FinishLayout either places it in the dialog's layout, which then owns it,
    // or deletes it.
    FieldGrid = new QGridLayout;
    FieldGrid->setHorizontalSpacing(10);
    FieldGrid->setVerticalSpacing(8);
    FieldGrid->setColumnStretch(1, 1);

    btnOK = new QPushButton(tr("OK"), this);
    btnOK->setObjectName("btnOK");
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName("btnCancel");
    btnHelp = new QPushButton(tr("Help"), this);
    btnHelp->setObjectName("btnHelp");
    // A click on a button leaves the focus in the edit, so the edit's check runs once, from
    // the OK handler, and Cancel never nags about the value it throws away.
    for (QPushButton* B : {btnOK, btnCancel, btnHelp})
        B->setFocusPolicy(Qt::TabFocus);
    // As the default button, OK is also what Enter in an edit triggers.
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &TPropertyForm::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TPropertyForm::btnCancelClick);
    connect(btnHelp, &QPushButton::clicked, this, &TPropertyForm::btnHelpClick);
}

int TPropertyForm::AddField(const QString& EditName, const QString& Caption, const QString& Unit,
                            TValueRef Ref, const TValueLimit& Limit) {
    return AddField(EditName, Caption, Unit, Ref, Limit.Min, Limit.MinExcluded, Limit.Max,
                    QString::fromUtf8(Limit.Message), QString::fromUtf8(Limit.HelpKeyword));
}

int TPropertyForm::AddField(const QString& EditName, const QString& Caption, const QString& Unit,
                            TValueRef Ref, double Min, bool MinExcluded, double Max,
                            const QString& Message, const QString& FieldKeyword) {
    // The handler below keeps this index, not a reference, because a later push_back may move the
    // fields in memory.
    const int Index = static_cast<int>(Fields.size());
    auto* Lab = new QLabel(Caption, this);
    auto* Edit = new QLineEdit(this);
    Edit->setObjectName(EditName);
    Edit->setMinimumWidth(150);
    Lab->setBuddy(Edit);
    auto* UnitLab = new QLabel(Unit, this);
    // The first three characters of the edit's name give way to "lab": "edtValue" yields
    // "labValue" and "labValueUnit".
    Lab->setObjectName("lab" + EditName.mid(3));
    UnitLab->setObjectName("lab" + EditName.mid(3) + "Unit");
    const int Row = TakeRow();
    FieldGrid->addWidget(Lab, Row, 0);
    FieldGrid->addWidget(Edit, Row, 1);
    FieldGrid->addWidget(UnitLab, Row, 2);
    Fields.push_back({Edit, Lab, UnitLab, Ref, Min, MinExcluded, Max, Message, FieldKeyword});
    new TEditExit(Edit, [this, Index] { CheckField(Index); });
    return Index;
}

// Gathers a parse error or a range error into one message, and an empty message means the field
// passed.
bool TPropertyForm::CheckField(int Index) {
    TNumberField& F = Fields.at(Index);
    F.Valid = true;
    QString Message;
    try {
        const double V = ParseValue(F.Edit->text());
        // With Min 0, an excluded minimum refuses 0 and an included one accepts it.
        const bool AboveMin = F.MinExcluded ? V > F.Min : V >= F.Min;
        if (!(AboveMin && V <= F.Max)) Message = F.Message;
    } catch (const std::exception& E) {
        Message = QString::fromStdString(E.what());
    }
    // A field's own range message must therefore not be empty, or a value out of range would count
    // as accepted.
    if (Message.isEmpty()) {
        FieldAccepted(Index);
        return true;
    }
    MessageDlg(this, "Error", Message, TMsgIcon::Error, TMsgButtons::OKHelp, F.HelpKeyword, F.Edit);
    F.Valid = false;
    // Moved quietly, because the edit that now loses the focus would otherwise queue its own check
    // for a value the user has not finished.
    TEditExit::FocusQuietly(F.Edit);
    F.Edit->selectAll();
    return false;
}

void TPropertyForm::FormCreate() {
    FCancelled = false;
    for (TNumberField& F : Fields) {
        F.Valid = true;
        F.Edit->setText(FormatValue(F.Ref.Get()));
    }
}

// To be called once, after the body's controls exist: controls created later would miss the tab
// order set at the end.
void TPropertyForm::FinishLayout(QLayout* Body, const QString& StatusText) {
    if (Body != FieldGrid) {
        // A dialog with a layout of its own has no use for the field grid.
        delete FieldGrid;
        FieldGrid = nullptr;
    }
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    Buttons->addWidget(btnOK);
    Buttons->addWidget(btnCancel);
    Buttons->addWidget(btnHelp);

    auto* Inner = new QVBoxLayout;
    Inner->setContentsMargins(14, 14, 14, 12);
    Inner->setSpacing(14);
    Inner->addLayout(Body);
    Inner->addStretch(1);
    Inner->addLayout(Buttons);

    auto* Main = new QVBoxLayout(this);
    Main->setContentsMargins(0, 0, 0, 0);
    Main->setSpacing(0);
    Main->addLayout(Inner);
    if (!StatusText.isEmpty()) {
        auto* Line = new QFrame(this);
        Line->setFrameShape(QFrame::HLine);
        Line->setFrameShadow(QFrame::Sunken);
        Main->addWidget(Line);
        auto* Status = new QStatusBar(this);
        Status->setObjectName("StatusBar");
        Status->setSizeGripEnabled(false);
        auto* Reminder = new QLabel(StatusText, Status);
        Reminder->setObjectName("labStatus");
        Status->addWidget(Reminder, 1);
        Main->addWidget(Status);
    }
    // Ties the dialog to the size its contents ask for, so the user cannot resize it and it
    // follows when a row is shown or hidden.
    Main->setSizeConstraint(QLayout::SetFixedSize);

    // Reading order: the body's focusable controls as created, then the buttons.
    QWidget* Last = nullptr;
    // Direct children come in creation order. The constructor made the three buttons before any
    // field, so they are skipped here and appended by the loop after this one.
    for (QWidget* W : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (W == btnOK || W == btnCancel || W == btnHelp) continue;
        if (W->focusPolicy() == Qt::NoFocus) continue;
        if (Last) setTabOrder(Last, W);
        Last = W;
    }
    for (QWidget* W : {static_cast<QWidget*>(btnOK), static_cast<QWidget*>(btnCancel),
                       static_cast<QWidget*>(btnHelp)}) {
        if (Last) setTabOrder(Last, W);
        Last = W;
    }
}

// Reads the texts in a first pass and stores in a second, so a text that raises leaves every
// referenced value as it was.
void TPropertyForm::WriteValues() {
    std::vector<double> Values;
    for (const TNumberField& F : Fields)
        Values.push_back(ParseValue(F.Edit->text()));
    for (size_t I = 0; I < Fields.size(); ++I)
        Fields[I].Ref.Set(Values[I]);
}

// Checks all fields, so each failing one shows its own box; FormCloseQuery then puts the focus in
// the first of them.
void TPropertyForm::btnOKClick() {
    for (int I = 0; I < FieldCount(); ++I)
        CheckField(I);
    if (!FormCloseQuery()) return;
    WriteValues();
    // Names the base class on purpose: this class's accept leads back to btnOKClick and would
    // recurse.
    QDialog::accept();
}

void TPropertyForm::btnCancelClick() {
    FCancelled = true;
    QDialog::reject();
}

void TPropertyForm::btnHelpClick() {
    ShowHelp(HelpKeyword);
}

// Relies on the flags of the last checks and does not read the texts again.
bool TPropertyForm::FormCloseQuery() {
    if (FCancelled) return true;
    for (TNumberField& F : Fields) {
        if (!F.Valid) {
            // A disabled edit cannot take the focus, yet its failed flag still keeps the dialog
            // open.
            if (F.Edit->isEnabled()) TEditExit::FocusQuietly(F.Edit);
            return false;
        }
    }
    return true;
}

// Sends any other way of accepting the dialog through the same checks and writing as the OK
// button.
void TPropertyForm::accept() {
    btnOKClick();
}

void TPropertyForm::reject() {
    // The window's close request; writes nothing.
    if (FormCloseQuery()) QDialog::reject();
}

void TPropertyForm::FocusFirstField() {
    // The user opened the dialog to type a value: the first field takes the keys, its text
    // selected so typing replaces it, and Enter then confirms through the default button.
    if (FieldCount() > 0 && FieldEdit(0)->isEnabled()) {
        TEditExit::FocusQuietly(FieldEdit(0));
        FieldEdit(0)->selectAll();
        return;
    }
    // The focus chain is a ring, so coming back to the dialog itself ends the search.
    for (QWidget* W = nextInFocusChain(); W && W != this; W = W->nextInFocusChain()) {
        if (W->window() != this || W->focusPolicy() == Qt::NoFocus || !W->isEnabled()) continue;
        if (qobject_cast<QPushButton*>(W)) continue;
        TEditExit::FocusQuietly(W);
        return;
    }
}

void TPropertyForm::keyPressEvent(QKeyEvent* Event) {
    // Handled before QDialog sees it: its Escape handling calls reject, which a failed field would
    // refuse, while Cancel always closes.
    if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
        btnCancelClick();
        return;
    }
    QDialog::keyPressEvent(Event);
}

void TPropertyForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // With CentreOnScreen off, Placed stays false and each show focuses the first field again;
    // otherwise only the first show does, and later ones keep the position the user chose.
    if (!Placed) FocusFirstField();
    if (Placed || !CentreOnScreen) return;
    Placed = true;
    QScreen* S = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!S) return;
    // The frame includes the title bar, and move expects the frame's corner, so the whole window
    // is centred and not just its contents.
    QRect Frame = frameGeometry();
    Frame.moveCenter(S->availableGeometry().center());
    move(Frame.topLeft());
}
