// Load blocks: the inductor-current limit they give the driver, the constant-current sink's
// commit and both loads' traces.
#include "Fakes.h"
#include "Globals.h"
#include "uCoreBFilter.h"
#include "uCoreBLoad.h"
#include "uCoreBlocks.h"
#include "uRemembered.h"
#include "uRunContext.h"
#include "uWarnings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// These tests drive single load blocks by hand: each gets Ctx as its context, has its voltage or
// current set directly and is then asked for a limit, a commit or a sample. Process-wide values
// are reset on both sides of a test so that nothing carries over.
class LoadTest : public ::testing::Test {
protected:
    TFakeInteraction Fake;
    // The run values of blocks that belong to no chain.
    TRunContext Ctx;

    void SetUp() override { ResetProcessWideValues(); }
    void TearDown() override { ResetProcessWideValues(); }
};

TEST_F(LoadTest, IDeltaIsAHundredthOfTheLargestLoadCurrent) {
    TBlockLoadR R(1000);
    R.Context = &Ctx;
    EXPECT_DOUBLE_EQ(R.GetIDelta(250), 0.0025);
    EXPECT_DOUBLE_EQ(R.GetIDelta(12), 0.00012);
    struct TCase {
        double I1, I2, Want;
    };
    const TCase Cases[] = {{0.1, 0.3, 0.003}, {0.3, 0.1, 0.003}, {0.2, 0.2, 0.002}};
    for (const auto& C : Cases) {
        TBlockLoadI L(C.I1, C.I2, 0.5);
        L.Context = &Ctx;
        // The sink's limit must not depend on the voltage, and so stays above zero even at 0 V.
        for (double V : {0.0, 12.0, 5000.0})
            EXPECT_DOUBLE_EQ(L.GetIDelta(V), C.Want) << C.I1 << " " << C.I2 << " " << V;
    }
}

TEST_F(LoadTest, ConstantCurrentCommitFollowsVoltageStepTimeAndSoftStart) {
    struct TCase {
        double I1, I2, StepTime, CommitTime, Factor, Voltage, Want;
        int SinkCount;
    };
    const TCase Cases[] = {
        {0.1, 0.3, 0.05, 0.04, 1, 10, 0.1, 0},
        {0.1, 0.3, 0.05, 0.05, 1, 10, 0.3, 0}, // the commit reaching the step time switches
        {0.1, 0.3, 0.05, 0.06, 1, 10, 0.3, 0},
        {0.1, 0.3, 0, 1e-5, 1, 10, 0.3, 0}, // step time 0: Current2 from the first commit
        {0.1, 0.3, 0.05, 0.04, 0.25, 10, 0.025, 0},
        {0.1, 0.3, 0.05, 0.04, 1, 0, 0, 1}, // exactly 0 V: stops and reports
        {0.1, 0.3, 0.05, 0.04, 1, -1, 0, 1},
        {0.1, 0.3, 0.05, 0.019, 1, 0, 0, 0}, // reported, but not counted before a period
    };
    for (const auto& C : Cases) {
        // Ctx outlives the single case, so without this the sink counts would add up from row to
        // row.
        Ctx.Warnings.Reset();
        TBlockLoadI L(C.I1, C.I2, C.StepTime);
        L.Context = &Ctx;
        L.ResetSimulation(2);
        // A stale current that the commit must replace; if it were kept or scaled, 7 would show in
        // the result.
        L.InputCurrent = 7;
        L.InputVoltage = C.Voltage;
        Ctx.SoftStartFactor = C.Factor;
        L.CommitStep(C.CommitTime, 1e-5);
        EXPECT_DOUBLE_EQ(L.InputCurrent, C.Want) << C.CommitTime << " " << C.Voltage;
        EXPECT_EQ(L.Time, C.CommitTime);
        EXPECT_EQ(L.Step, 1e-5);
        EXPECT_EQ(Ctx.Warnings.SinkCount, C.SinkCount) << C.CommitTime << " " << C.Voltage;
    }
}

