/*
 * Blocks in a modal save dialog, then returns the chosen path.
 */
#include "uSaveFileDialog.h"

#include <QFileDialog>

QString AskSaveFileName(QWidget* Parent, const QString& Caption, const QString& Filter,
                        const QString& Suffix, const QString& Folder) {
    QFileDialog Dlg(Parent, Caption, Folder);
    Dlg.setAcceptMode(QFileDialog::AcceptSave);
    Dlg.setNameFilter(Filter);
    Dlg.setDefaultSuffix(Suffix);
    // value(0) gives an empty string should the list be empty, unlike first().
    return Dlg.exec() == QDialog::Accepted ? Dlg.selectedFiles().value(0) : QString();
}
