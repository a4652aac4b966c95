// The designer's answers to the core: Qt message boxes, pickers, property dialogs and menus.
#pragma once

#include "uInteraction.h"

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
    TModalResult EditTransformer(TValueRef Voltage, TValueRef Resistance) override;
    TModalResult EditRectifier(std::string& RectName, TXMLRectEntry*& RectEntry,
                               const std::string& Type) override;
    TModalResult EditCC(TValueRef Current1, TValueRef Current2, TValueRef StepTime,
                        TValueRef Value4) override;
    TModalResult EditResistor(TValueRef Resistance, TValueRef Value4) override;
    TModalResult EditCapacitor(TValueRef Capacitance, TValueRef ESR) override;
    TModalResult EditInductor(TValueRef Inductance, TValueRef DCR) override;
    TMenuCommand Popup(const TPopupMenu& Menu, int X, int Y) override;

private:
    QWidget* Owner;
};
