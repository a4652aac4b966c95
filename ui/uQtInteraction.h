// The designer's answers to the core: Qt message boxes, pickers, property dialogs and menus.
#pragma once

#include "uInteraction.h"

// Puts the core's questions on screen as modal Qt dialogs and menus, each opened over the current
// Owner, which SetOwner can change between calls.
class QWidget;

class TQtInteraction : public TInteraction {
public:
    explicit TQtInteraction(QWidget* AOwner = nullptr) : Owner(AOwner) {}
    void SetOwner(QWidget* W) { Owner = W; }

    TModalResult MessageBox(const std::string& Caption, const std::string& Text, TMsgIcon Icon,
                            TMsgButtons Buttons, const std::string& HelpKeyword) override;
    std::optional<TSourceChoice> PickSource(TSourceChoice Current) override;
    std::optional<TFilterChoice> PickFilter(TFilterChoice Current) override;
    std::optional<TLoadChoice> PickLoad(TLoadChoice Current) override;
    TModalResult EditElement(TElementEdit& Edit) override;
    TMenuCommand Popup(const TPopupMenu& Menu, int X, int Y) override;

private:
    // Held without ownership, so it must outlive the calls made here; null gives dialogs without a
    // parent.
    QWidget* Owner;
};
