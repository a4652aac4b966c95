// The process-wide values of a run, back at their start-of-program values, so that tests
// that change them do not leak into each other.
#pragma once

#include "uFormat.h"
#include "uRemembered.h"
#include "uSimValues.h"
#include "uWarnings.h"
#include "uXMLRectList.h"

inline void ResetProcessWideValues() {
    ResetRememberedValues();
    MainsFrequency = 50;
    SoftStart = false;
    SoftStartFactor = 1;
    MaxVDelta = 0;
    MaxIDelta = 0;
    AllowWarnings = true;
    RectifierLeakResistance = 1e6;
    DecimalSeparator = '.';
    Warnings.Reset();
    Warnings.OnWarning = nullptr;
}
