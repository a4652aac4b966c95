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
    S.Step = 0.5 * S.ReportInterval * 50 / S.MainsFrequency;
    S.ReportDelay = Options.ReportDelay;
    // In milliseconds first, as the run length is given, so whole numbers stay exact.
    S.EndTime = (Options.RunLengthMs + 1000 * Options.ReportDelay) / 1000;
    return S;
}
