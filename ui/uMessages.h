// Modal message boxes with caption, icon kind, buttons and a help keyword. A Help button opens
// the keyword's page and leaves the box up.
#pragma once

#include "uInteraction.h"

#include <QString>

class QWidget;

TModalResult MessageDlg(QWidget* Parent, const QString& Caption, const QString& Text, TMsgIcon Icon,
                        TMsgButtons Buttons, const QString& HelpKeyword);

// The box currently shown by MessageDlg, for tests that answer it.
class QMessageBox;
extern QMessageBox* ActiveMessageBox;
