// The find-value dialog: the value of one element (or the mains) that brings a figure to a
// target, found by a coarse sweep and bisection on exact runs of a copy of the design, with the
// nearest E12 and E24 values either side and the sweep behind the answer. Its inputs are
// remembered until the program ends.
#pragma once

#include "uGoalSeek.h"
#include "uRunSettings.h"

#include <QDialog>

#include <atomic>
#include <memory>
#include <thread>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;
class TBlocks;

class TdlgFindValue : public QDialog {
    Q_OBJECT
public:
    TdlgFindValue(QWidget* Parent, const TBlocks& Design, const TRunOptions& RunOptions);
    ~TdlgFindValue() override;

    QComboBox* cbName;
    QLineEdit* edtFigure;
    QLineEdit* edtTarget;
    QLineEdit* edtWithin;
    QLineEdit* edtRange; // optional FROM:TO
    QPushButton* btnRun;
    QPushButton* btnCancel;
    QPushButton* btnClose;
    QProgressBar* pbRuns;
    QLabel* lblResult;
    QTableWidget* tblValues; // preferred values, then the sweep

    bool Running() const { return Worker.joinable(); }
    const TSeekResult& Result() const { return FResult; }
    static void ForgetLast();

signals:
    void SeekFinished();

public slots:
    void btnRunClick();
    void btnCancelClick();

protected:
    void reject() override;

private:
    void Poll();
    void Finished();
    void Show();
    void Remember() const;

    std::unique_ptr<TBlocks> Copy;
    TRunOptions Options;
    TSeekRequest Request;
    TSeekResult FResult, Pending;
    std::string Error;
    TSweepRunner Runner;
    std::thread Worker;
    std::atomic<bool> Done{false};
    QTimer* Timer;
};
