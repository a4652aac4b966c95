// Everything the user can point at on the schematic: blocks and their elements.
#pragma once

#include "uInteraction.h"

class TSelectable {
public:
    TSelectable() = default;
    TSelectable(const TSelectable&) = delete;
    TSelectable& operator=(const TSelectable&) = delete;
    virtual ~TSelectable() = default;

    // Asks for the schematic to be repainted; every concrete object knows whom to ask.
    virtual void ForceRedraw();
    // Shows the context menu at a screen point and returns the chosen command.
    virtual TMenuCommand Popup(int X, int Y);

    bool Selected() const { return FSelected; }
    // Repaints only when the flag really changes.
    void SetSelected(bool Value);

    TPopupMenu PopupMenu;

private:
    bool FSelected = false;
};
