// Modal message boxes with caption, icon kind, buttons and a help keyword. A Help button opens
// the keyword's page and leaves the box up.
#pragma once

#include "uInteraction.h"

#include <QString>

class QWidget;

// The box opens beside Field (the one being fixed), or else beside the widget with the focus,
// so it never covers what the user is to correct; without either, Qt places it.
TModalResult MessageDlg(QWidget* Parent, const QString& Caption, const QString& Text, TMsgIcon Icon,
                        TMsgButtons Buttons, const QString& HelpKeyword, QWidget* Field = nullptr);

// Where a window of Size goes so that it does not cover Avoid (global coordinates): below it,
// else above, else right or left of it, always within Screen; Gap pixels apart.
class QRect;
class QSize;
QRect PlaceBeside(const QSize& Size, const QRect& Avoid, const QRect& Screen, int Gap);
