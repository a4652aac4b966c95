/*
 * Derives a run's settings from the user's options, with the end time worked out last because it
 * needs the delay already chosen.
 */
#include "uRunSettings.h"

#include <algorithm>
#include <cmath>

TRunSettings RunSettingsFor(const TRunOptions& Options) {
    static const double Intervals[] = {1e-4, 5e-5, 2.5e-5};
    TRunSettings S;
    S.MainsFrequency = Options.MainsFrequency;
    S.SoftStart = Options.SoftStart;
    S.AllowWarnings = Options.AllowWarnings;
    S.LeakResistance = std::pow(10.0, Options.RectifierLeak);
    S.ReportInterval = Intervals[std::clamp(Options.Accuracy, 0, 2)];
    // Every mains period gets equally many steps: at medium accuracy 2.5e-5 s at 50 Hz and
    // 3.125e-6 s at 400 Hz both give 800.
    S.Step = 0.5 * S.ReportInterval * 50 / S.MainsFrequency;
    S.RunLengthMs = Options.RunLengthMs;
    if (Options.UntilSettled) S.SettleMax = Options.SettleMax;
    S.ReportDelay = Options.UntilSettled ? Options.SettleMax : Options.ReportDelay;
    S.EndTime = RunEndTime(Options.RunLengthMs, S.ReportDelay);
    return S;
}

double RunEndTime(double RunLengthMs, double Delay) {
    return (RunLengthMs + 1000 * Delay) / 1000;
}
