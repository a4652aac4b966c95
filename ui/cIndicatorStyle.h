// Check boxes and radio buttons that stay visible in a dark palette: some styles draw their
// outline darker than the window, which vanishes on a dark one.
#pragma once

class QStyle;

// The shared style for check boxes, radio buttons and item check boxes; owned by the
// application.
QStyle* VisibleIndicatorStyle();
