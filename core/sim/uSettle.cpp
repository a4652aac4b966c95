#include "uSettle.h"

#include "uFormat.h"

#include <algorithm>
#include <cmath>

std::string SettleText(const TSettleOutcome& Outcome) {
    if (!Outcome.Asked) return {};
    if (Outcome.Settled) return "settled after " + FormatGeneral(Outcome.At) + " s";
    // A run that ended before its window opened never had the chance to settle.
    if (Outcome.StoppedAt < Outcome.Max)
        return "not settled when the run stopped at " +
               FormatGeneral(std::floor(Outcome.StoppedAt * SettleGridPerSecond) /
                             SettleGridPerSecond) +
               " s";
    return "not settled by " + FormatGeneral(Outcome.Max) + " s";
}

void TSettleWatch::Start(double MainsFrequency, double ReportInterval, double Latest,
                         double WatchSeconds, double Scale) {
    Period = 1 / MainsFrequency;
    Interval = ReportInterval;
    MaxDelay = Latest;
    // Far below any supply's output, far above the rounding of a node held at zero.
    Floor = 1e-6 * std::fabs(Scale);
    Due = ReportInterval;
    NextBoundary = Period - Interval / 2;
    Closed = 0;
    SamplesClosed = 0;
    Sum = Low = High = 0;
    Count = 0;
    Last = TSettling();
    HasSettled = false;
    SettledDelay = 0;
    // Every period must hold samples for its mean to say anything.
    Watching = Period > 2 * Interval && Latest > 0 && std::isfinite(Latest);
    if (!Watching) return;
    const double Seconds = std::max(WatchSeconds, SettleWatchSeconds);
    Span =
        std::max(static_cast<int32_t>(std::lround(Seconds / Period)), UnsettledFigurePeriods + 2);
    PeriodMean.assign(static_cast<size_t>(std::ceil(Latest / Period)) + 2, 0.0);
}

double TSettleWatch::RecentRipple(const double* M, int32_t N) const {
    double Ripple = 0;
    for (int32_t j = std::max(0, N - UnsettledFigurePeriods); j < N; ++j) {
        // What the trend moves across the period, from the means on either side of it.
        double Move = 0;
        if (j > 0 && j + 1 < N)
            Move = std::fabs(M[j + 1] - M[j - 1]) / 2;
        else if (j > 0)
            Move = std::fabs(M[j] - M[j - 1]);
        else if (j + 1 < N)
            Move = std::fabs(M[j + 1] - M[j]);
        const int32_t k = (Closed - N + j) % UnsettledFigurePeriods;
        Ripple = std::max(Ripple, RecentHigh[k] - RecentLow[k] - Move);
    }
    return Ripple;
}

void TSettleWatch::ClosePeriod() {
    PeriodMean[Closed] = Sum / Count;
    SamplesClosed += Count;
    RecentLow[Closed % UnsettledFigurePeriods] = Low;
    RecentHigh[Closed % UnsettledFigurePeriods] = High;
    ++Closed;
    Sum = 0;
    Count = 0;
}

bool TSettleWatch::Take(double Time, double V) {
    // The driver's reporting rule: the next sample no earlier than an interval after this one.
    Due = Time + Interval;
    // The window opens at MaxDelay by itself from here on.
    if (Time > MaxDelay) {
        Watching = false;
        return false;
    }
    if (Time >= NextBoundary) {
        if (Closed >= static_cast<int32_t>(PeriodMean.size())) {
            Watching = false;
            return false;
        }
        if (Count > 0) ClosePeriod();
        NextBoundary = (Closed + 1) * Period - Interval / 2;
        const int32_t N = JudgedCount();
        // A load still at zero is not judged at all.
        if (N >= SettleMinPeriods && std::fabs(JudgedMeans()[N - 1]) > Floor) {
            const double* M = JudgedMeans();
            Last = JudgeSettling(M, N, Period, RecentRipple(M, N),
                                 static_cast<double>(SamplesClosed) / Closed);
            if (Last.Settled) {
                HasSettled = true;
                // n / 100 is the very number "4.82" reads as, and not before this sample.
                SettledDelay =
                    std::min(std::ceil(Time * SettleGridPerSecond) / SettleGridPerSecond, MaxDelay);
                Watching = false;
                return true;
            }
        }
    }
    if (Count == 0) {
        Low = High = V;
    } else {
        Low = std::min(Low, V);
        High = std::max(High, V);
    }
    Sum += V;
    ++Count;
    return false;
}
