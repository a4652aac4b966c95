// The set-up of one run, derived in one place from the options the user chose, for every
// front end (the designer, rplx2-sim, the benchmarks, the SPICE export).
#pragma once

// The options as the user states them: the designer's menus and edits, rplx2-sim's options.
struct TRunOptions {
    int Accuracy = 1;           // 0 low, 1 medium, 2 high
    double MainsFrequency = 60; // Hz: 50, 60 or 400
    double RunLengthMs = 1000;  // reported part of the run, after the delay
    double ReportDelay = 0;     // s before the reporting window opens
    int RectifierLeak = 6;      // reverse leak of every rectifier, 10^RectifierLeak ohm
    bool SoftStart = false;
    bool AllowWarnings = true;
    // Until settled: the reporting window opens once the supply has settled, at the latest
    // after SettleMax s; ReportDelay is not used then.
    bool UntilSettled = false;
    double SettleMax = 300;
};

// What the driver and the blocks are given for a run.
struct TRunSettings {
    double MainsFrequency = 50;
    bool SoftStart = false;
    bool AllowWarnings = true;
    double LeakResistance = 1e6;
    double ReportInterval = 5e-5;
    double Step = 2.5e-5;   // the first step; the driver quarters it where needed
    double ReportDelay = 0; // start of the reporting window
    double EndTime = 1;     // end of the run
    // A run until settled waits at most this long before its window opens (0: it opens at
    // ReportDelay). ReportDelay and EndTime are then those of a window after SettleMax, and
    // the driver moves both back to where the supply settled, keeping RunLengthMs.
    double SettleMax = 0;
    double RunLengthMs = 1000;
};

// The end of a run whose window of RunLengthMs opens at Delay. In milliseconds first, as the
// run length is given, so whole numbers stay exact; a window the driver opens where a supply
// settled ends where the same delay given by hand would.
double RunEndTime(double RunLengthMs, double Delay);

// Report interval 1e-4, 5e-5 or 2.5e-5 s for accuracy 0, 1 or 2; step half an interval scaled
// to 50 Hz; end time delay + run length.
TRunSettings RunSettingsFor(const TRunOptions& Options);
