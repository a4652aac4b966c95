// The three block pickers: a small modal dialog of radio buttons per block family.
#pragma once

#include "uInteraction.h"

#include <QDialog>

#include <optional>

class QRadioButton;

class TPickerForm : public QDialog {
    Q_OBJECT
public:
    TPickerForm(QWidget* Parent, const QString& Caption, const QString& HelpKeyword);

protected:
    QRadioButton* AddChoice(class QLayout* Layout, const QString& Name, const QString& Caption);
    void Finish(class QLayout* Choices);

public slots:
    void btnHelpClick();

protected:
    void showEvent(class QShowEvent* Event) override;

private:
    QString Keyword;
};

class TfrmMakeSource : public TPickerForm {
    Q_OBJECT
public:
    explicit TfrmMakeSource(QWidget* Parent = nullptr);
    TSourceChoice Choice() const;
    QRadioButton *rbHWSS, *rbFWSS, *rbBRSS, *rbVDSS, *rbHWVT, *rbFWVT, *rbBRVT, *rbVDVT;
};

class TfrmMakeFilter : public TPickerForm {
    Q_OBJECT
public:
    explicit TfrmMakeFilter(QWidget* Parent = nullptr);
    TFilterChoice Choice() const;
    QRadioButton *rbC, *rbRC, *rbLC, *rbTapR;
};

class TfrmMakeLoad : public TPickerForm {
    Q_OBJECT
public:
    explicit TfrmMakeLoad(QWidget* Parent = nullptr);
    TLoadChoice Choice() const;
    QRadioButton *rbResistive, *rbCC;
};
