/*
 * Answers the core's questions with modal dialogs and converts between its std::string types and
 * Qt's. The three pickers share the Pick template, EditElement copies a rectifier choice back into
 * the caller's record, and Popup turns the chosen menu entry into its command. Each call blocks
 * until the user has answered.
 */
#include "uQtInteraction.h"

#include "dEditElement.h"
#include "fMakeBlock.h"
#include "uMessages.h"

#include <QMenu>

namespace {
TModalResult Result(int Code) {
    return Code == QDialog::Accepted ? TModalResult::OK : TModalResult::Cancel;
}
// TPicker must offer StartOn, exec and a Choice convertible to TChoice; an empty result means the
// user cancelled.
template <class TPicker, class TChoice>
std::optional<TChoice> Pick(QWidget* Owner, TChoice Current) {
    TPicker Dlg(Owner);
    Dlg.StartOn(Current);
    if (Dlg.exec() != QDialog::Accepted) return std::nullopt;
    return Dlg.Choice();
}
} // namespace

TModalResult TQtInteraction::MessageBox(const std::string& Caption, const std::string& Text,
                                        TMsgIcon Icon, TMsgButtons Buttons,
                                        const std::string& HelpKeyword) {
    return MessageDlg(Owner, QString::fromStdString(Caption), QString::fromStdString(Text), Icon,
                      Buttons, QString::fromStdString(HelpKeyword));
}

std::optional<TSourceChoice> TQtInteraction::PickSource(TSourceChoice Current) {
    return Pick<TfrmMakeSource>(Owner, Current);
}
std::optional<TFilterChoice> TQtInteraction::PickFilter(TFilterChoice Current) {
    return Pick<TfrmMakeFilter>(Owner, Current);
}
std::optional<TLoadChoice> TQtInteraction::PickLoad(TLoadChoice Current) {
    return Pick<TfrmMakeLoad>(Owner, Current);
}

TModalResult TQtInteraction::EditElement(TElementEdit& Edit) {
    TdlgEditElement Dlg(Owner, Edit);
    const TModalResult R = Result(Dlg.exec());
    // Both fields are written only after OK, and only when the dialog chooses a rectifier.
    if (R == TModalResult::OK && Dlg.ChoosesRectifier()) {
        Edit.RectName = Dlg.RectName();
        Edit.RectEntry = Dlg.RectEntry();
    }
    return R;
}

TMenuCommand TQtInteraction::Popup(const TPopupMenu& Menu, int X, int Y) {
    QMenu M(Owner);
    for (const TMenuItem& Item : Menu) {
        if (Item.Command == TMenuCommand::Separator) {
            M.addSeparator();
            continue;
        }
        QAction* A = M.addAction(QString::fromStdString(Item.Caption));
        // The command travels in the action's data and is read back after exec; a menu closed
        // without a choice gives None.
        A->setData(static_cast<int>(Item.Command));
    }
    QAction* Chosen = M.exec(QPoint(X, Y));
    return Chosen ? static_cast<TMenuCommand>(Chosen->data().toInt()) : TMenuCommand::None;
}
