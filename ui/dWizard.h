// The first-run wizard: mains frequency and accuracy, written straight into the settings.
#pragma once

#include <QDialog>

class QFrame;
class QPushButton;
class QRadioButton;

class TdlgWizard : public QDialog {
    Q_OBJECT
public:
    explicit TdlgWizard(QWidget* Parent = nullptr);

    QFrame *Panel1, *Panel2, *PanelLast;
    QRadioButton *rb50hz, *rb60Hz, *rb400Hz;
    QRadioButton *rbLow, *rbMedium, *rbHigh;
    QPushButton *btnNext1, *btnBack2, *btnNext2, *btnBackF, *btnFinish;

public slots:
    void btnNext1Click();
    void btnNext2Click();
    void btnBack2Click();
    void btnBackFClick();
    void btnFinishClick();

protected:
    // Only "Finish" leaves the wizard.
    void reject() override {}
    void closeEvent(class QCloseEvent* Event) override;
    void showEvent(class QShowEvent* Event) override;

private:
    void ShowPage(QFrame* Page);
};
