// Filter blocks: step acceptance, commits, interface models and traces of C, RC, LC and the
// current tap.
#include "Fakes.h"
#include "Globals.h"
#include "uCoreBFilter.h"
#include "uCoreBLoad.h"
#include "uCoreBSource.h"
#include "uCoreBlocks.h"
#include "uRemembered.h"
#include "uRunContext.h"
#include "uWarnings.h"
#include "uXMLRectList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

class FilterTest : public ::testing::Test {
protected:
    TFakeInteraction Fake;
    // The run values of blocks that belong to no chain.
    TRunContext Ctx;

    void SetUp() override {
        ResetProcessWideValues();
        Ctx.MaxVDelta = 1;
        Ctx.MaxIDelta = 1;
        auto E = std::make_unique<TXMLRectEntry>("1N4007");
        XMLRectList.Add(std::move(E));
    }
    void TearDown() override {
        XMLRectList.Clear();
        ResetProcessWideValues();
    }
};

TEST_F(FilterTest, CIntegratesThisStepsCurrentsAndRefusesAtTheLimit) {
    struct TCase {
        double In, Out, Limit;
        bool Accepted;
    };
    // Step 0.5 s into 1 F: DeltaV is half the net current.
    const TCase Cases[] = {
        {0.75, 0.5, 0.125, false}, {0.75, 0.5, 0.1250001, true}, {0.5, 0.75, 0.125, false},
        {0.5, 0.75, 0.13, true},   {0.3, 0.3, 0, false},         {0.3, 0.3, 1e-300, true},
    };
    for (const auto& C : Cases) {
        TBlockFilterC F(1, 0.5);
        F.Context = &Ctx;
        F.ResetSimulation(2);
        F.PrevInputCurrent = 9; // the previous step plays no part
        F.InputCurrent = C.In;
        F.OutputCurrent = C.Out;
        Ctx.MaxVDelta = C.Limit;
        EXPECT_EQ(F.CalcDeltas(0, 0.5), C.Accepted) << C.In << " " << C.Out << " " << C.Limit;
        EXPECT_EQ(F.DeltaI, C.In - C.Out);
        EXPECT_EQ(F.DeltaV, 0.5 * (C.In - C.Out));
    }
}

TEST_F(FilterTest, CCommitAppliesTheDeltasAndSetsItsInputVoltage) {
    TBlockFilterC F(0.01, 0.5);
    F.Context = &Ctx;
    F.ResetSimulation(4);
    F.InputCurrent = 3;
    F.OutputCurrent = 1;
    ASSERT_TRUE(F.CalcDeltas(0, 0.001));
    // Nothing is applied before the commit.
    EXPECT_EQ(F.CapVoltage, 0.0);
    F.CommitStep(0.001, 0.001);
    EXPECT_NEAR(F.CapVoltage, 0.2, 1e-15);
    EXPECT_EQ(F.CapCurrent, 2.0);
    EXPECT_NEAR(F.InputVoltage, 1.2, 1e-15);
    EXPECT_EQ(F.Time, 0.001);
    EXPECT_EQ(F.Step, 0.001);
    EXPECT_NEAR(F.GetInputEMF(), -0.2, 1e-15);
    EXPECT_NEAR(F.GetOutputEMF(), 0.2, 1e-15);
    EXPECT_EQ(F.GetInputResistance(), 0.5);
    EXPECT_EQ(F.GetOutputResistance(), 0.5);
    EXPECT_NEAR(F.CalcInputVoltage(), 1.2, 1e-15);
    EXPECT_NEAR(F.CalcOutputVoltage(), 1.2, 1e-15);
    F.RecordSample();
    ASSERT_EQ(F.Capacitor->SampleCount, 1);
    EXPECT_EQ(F.Capacitor->SampleT[0], 0.001);
    EXPECT_NEAR(F.Capacitor->SampleV[0], 1.2, 1e-15);
    EXPECT_EQ(F.Capacitor->SampleI[0], 2.0);
    F.ResetSimulation(4);
    EXPECT_EQ(F.CapVoltage, 0.0);
    EXPECT_EQ(F.CapCurrent, 0.0);
    EXPECT_EQ(F.Capacitor->SampleCount, 0);
}

