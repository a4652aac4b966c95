/*
 * Builds a QMessageBox from the program's own icon and button kinds, runs it modally and maps the
 * clicked button to a TModalResult. The button pointers stay null for buttons the box does not
 * have, and the mapping at the end relies on that.
 */
#include "uMessages.h"

#include "uHelp.h"

#include <QMessageBox>
#include <QPushButton>

QMessageBox* ActiveMessageBox = nullptr;

TModalResult MessageDlg(QWidget* Parent, const QString& Caption, const QString& Text, TMsgIcon Icon,
                        TMsgButtons Buttons, const QString& HelpKeyword) {
    QMessageBox Box(Parent);
    Box.setWindowTitle(Caption);
    Box.setText(Text);
    switch (Icon) {
    case TMsgIcon::Warning:
        Box.setIcon(QMessageBox::Warning);
        break;
    case TMsgIcon::Error:
        Box.setIcon(QMessageBox::Critical);
        break;
    case TMsgIcon::Information:
        Box.setIcon(QMessageBox::Information);
        break;
    case TMsgIcon::Confirmation:
        Box.setIcon(QMessageBox::Question);
        break;
    }
    QPushButton* Yes = nullptr;
    QPushButton* No = nullptr;
    QPushButton* Cancel = nullptr;
    QPushButton* Ok = nullptr;
    if (Buttons == TMsgButtons::YesNoHelp || Buttons == TMsgButtons::YesNoCancelHelp) {
        Yes = Box.addButton(QMessageBox::Yes);
        No = Box.addButton(QMessageBox::No);
        Box.setDefaultButton(Yes);
        Box.setEscapeButton(No);
        if (Buttons == TMsgButtons::YesNoCancelHelp) {
            // Escape and closing the box abandon the command, as Cancel does.
            Cancel = Box.addButton(QMessageBox::Cancel);
            Box.setEscapeButton(Cancel);
        }
    } else {
        Ok = Box.addButton(QMessageBox::Ok);
        Box.setDefaultButton(Ok);
        Box.setEscapeButton(Ok);
    }
    if (Buttons != TMsgButtons::OK) {
        QPushButton* Help = Box.addButton(QMessageBox::Help);
        // The box stays up while the page opens.
        Help->disconnect();
        QObject::connect(Help, &QPushButton::clicked, &Box,
                         [HelpKeyword] { ShowHelp(HelpKeyword); });
    }
    // Boxes can nest; restoring the earlier pointer makes the outer box the active one again.
    QMessageBox* Previous = ActiveMessageBox;
    ActiveMessageBox = &Box;
    Box.exec();
    ActiveMessageBox = Previous;
    // The null test matters when no button was clicked: clickedButton is then null and would equal
    // an absent Yes.
    if (Box.clickedButton() == Yes && Yes) return TModalResult::Yes;
    if (Box.clickedButton() == No && No) return TModalResult::No;
    if (Cancel) return TModalResult::Cancel;
    // A Yes/No box that ended without either button counts as No.
    if (Yes) return TModalResult::No;
    return TModalResult::OK;
}
