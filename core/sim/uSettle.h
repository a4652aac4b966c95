// Runs until settled: a watcher that follows the load's voltage from switch-on, judges once per
// mains period whether the supply has settled, by the design summary's own criterion, and
// names the time the reporting window then opens at.
#pragma once

#include "uSteadyState.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A settled window opens on a whole hundredth of a second, so the time reads back as the same
// number when it is given as a reporting delay by hand.
inline constexpr double SettleGridPerSecond = 100;

// How a run until settled ended.
struct TSettleOutcome {
    bool Asked = false;   // the run was one until settled
    bool Settled = false; // the window opened at At, once the supply had settled
    double At = 0;        // where the window opened, s (Max when it never settled)
    double Max = 0;       // the latest the window would wait for, s
    double StoppedAt = 0; // the run's time when it ended, s
};

// "settled after 4.82 s"; "not settled by 300 s"; for a run that ended before either,
// "not settled when the run stopped at 1.25 s". Empty for a run not asked to settle.
std::string SettleText(const TSettleOutcome& Outcome);

// The shortest stretch the watcher judges by: the window of the summary's own tests, many
// periods long, so a slow exponential shows its trend.
inline constexpr double SettleWatchSeconds = 1;
// The stretch grows with the time since switch-on, to this share of it. A supply takes many
// time constants to settle from zero, so the stretch outgrows its time constant and the
// rate it still moves at is kept up for longer than what is left of the move takes.
inline constexpr int32_t SettleWatchShare = 4;

class TSettleWatch {
public:
    // Arms the watcher for one run. It takes the load's voltage as the driver's reporting rule
    // would take samples from switch-on, every ReportInterval, and judges the last WatchSeconds
    // (at least SettleWatchSeconds, at least a SettleWatchShare-th of the time since
    // switch-on) of periods as the summary judges a reporting window of that length. The
    // window may open no later than MaxDelay. Scale is the largest voltage
    // the supply can give: a load that has not left zero has not settled. The store of
    // period means is sized here, so Take never allocates.
    void Start(double MainsFrequency, double ReportInterval, double MaxDelay, double WatchSeconds,
               double Scale);
    // Nothing more to watch for this run.
    void Stop() { Watching = false; }
    // Nothing watched yet: a run that fails before it starts watching has not settled.
    void Reset() {
        Watching = false;
        HasSettled = false;
        Closed = 0;
        Last = TSettling();
    }

    bool Watching = false;
    // A sample is due once the time reaches this.
    double Due = 0;

    // The load's voltage at Time, a time at or after Due. True when the supply has settled
    // with this sample: Delay() is then the start of the reporting window, and watching ends.
    bool Take(double Time, double LoadVoltage);

    bool Settled() const { return HasSettled; }
    // Where the window opens once settled: Time rounded up to the grid, at most MaxDelay.
    double Delay() const { return SettledDelay; }
    // Whole mains periods closed so far, counted from switch-on.
    int32_t Periods() const { return Closed; }
    // The periods judged: the last JudgedCount() closed ones, oldest first.
    int32_t JudgedCount() const {
        return std::min(Closed, std::max(Span, Closed / SettleWatchShare));
    }
    const double* JudgedMeans() const { return PeriodMean.data() + Closed - JudgedCount(); }
    // The last judgement made (Known false before SettleMinPeriods periods).
    const TSettling& Judgement() const { return Last; }

private:
    // The ripple of the last few periods without their trend, from each period's extremes:
    // a period's swing less what the trend moves across it, the most of them.
    double RecentRipple(const double* Means, int32_t Count) const;
    void ClosePeriod();

    double Period = 0;
    double Interval = 0;
    double MaxDelay = 0;
    double Floor = 0;
    // A sample from half an interval before a period's end on belongs to the next period,
    // as the summary splits a trace into periods.
    double NextBoundary = 0;
    // The shortest stretch judged, in periods.
    int32_t Span = 0;
    // The mean of every period closed, from switch-on, room for MaxDelay made at the start.
    std::vector<double> PeriodMean;
    int32_t Closed = 0;
    int64_t SamplesClosed = 0;
    // The period being filled.
    double Sum = 0, Low = 0, High = 0;
    int32_t Count = 0;
    // Extremes of the last periods, by period number modulo their count.
    std::array<double, UnsettledFigurePeriods> RecentLow{}, RecentHigh{};
    TSettling Last;
    bool HasSettled = false;
    double SettledDelay = 0;
};