TEST_F(FilterTest, FreshCFilterTakesTheSourceEMFThroughBothResistances) {
    TBlocks Chain;
    auto S = std::make_unique<TBlockSourceHWS>("1N4007", 12, 1);
    S->Context = &Ctx;
    auto C = std::make_unique<TBlockFilterC>(0.0047, 0.3);
    C->Context = &Ctx;
    S->ResetSimulation(2);
    C->ResetSimulation(2);
    S->SetTime(0.005);
    const double E = S->GetOutputEMF();
    const TXMLRectEntry& R = *S->Rectifier->RectEntry;
    const double I0 = R.RectI(E, Ctx.RectifierLeakResistance);
    const double Want = E / (1 + R.RectV(I0, Ctx.RectifierLeakResistance) / I0 + 0.3);
    EXPECT_EQ(C->GetInputEMF(), 0.0);
    EXPECT_DOUBLE_EQ(Chain.CalcInterfaceCurrent(S.get(), C.get()), Want);
    // The source's current is the rectifier's current at the whole driving voltage.
    EXPECT_EQ(S->OutputCurrent, I0);
    EXPECT_GT(Want, 5);
}

TEST_F(FilterTest, RCIntegratesThePreviousStepsCurrents) {
    TBlockFilterRC F(100, 0.01, 0.5);
    F.Context = &Ctx;
    F.ResetSimulation(4);
    F.InputCurrent = 3;
    F.OutputCurrent = 1;
    // First step after reset: previous currents 0, so the capacitor does not move.
    ASSERT_TRUE(F.CalcDeltas(0, 0.001));
    EXPECT_EQ(F.DeltaV, 0.0);
    F.CommitStep(0.001, 0.001);
    EXPECT_EQ(F.CapVoltage, 0.0);
    F.KeepState();
    F.InputCurrent = 7;
    F.OutputCurrent = 6;
    ASSERT_TRUE(F.CalcDeltas(0.001, 0.001));
    EXPECT_EQ(F.CapCurrent, 2.0);
    EXPECT_NEAR(F.DeltaV, 0.2, 1e-15);
    // The input voltage includes the resistor drop at this step's current.
    EXPECT_NEAR(F.CalcInputVoltage(), 0.5 * 2 + 0 + 100 * 7, 1e-12);
    EXPECT_NEAR(F.CalcOutputVoltage(), 1.0, 1e-15);
    F.CommitStep(0.002, 0.001);
    EXPECT_NEAR(F.CapVoltage, 0.2, 1e-15);
    EXPECT_EQ(F.Time, 0.002);
    EXPECT_NEAR(F.GetInputEMF(), -0.2, 1e-15);
    EXPECT_EQ(F.GetInputResistance(), 100.5);
    EXPECT_EQ(F.GetOutputResistance(), 0.5);
    F.RecordSample();
    EXPECT_NEAR(F.Capacitor->SampleV[0], 1.2, 1e-15);
    EXPECT_EQ(F.Capacitor->SampleI[0], 2.0);
    EXPECT_EQ(F.Resistor->SampleV[0], 700.0);
    EXPECT_EQ(F.Resistor->SampleI[0], 7.0);
}

TEST_F(FilterTest, RCAcceptanceIsStrictAndCommitChecksTheStepAgain) {
    TBlockFilterRC F(100, 1, 0.5);
    F.Context = &Ctx;
    F.ResetSimulation(4);
    F.PrevInputCurrent = 0.75;
    F.PrevOutputCurrent = 0.5;
    Ctx.MaxVDelta = 0.125;
    EXPECT_FALSE(F.CalcDeltas(0, 0.5));
    Ctx.MaxVDelta = 0.13;
    EXPECT_TRUE(F.CalcDeltas(0, 0.5));
    // Equal to the limit passes the commit's check; only above it is a fault.
    Ctx.MaxVDelta = 0.125;
    EXPECT_NO_THROW(F.CommitStep(0.5, 0.5));
    EXPECT_EQ(F.CapVoltage, 0.125);
    Ctx.MaxVDelta = 0.1;
    try {
        F.CommitStep(1.0, 0.5);
        FAIL() << "no error";
    } catch (const std::runtime_error& E) {
        EXPECT_STREQ(E.what(), "Step size error");
    }
    EXPECT_EQ(F.CapVoltage, 0.125);
}

