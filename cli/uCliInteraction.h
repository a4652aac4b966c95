// The interaction of the command-line programs: no one to ask. Boxes are answered OK without
// a word (rplx2-sim reports warnings through the warnings hook), pickers and dialogs are
// cancelled. Installed for the object's lifetime.
#pragma once

#include "uInteraction.h"

class TCliInteraction : public TInteraction {
public:
    TCliInteraction() : Previous(Interaction) { Interaction = this; }
    ~TCliInteraction() override { Interaction = Previous; }
    TCliInteraction(const TCliInteraction&) = delete;
    TCliInteraction& operator=(const TCliInteraction&) = delete;

    TModalResult MessageBox(const std::string&, const std::string&, TMsgIcon, TMsgButtons,
                            const std::string&) override {
        return TModalResult::OK;
    }
    std::optional<TSourceChoice> PickSource() override { return std::nullopt; }
    std::optional<TFilterChoice> PickFilter() override { return std::nullopt; }
    std::optional<TLoadChoice> PickLoad() override { return std::nullopt; }
    TModalResult EditTransformer(TValueRef, TValueRef) override { return TModalResult::Cancel; }
    TModalResult EditRectifier(std::string&, TXMLRectEntry*&) override {
        return TModalResult::Cancel;
    }
    TModalResult EditCC(TValueRef, TValueRef, TValueRef, TValueRef) override {
        return TModalResult::Cancel;
    }
    TModalResult EditResistor(TValueRef, TValueRef) override { return TModalResult::Cancel; }
    TModalResult EditCapacitor(TValueRef, TValueRef) override { return TModalResult::Cancel; }
    TModalResult EditInductor(TValueRef, TValueRef) override { return TModalResult::Cancel; }
    TMenuCommand Popup(const TPopupMenu&, int, int) override { return TMenuCommand::None; }

private:
    TInteraction* Previous;
};
