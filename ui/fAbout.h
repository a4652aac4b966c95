// The about box and the system information dialog.
#pragma once

#include <QDialog>

#include <cstdint>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* Parent = nullptr);
    QLabel *Image1, *Label1, *Label2;
    QPlainTextEdit* Memo1;
    QPushButton* btnClose;
};

// Memory figures in bytes; a figure that cannot be read is -1.
struct TMemoryFigures {
    int64_t Allocated = -1, InUse = -1, PhysTotal = -1, PhysAvailable = -1;
};
TMemoryFigures ReadMemoryFigures();

class TdlgSystemInfo : public QDialog {
    Q_OBJECT
public:
    explicit TdlgSystemInfo(QWidget* Parent = nullptr);
    QLabel *labAllocated, *labInUse, *labPhysTotal, *labPhysAvailable;
    QLabel *labProgramFolder, *labRectifierFolder, *labExamplesFolder, *labHelpFolder,
        *labSettingsFile;
    QPushButton* btnClose;

    void FormActivate();

protected:
    bool event(QEvent* Event) override;
};