TEST_F(FilterTest, LCTestsVoltageFirstAndAcceptsEquality) {
    struct TCase {
        double PrevOut, VLimit, ILimit;
        bool Accepted, DeltaIComputed;
    };
    // L = 1 H, DCR 2 ohm, C = 1 F, step 0.5 s; IL = 1 A, input 10 V, output 4 V:
    // DeltaV = 0.5 x (1 - PrevOut), DeltaI = 0.5 x (6 - 2) = 2.
    const TCase Cases[] = {
        {0.5, 0.25, 2, true, true},     // both equal to their limits: accepted
        {0.5, 0.2, 100, false, false},  // voltage refuses: DeltaI left alone
        {0.5, 0.25, 1.99, false, true}, // current refuses
        {1.5, 0.25, 2, true, true},     // negative DeltaV of the same size
    };
    for (const auto& C : Cases) {
        // No ESR: the inductor's time constant, 1 H over 2 ohm, equals the step.
        TBlockFilterLC F(1, 2, 1, 0);
        F.Context = &Ctx;
        F.ResetSimulation(2);
        F.InductorCurrent = 1;
        F.InputVoltage = 10;
        F.OutputVoltage = 4;
        F.PrevOutputCurrent = C.PrevOut;
        F.OutputCurrent = 99; // this step's output current plays no part
        F.DeltaI = -12345;
        Ctx.MaxVDelta = C.VLimit;
        Ctx.MaxIDelta = C.ILimit;
        EXPECT_EQ(F.CalcDeltas(0, 0.5), C.Accepted) << C.PrevOut << " " << C.VLimit;
        EXPECT_EQ(F.InductorVoltage, 6.0);
        EXPECT_EQ(F.CapCurrent, 1 - C.PrevOut);
        EXPECT_EQ(F.DeltaV, 0.5 * (1 - C.PrevOut));
        EXPECT_EQ(F.DeltaI, C.DeltaIComputed ? 2.0 : -12345.0);
    }
}

TEST_F(FilterTest, LCCommitImposesTheInductorCurrentOnItsInput) {
    // 1 H over 1.9 ohm DCR and 0.1 ohm ESR: a time constant of the 0.5 s step.
    TBlockFilterLC F(1, 1.9, 1, 0.1);
    F.Context = &Ctx;
    F.ResetSimulation(4);
    F.InductorCurrent = 1;
    F.InputVoltage = 10;
    F.OutputVoltage = 4;
    F.PrevOutputCurrent = 0.5;
    Ctx.MaxVDelta = Ctx.MaxIDelta = 10;
    ASSERT_TRUE(F.CalcDeltas(0, 0.5));
    F.CommitStep(0.5, 0.5);
    // 1 A + 0.5 s x (6 V - 1.9 ohm x 1 A) / 1 H.
    EXPECT_DOUBLE_EQ(F.InductorCurrent, 3.05);
    EXPECT_EQ(F.InputCurrent, F.InductorCurrent);
    EXPECT_EQ(F.CapVoltage, 0.25);
    EXPECT_EQ(F.Time, 0.5);
    EXPECT_EQ(F.GetOutputEMF(), 0.25);
    EXPECT_EQ(F.GetOutputResistance(), 0.1);
    EXPECT_NEAR(F.CalcOutputVoltage(), 0.1 * 0.5 + 0.25, 1e-15);
    F.RecordSample();
    EXPECT_NEAR(F.Capacitor->SampleV[0], 0.3, 1e-15);
    EXPECT_EQ(F.Capacitor->SampleI[0], 0.5);
    EXPECT_DOUBLE_EQ(F.Inductor->SampleV[0], 1.9 * 3.05 + 6.0);
    EXPECT_DOUBLE_EQ(F.Inductor->SampleI[0], 3.05);
    F.ResetSimulation(4);
    EXPECT_EQ(F.InductorCurrent, 0.0);
    EXPECT_EQ(F.InductorVoltage, 0.0);
    EXPECT_EQ(F.CapVoltage, 0.0);
    EXPECT_EQ(F.CapCurrent, 0.0);
}