// Behind a capacitor of CapV and ESR fed with Feed, a sink that cannot have its current
// draws what brings the capacitor's node to zero: Feed + CapV / ESR, or over a step far
// longer than ESR * C the capacitor's whole charge within the step. It keeps that up while
// the capacitor cannot give its set current, and is counted for the warning meanwhile.
TEST_F(LoadTest, SinkThatCannotHaveItsCurrentDrawsWhatHoldsItsNodeAtZero) {
    struct TCase {
        const char* Name;
        double Set, Voltage;
        bool HeldBefore;
        double CapV, ESR, Capacitance, Feed;
        double Want; // <0: the node's holding current Feed + CapV / ESR
        bool Held;
        int SinkCount;
    };
    constexpr double Hold = -1;
    const TCase Cases[] = {
        {"below zero, more than the capacitor gives", 1, -0.5, false, 1, 10, 1e-3, 0.05, Hold, true,
         1},
        {"at zero, the capacitor gives the set current", 0.1, 0, false, 1, 10, 1e-3, 0.05, 0.1,
         false, 1},
        {"held, above zero, still too much", 1, 0.2, true, 1, 10, 1e-3, 0.05, Hold, true, 1},
        {"held, above zero, the capacitor can give it", 0.1, 0.2, true, 1, 10, 1e-3, 0.05, 0.1,
         false, 0},
        {"not held, above zero: the set current", 1, 0.2, false, 1, 10, 1e-3, 0.05, 1, false, 0},
        {"a capacitor below zero gives nothing", 1, -0.5, false, -0.1, 10, 1e-3, 0, 0, true, 1},
        {"a fast node gives its charge within the step", 1, -0.5, false, 1, 1e-3, 1e-6, 0.05,
         0.05 + 1 * 1e-6 / 1e-5, true, 1},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        Ctx.Warnings.Reset();
        TBlockFilterC Left(C.Capacitance, C.ESR);
        Left.Context = &Ctx;
        Left.ResetSimulation(2);
        Left.CapVoltage = C.CapV;
        Left.InputCurrent = C.Feed;
        TBlockLoadI L(C.Set, C.Set, 0);
        L.Context = &Ctx;
        // Linked before the run starts, as a chain is.
        L.PrevBlock = &Left;
        L.ResetSimulation(2);
        L.Hold.Held = C.HeldBefore;
        L.InputVoltage = C.Voltage;
        L.CommitStep(0.04, 1e-5);
        const double Want = C.Want == Hold ? C.Feed + C.CapV / C.ESR : C.Want;
        EXPECT_NEAR(L.InputCurrent, Want, 1e-3 * std::fabs(Want) + 1e-12);
        EXPECT_LE(L.InputCurrent, C.Set);
        EXPECT_EQ(L.Hold.Held, C.Held);
        EXPECT_EQ(Ctx.Warnings.SinkCount, C.SinkCount);
    }
    // A run starts with the sink free to draw.
    TBlockLoadI L(0.1, 0.1, 0);
    L.Context = &Ctx;
    L.Hold.Held = true;
    L.ResetSimulation(2);
    EXPECT_FALSE(L.Hold.Held);
}

TEST_F(LoadTest, ResistiveTraceDerivesCurrentFromVoltage) {
    TBlockLoadR R(200);
    R.Context = &Ctx;
    R.ResetSimulation(4);
    R.SetTime(0.3);
    R.InputVoltage = 50;
    R.InputCurrent = 99; // the interface current is not what the trace shows
    R.RecordSample();
    // Fatal, so that the samples are not read when none was recorded.
    ASSERT_EQ(R.Resistor->SampleCount, 1);
    EXPECT_EQ(R.Resistor->SampleT[0], 0.3);
    EXPECT_EQ(R.Resistor->SampleV[0], 50.0);
    EXPECT_EQ(R.Resistor->SampleI[0], 0.25);
}

// Unlike the resistor's trace, this one takes the block's input current as it stands. After a
// reset that current is 0 although both set currents are 0.1 A; it is set by hand here because no
// commit runs.
TEST_F(LoadTest, SinkTraceShowsVoltageAndItsOwnCurrent) {
    TBlockLoadI L(0.1, 0.1, 0);
    L.Context = &Ctx;
    L.ResetSimulation(4);
    EXPECT_EQ(L.InputCurrent, 0.0);
    L.SetTime(0.4);
    L.InputVoltage = 15;
    L.InputCurrent = 0.1;
    L.RecordSample();
    ASSERT_EQ(L.Sink->SampleCount, 1);
    EXPECT_EQ(L.Sink->SampleT[0], 0.4);
    EXPECT_EQ(L.Sink->SampleV[0], 15.0);
    EXPECT_EQ(L.Sink->SampleI[0], 0.1);
}

TEST_F(LoadTest, ResistorBehindACapacitorDrawsCapVoltageOverBothResistances) {
    TBlocks Chain;
    TBlockFilterC C(0.001, 0.5);
    C.Context = &Ctx;
    TBlockLoadR R(99.5);
    R.Context = &Ctx;
    C.ResetSimulation(2);
    R.ResetSimulation(2);
    // Set after the reset, which would discharge the capacitor again. The resistor has no EMF of
    // its own, so the current is 20 V / (0.5 + 99.5) ohm = 0.2 A.
    C.CapVoltage = 20;
    EXPECT_EQ(R.GetInputEMF(), 0.0);
    EXPECT_EQ(R.GetInputResistance(), 99.5);
    EXPECT_DOUBLE_EQ(Chain.CalcInterfaceCurrent(&C, &R), 0.2);
}

} // namespace
