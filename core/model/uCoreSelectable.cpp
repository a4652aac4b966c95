/*
 * Stores the selection flag and repaints through the derived class's ForceRedraw, the base version
 * throwing; menus go through UI().
 */
#include "uCoreSelectable.h"

#include <stdexcept>

void TSelectable::ForceRedraw() {
    throw std::logic_error("Call of pure virtual function TSelectable::ForceRedraw()");
}

TMenuCommand TSelectable::Popup(int X, int Y) {
    return UI().Popup(PopupMenu, X, Y);
}

void TSelectable::SetSelected(bool Value) {
    if (Value == FSelected) return;
    FSelected = Value;
    ForceRedraw();
}
