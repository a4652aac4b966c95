// Base of the element property dialogs: number texts with one SI prefix letter, number fields
// checked when the focus leaves them, and the OK / Cancel / Help behaviour they all share.
#pragma once

#include "uInteraction.h"

#include <QDialog>
#include <QLocale>
#include <QString>

#include <functional>
#include <vector>

class QGridLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
struct TValueLimit;

// Runs a handler once the focus has left an edit by the user's doing (tab, click, shortcut);
// switching windows does not count. The handler runs after the focus change has completed,
// so it may show a box and put the focus back.
class TEditExit : public QObject {
public:
    TEditExit(QLineEdit* Edit, std::function<void()> Handler);

    // Moves the focus without running the exit handler of the edit that loses it.
    static void FocusQuietly(QWidget* Widget);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QLineEdit* Edit;
    std::function<void()> Handler;
};

class TPropertyForm : public QDialog {
    Q_OBJECT
public:
    TPropertyForm(QWidget* Parent, TValueRef Value1, TValueRef Value4, const QString& Caption,
                  const QString& HelpKeyword);

    // Text of a value >= 0 with a prefix letter out of "Mk munpf": 4.7e-5 -> "47u".
    // Raises "Value out of range in TPropertyForm::FormatValue()" below 1e-15 (0 aside).
    static QString FormatValue(double Value);
    // Value of a text with an optional prefix letter; empty gives 0. Raises
    // "\"<text>\" is an invalid float" for a text that is not a number.
    static double ParseValue(const QString& Text);

    // The locale of every number text shown or read; the system locale unless a test sets one.
    static QLocale NumberLocale();
    static void SetNumberLocale(const QLocale& Locale);
    // General format, at most 15 significant digits, the locale's decimal separator.
    static QString FormatNumber(double Value);
    // The locale's number conversion; false for anything but a finite number.
    static bool ToNumber(const QString& Text, double& Value);
    // ToNumber with an optional prefix letter, as ParseValue reads it ("100m").
    static bool ToPrefixedNumber(const QString& Text, double& Value);
    // " (the decimal separator is ",")" when Text holds the other separator, else empty.
    static QString SeparatorHint(const QString& Text);

    bool Cancelled() const { return FCancelled; }
    int FieldCount() const { return static_cast<int>(Fields.size()); }
    bool FieldValid(int Index) const { return Fields.at(Index).Valid; }

public slots:
    void btnOKClick();
    void btnCancelClick();
    void btnHelpClick();
    // True when the dialog may close: cancelled, or every field valid. Otherwise the focus
    // goes to the first failing edit.
    bool FormCloseQuery();

    void accept() override;
    void reject() override;

protected:
    struct TNumberField {
        QLineEdit* Edit;
        QLabel* Caption;
        QLabel* Unit;
        TValueRef Ref;
        double Min;
        bool MinExcluded;
        double Max;
        QString Message;
        QString HelpKeyword;
        bool Valid = true;
    };

    // Adds a row "label [edit] unit" to the field grid; fields are checked in the order added.
    int AddField(const QString& EditName, const QString& Caption, const QString& Unit,
                 TValueRef Ref, double Min, bool MinExcluded, double Max, const QString& Message,
                 const QString& HelpKeyword);
    // The same with the range and message of an element value.
    int AddField(const QString& EditName, const QString& Caption, const QString& Unit,
                 TValueRef Ref, const TValueLimit& Limit);
    // The next free row of the field grid.
    int TakeRow() { return NextRow++; }
    // Checks one field like its exit handler: shows the error box and refocuses on failure.
    bool CheckField(int Index);
    // Called after a field passed its exit check.
    virtual void FieldAccepted(int Index) { (void)Index; }
    // Cancelled flag off, every field valid, every edit shows its value.
    void FormCreate();
    // Puts the body, the buttons and the status line (when not empty) together.
    void FinishLayout(QLayout* Body, const QString& StatusText);

    QLineEdit* FieldEdit(int Index) const { return Fields.at(Index).Edit; }
    TNumberField& Field(int Index) { return Fields.at(Index); }

    void showEvent(QShowEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    // The first number field, or else the first control that is not a button, takes the focus.
    void FocusFirstField();

    TValueRef Value1, Value4;
    QGridLayout* FieldGrid;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnHelp;
    QString HelpKeyword;
    bool CentreOnScreen = true;
    // Writes the checked values through the references; the rectifier dialog takes its choice.
    virtual void WriteValues();

private:
    std::vector<TNumberField> Fields;
    bool FCancelled = false;
    bool Placed = false;
    int NextRow = 0;
};
