// Top-level windows kept on the screen they open on. A dialog laid out for a larger area (a high
// scale factor, a small screen) shrinks to the screen's available area; one whose content cannot
// shrink that far scrolls it, so its buttons are never out of reach.
#pragma once

class QApplication;
class QWidget;

// Shrinks Window, its frame included, to the available area of its screen, wrapping its layout
// in a scroll area when the layout's minimum is larger, and moves it inside that area.
void FitToScreen(QWidget& Window);

// Fits every dialog each time it is shown: one filter for the whole application.
void InstallScreenFit(QApplication& App);