TEST_F(FilterTest, TapDrawsItsStepsCurrentOneStepLate) {
    struct TCase {
        double CommitTime, Factor, OutputVoltage, Want;
        int SinkCount;
    };
    // 0.1 A before 0.05 s, 0.2 A from then on, on top of the 1 A taken further right.
    const TCase Cases[] = {
        {0.04, 1, 5, 1.1, 0},
        {0.05, 1, 5, 1.2, 0},
        {0.06, 1, 5, 1.2, 0},
        {0.04, 0.5, 5, 1.05, 0},
        {0.06, 0.5, 5, 1.1, 0},
        // No voltage left and no block on its left to give any: it takes nothing of its own
        // and passes on what the right neighbour takes.
        {0.04, 1, 0, 1, 1},
        {0.04, 1, -3, 1, 1},
        {0.01, 1, 0, 1, 0},
    };
    for (const auto& C : Cases) {
        Ctx.Warnings.Reset();
        TBlockFilterT T(0.1, 0.2, 0.05);
        T.Context = &Ctx;
        T.ResetSimulation(2);
        T.OutputCurrent = 1;
        T.OutputVoltage = C.OutputVoltage;
        Ctx.SoftStartFactor = C.Factor;
        T.CommitStep(C.CommitTime, 0.001);
        EXPECT_NEAR(T.InputCurrent, C.Want, 1e-15) << C.CommitTime << " " << C.OutputVoltage;
        EXPECT_EQ(T.Time, C.CommitTime);
        // Sink events count from one mains period on.
        EXPECT_EQ(Ctx.Warnings.SinkCount, C.SinkCount) << C.CommitTime << " " << C.OutputVoltage;
    }
}

TEST_F(FilterTest, TapPassesVoltageThroughWithNoResistance) {
    TBlocks Chain;
    TBlockFilterT T(0.1, 0.1, 0);
    T.Context = &Ctx;
    TBlockFilterRC R(100, 0.001, 0.5);
    R.Context = &Ctx;
    T.ResetSimulation(4);
    R.ResetSimulation(4);
    T.InputVoltage = 50;
    T.OutputVoltage = 49;
    R.CapVoltage = 10;
    EXPECT_EQ(T.GetOutputEMF(), 50.0);
    EXPECT_EQ(T.GetOutputResistance(), 0.0);
    EXPECT_EQ(T.CalcOutputVoltage(), 49.0);
    EXPECT_DOUBLE_EQ(Chain.CalcInterfaceCurrent(&T, &R), 40 / 100.5);
    T.InputCurrent = 0.7;
    T.OutputCurrent = 0.4;
    T.SetTime(0.02);
    T.RecordSample();
    EXPECT_EQ(T.Sink->SampleT[0], 0.02);
    EXPECT_EQ(T.Sink->SampleV[0], 49.0);
    EXPECT_NEAR(T.Sink->SampleI[0], 0.3, 1e-15);
}

TEST_F(FilterTest, BlocksImposingTheirCurrentAreNotAskedForAModel) {
    TBlocks Chain;
    TBlockFilterC C(0.001, 0.5);
    C.Context = &Ctx;
    TBlockFilterLC L(1, 2, 1, 0.1);
    L.Context = &Ctx;
    TBlockFilterT T(0.1, 0.1, 0);
    T.Context = &Ctx;
    C.ResetSimulation(2);
    L.ResetSimulation(2);
    T.ResetSimulation(2);
    L.InputCurrent = 0.25;
    T.InputCurrent = 0.5;
    // The LC and the tap have no input model: asking for it would raise.
    EXPECT_EQ(Chain.CalcInterfaceCurrent(&C, &L), 0.25);
    EXPECT_EQ(Chain.CalcInterfaceCurrent(&C, &T), 0.5);
    EXPECT_THROW(L.GetInputEMF(), std::logic_error);
}

} // namespace
