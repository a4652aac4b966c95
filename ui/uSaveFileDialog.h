// The save dialog of the exports: a name typed without an extension gets the export's own.
#pragma once

#include <QString>

class QWidget;

// Asks for a file to write, offering Filter ("CSV files (*.csv)") in Folder (empty: the
// dialog's own choice); a name without a suffix gets "." + Suffix. Empty when cancelled.
QString AskSaveFileName(QWidget* Parent, const QString& Caption, const QString& Filter,
                        const QString& Suffix, const QString& Folder = {});
