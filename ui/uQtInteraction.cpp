#include "uQtInteraction.h"

#include "dEditCC.h"
#include "dEditCapacitor.h"
#include "dEditInductor.h"
#include "dEditRectifier.h"
#include "dEditResistor.h"
#include "dEditTransformer.h"
#include "fMakeBlock.h"
#include "uMessages.h"

#include <QMenu>

namespace {
TModalResult Result(int Code) {
    return Code == QDialog::Accepted ? TModalResult::OK : TModalResult::Cancel;
}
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

TModalResult TQtInteraction::EditTransformer(TValueRef Voltage, TValueRef Resistance) {
    TdlgEditTransformer Dlg(Owner, Voltage, Resistance);
    return Result(Dlg.exec());
}

TModalResult TQtInteraction::EditRectifier(std::string& RectName, TXMLRectEntry*& RectEntry,
                                           const std::string& Type) {
    TdlgEditRectifier Dlg(Owner, RectName, RectEntry, Type);
    const TModalResult R = Result(Dlg.exec());
    if (R == TModalResult::OK) {
        RectName = Dlg.RectName();
        RectEntry = Dlg.RectEntry();
    }
    return R;
}

TModalResult TQtInteraction::EditCC(TValueRef Current1, TValueRef Current2, TValueRef StepTime,
                                    TValueRef Value4) {
    TdlgEditCC Dlg(Owner, Current1, Current2, StepTime, Value4);
    return Result(Dlg.exec());
}

TModalResult TQtInteraction::EditResistor(TValueRef Resistance, TValueRef Value4) {
    TDlgEditResistor Dlg(Owner, Resistance, Value4);
    return Result(Dlg.exec());
}

TModalResult TQtInteraction::EditCapacitor(TValueRef Capacitance, TValueRef ESR) {
    TdlgEditCapacitor Dlg(Owner, Capacitance, ESR);
    return Result(Dlg.exec());
}

TModalResult TQtInteraction::EditInductor(TValueRef Inductance, TValueRef DCR) {
    TdlgEditInductor Dlg(Owner, Inductance, DCR);
    return Result(Dlg.exec());
}

TMenuCommand TQtInteraction::Popup(const TPopupMenu& Menu, int X, int Y) {
    QMenu M(Owner);
    for (const TMenuItem& Item : Menu) {
        if (Item.Command == TMenuCommand::Separator) {
            M.addSeparator();
            continue;
        }
        QAction* A = M.addAction(QString::fromStdString(Item.Caption));
        A->setData(static_cast<int>(Item.Command));
    }
    QAction* Chosen = M.exec(QPoint(X, Y));
    return Chosen ? static_cast<TMenuCommand>(Chosen->data().toInt()) : TMenuCommand::None;
}
