// The three block pickers: a small modal dialog of radio buttons per block family, one for
// every class the block classes' descriptions offer in it.
#pragma once

#include "uBlockClasses.h"
#include "uInteraction.h"

#include <QDialog>

#include <optional>
#include <utility>
#include <vector>

class QRadioButton;

class TPickerForm : public QDialog {
    Q_OBJECT
public:
    TPickerForm(QWidget* Parent, const QString& Caption, const QString& HelpKeyword);

protected:
    // A radio button for every block class the picker of Family offers, in the group boxes
    // the classes' descriptions name, all of them one exclusive group.
    void AddClasses(TBlockFamily Family);
    QRadioButton* Button(const char* Name) const;
    // The checked button's choice value, 0 (Unset) when none is checked.
    int CheckedChoice() const;
    // Checks the button of a choice value; 0 (Unset) and unknown values leave the default.
    void CheckChoice(int Choice);

public slots:
    void btnHelpClick();

protected:
    void showEvent(class QShowEvent* Event) override;

private:
    void Finish(class QLayout* Choices);
    QString Keyword;
    std::vector<std::pair<QRadioButton*, int>> Choices;
};

class TfrmMakeSource : public TPickerForm {
    Q_OBJECT
public:
    explicit TfrmMakeSource(QWidget* Parent = nullptr);
    TSourceChoice Choice() const;
    // Starts on the kind of the block being changed; Unset keeps the default.
    void StartOn(TSourceChoice Current) { CheckChoice(static_cast<int>(Current)); }
    QRadioButton *rbHWSS, *rbFWSS, *rbBRSS, *rbVDSS, *rbHWVT, *rbFWVT, *rbBRVT, *rbVDVT;
};

class TfrmMakeFilter : public TPickerForm {
    Q_OBJECT
public:
    explicit TfrmMakeFilter(QWidget* Parent = nullptr);
    TFilterChoice Choice() const;
    void StartOn(TFilterChoice Current) { CheckChoice(static_cast<int>(Current)); }
    QRadioButton *rbC, *rbRC, *rbLC, *rbTapR;
};

class TfrmMakeLoad : public TPickerForm {
    Q_OBJECT
public:
    explicit TfrmMakeLoad(QWidget* Parent = nullptr);
    TLoadChoice Choice() const;
    void StartOn(TLoadChoice Current) { CheckChoice(static_cast<int>(Current)); }
    QRadioButton *rbResistive, *rbCC;
};
