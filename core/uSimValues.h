// Process-wide values the driver and the blocks share during a run.
#pragma once

extern double MainsFrequency;  // Hz: 50, 60 or 400
extern bool SoftStart;         // ramp mains and sink currents up over the first 0.5 s
extern double SoftStartFactor; // 0..1, set by the driver at every step
extern double MaxVDelta;       // largest capacitor voltage change per step, V
extern double MaxIDelta;       // largest inductor current change per step, A
extern bool AllowWarnings;     // rectifier ratings checks on
