// The values one run reads and writes. Every chain owns one, so chains run side by side on
// different threads without sharing anything but the read-only rectifier library.
#pragma once

#include "uRunSettings.h"
#include "uWarnings.h"

class TMainsSineRecord;

// The smallest step the driver takes; a step that would have to be shorter stops the run.
inline constexpr double MinimumStep = 0.00000001;

class TRunContext {
public:
    // From the run settings.
    double MainsFrequency = 50;           // Hz: 50, 60 or 400
    bool SoftStart = false;               // ramp mains and sink currents up over the first 0.5 s
    bool AllowWarnings = true;            // rectifier ratings checks on
    double RectifierLeakResistance = 1e6; // reverse leak of every rectifier, ohm
    // Set by the driver.
    double SoftStartFactor = 1; // 0..1, at every step
    double MaxVDelta = 0;       // largest capacitor voltage change per step, V
    double MaxIDelta = 0;       // largest inductor current change per step, A
    // True while a step at the smallest step size is retried with the two limits above
    // lifted: a state that still moves more than they allow over so short a step moves as
    // its own update says.
    bool AtFloor = false;
    TWarnings Warnings;
    // A sweep's record of mains sines, shared by its runs; this run keeps its sines there
    // when KeepsSines, and otherwise looks them up before taking them.
    TMainsSineRecord* SharedSines = nullptr;
    bool KeepsSines = false;

    void Apply(const TRunSettings& Settings) {
        MainsFrequency = Settings.MainsFrequency;
        SoftStart = Settings.SoftStart;
        AllowWarnings = Settings.AllowWarnings;
        RectifierLeakResistance = Settings.LeakResistance;
    }
    // Every value back to its default; the warnings listener goes too.
    void Reset() { *this = TRunContext(); }
};
