// The simulation driver: chain checks, step quartering, borrowing of interface voltages,
// sampling, soft start, progress and cancel, warnings in real runs, and the physics of the
// default circuit.
#include "Fakes.h"
#include "Globals.h"
#include "TextShape.h"
#include "uBlockClasses.h"
#include "uCoreBFilter.h"
#include "uCoreBLoad.h"
#include "uCoreBSource.h"
#include "uCoreBlocks.h"
#include "uFormat.h"
#include "uRemembered.h"
#include "uRunContext.h"
#include "uWarnings.h"
#include "uXMLRectList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Stands in for a filter: flags, step acceptance and voltages chosen by the test; remembers
// what the driver asked of it.
class TProbe : public TBlockFilter {
public:
    TProbe(std::string AName, uint8_t ProbeFlags)
        : TBlockFilter("bmpFilterC", "bmpFilterCdark"), Name(std::move(AName)) {
        Flags = ProbeFlags;
    }
    std::string Name;
    double LongestStep = 1e9; // longer steps are refused
    double InVolts = 1, OutVolts = 1;
    std::vector<double> Asked, AskedTimes, Factors, Committed;

    std::string ClassName() const override { return Name; }
    double GetInputEMF() override { return 0; }
    double GetInputResistance() override { return 100; }
    double GetOutputEMF() override { return 0; }
    double GetOutputResistance() override { return 1; }
    bool CalcDeltas(double T, double S) override {
        Asked.push_back(S);
        AskedTimes.push_back(T);
        Factors.push_back(Context->SoftStartFactor);
        return S <= LongestStep;
    }
    double CalcInputVoltage() override { return InVolts; }
    double CalcOutputVoltage() override { return OutVolts; }
    void CommitStep(double T, double S) override {
        Committed.push_back(S);
        TBlockFilter::CommitStep(T, S);
    }
    void RecordSample() override {}
};

// A source whose output never rises above zero.
class TDeadSource : public TBlockSourceHWS {
public:
    using TBlockSourceHWS::TBlockSourceHWS;
    double CalcOutputVoltage() override { return -1; }
};

// An RC filter that checks, after every step's voltage passes, what a current tap on its
// left was given: its own input voltage of the previous step as the tap's output, and the
// left neighbour's new output voltage as the tap's input.
class TSpyRC : public TBlockFilterRC {
public:
    using TBlockFilterRC::TBlockFilterRC;
    int Checked = 0, Mismatches = 0;
    double InputVoltageBefore = 0;
    bool CalcDeltas(double T, double S) override {
        InputVoltageBefore = InputVoltage;
        return TBlockFilterRC::CalcDeltas(T, S);
    }
    void CommitStep(double T, double S) override {
        ++Checked;
        if (PrevBlock->OutputVoltage != InputVoltageBefore) ++Mismatches;
        if (PrevBlock->InputVoltage != PrevBlock->PrevBlock->OutputVoltage) ++Mismatches;
        TBlockFilterRC::CommitStep(T, S);
    }
};

// An RC filter that checks, at every commit, that the path resistances the driver gave it are
// the sums its neighbours and it give now; a source that estimates its current is left out,
// as its resistance is taken at the estimate, not at the current that flowed.
class TPathSpyRC : public TBlockFilterRC {
public:
    using TBlockFilterRC::TBlockFilterRC;
    int Checked = 0, Mismatches = 0;
    void CommitStep(double T, double S) override {
        ++Checked;
        const auto* Source = dynamic_cast<TBlockSource*>(PrevBlock);
        if ((!Source || dynamic_cast<TBlockSourceVD*>(PrevBlock)) &&
            InputPathResistance != PrevBlock->GetOutputResistance() + GetInputResistance())
            ++Mismatches;
        const bool Imposed = NextBlock->Flags & (SetsInputCurrent | IsCurrentTap);
        const double Out =
            Imposed ? INFINITY : GetOutputResistance() + NextBlock->GetInputResistance();
        if (OutputPathResistance != Out) ++Mismatches;
        TBlockFilterRC::CommitStep(T, S);
    }
};

class SimulateTest : public ::testing::Test {
protected:
    TFakeInteraction Fake;
    TBlocks Chain;
    TRunContext& Ctx = Chain.Context;
    TXMLRectEntry* Diode = nullptr;

    void SetUp() override {
        ResetProcessWideValues();
        Diode = AddRectifier("1N4007", "SS", 20, 9.353, 0.042, 1000, 30, 6);
    }
    void TearDown() override {
        Chain.Clear();
        XMLRectList.Clear();
        ResetProcessWideValues();
    }
    template <class T, class... A> T* Add(A&&... Args) {
        auto B = std::make_unique<T>(std::forward<A>(Args)...);
        T* Raw = B.get();
        Chain.Add(std::move(B));
        return Raw;
    }
    void MakeDefaultCircuit(double LoadCurrent = 0.1) {
        Add<TBlockSourceFWS>("1N4007", 12.0, 1.0);
        Add<TBlockFilterC>(0.0047, 0.3);
        Add<TBlockLoadI>(LoadCurrent, LoadCurrent, 0.0);
    }
    void Window(double Interval, double Delay, double End) {
        Chain.ReportInterval = Interval;
        Chain.ReportDelay = Delay;
        Chain.EndTime = End;
    }
    std::string ErrorOf(double Step) {
        try {
            Chain.Simulate(Step);
        } catch (const std::exception& E) {
            return E.what();
        }
        return "(no error)";
    }
    // Top-level steps of a run: Time grows by repeated addition while below the end.
    static int64_t TopLevelSteps(double Step, double End) {
        int64_t N = 0;
        for (double T = 0; T < End; T += Step)
            ++N;
        return N;
    }
};

TEST_F(SimulateTest, RefusesChainsWithoutSourceFirstAndLoadLast) {
    struct TCase {
        const char* What;
        std::function<void()> Build;
        const char* Error;
    };
    const TCase Cases[] = {
        {"empty", [] {}, "No blocks to simulate in TBlocks::Simulate()"},
        {"filter first",
         [this] {
             Add<TBlockFilterC>(0.001, 1.0);
             Add<TBlockLoadR>(100.0);
         },
         "First block is not generator in TBlocks::Simulate()"},
        {"load first",
         [this] {
             Add<TBlockLoadR>(100.0);
             Add<TBlockSourceHWS>("1N4007", 10.0, 1.0);
         },
         "First block is not generator in TBlocks::Simulate()"},
        {"filter last",
         [this] {
             Add<TBlockSourceHWS>("1N4007", 10.0, 1.0);
             Add<TBlockFilterC>(0.001, 1.0);
         },
         "Last block is not load in TBlocks::Simulate()"},
        {"source alone", [this] { Add<TBlockSourceFWS>("1N4007", 10.0, 1.0); },
         "Last block is not load in TBlocks::Simulate()"},
    };
    for (const auto& C : Cases) {
        Chain.Clear();
        C.Build();
        Window(1e-4, 0, 0.01);
        EXPECT_EQ(ErrorOf(5e-5), C.Error) << C.What;
        EXPECT_EQ(Chain.TotalSteps, 0) << C.What;
    }
}

TEST_F(SimulateTest, RefusesChainsBeyondTheInterfaceArrayAndBadIntervals) {
    Add<TBlockSourceFWS>("1N4007", 10.0, 1.0);
    for (int i = 0; i < MaxBlocks - 1; ++i)
        Add<TBlockFilterC>(0.001, 1.0);
    Add<TBlockLoadR>(100.0);
    Window(1e-4, 0, 0.01);
    EXPECT_EQ(ErrorOf(5e-5), "Too many blocks in TBlocks::Simulate()");
    Chain.Delete(1);
    EXPECT_EQ(ErrorOf(5e-5), "(no error)");
    for (double Bad : {0.0, -1e-4, std::nan("")}) {
        Chain.ReportInterval = Bad;
        EXPECT_EQ(ErrorOf(5e-5), "Report interval is not positive in TBlocks::Simulate()");
    }
}

TEST_F(SimulateTest, RefusedChainHasItsTracesClearedFirst) {
    auto* C = Add<TBlockFilterC>(0.001, 1.0);
    Add<TBlockLoadR>(100.0);
    C->Capacitor->AllocateSamples(3);
    C->Capacitor->AddSample(1, 2, 3);
    Window(1e-4, 0, 0.01);
    EXPECT_EQ(ErrorOf(5e-5), "First block is not generator in TBlocks::Simulate()");
    EXPECT_EQ(C->Capacitor->SampleCount, 0);
    EXPECT_EQ(C->Capacitor->SampleT.capacity(), 110u);
}

TEST_F(SimulateTest, VoltagePassErrorsNameBothBlocks) {
    struct TCase {
        const char* What;
        std::function<void()> Build;
        const char* Error;
    };
    const TCase Cases[] = {
        {"output",
         [this] {
             Add<TBlockSourceHWS>("1N4007", 10.0, 1.0);
             Add<TProbe>("TProbeA", 0);
             Add<TBlockLoadR>(100.0);
         },
         "Cannot calculate output voltage in TBlocks::Simulate1() and cannot borrow from next "
         "block.  Error locus (mine=TProbeA,next=TBlockLoadR)"},
        {"tap",
         [this] {
             Add<TBlockSourceHWS>("1N4007", 10.0, 1.0);
             Add<TProbe>("TProbeA", IsCurrentTap);
             Add<TProbe>("TProbeB", IsCurrentTap);
             Add<TBlockLoadR>(100.0);
         },
         "Cannot calculate input voltage for current tap in TBlocks::Simulate1() and cannot "
         "borrow from previous block.  Error locus (mine=TProbeB,prev=TProbeA)"},
        {"input",
         [this] {
             Add<TBlockSourceHWS>("1N4007", 10.0, 1.0);
             Add<TProbe>("TProbeA", IsCurrentTap);
             Add<TProbe>("TProbeB", CanCalcOutputVoltage);
             Add<TBlockLoadR>(100.0);
         },
         "Cannot calculate input voltage in TBlocks::Simulate1() and cannot borrow from "
         "previous block.  Error locus (mine=TProbeB,prev=TProbeA)"},
    };
    for (const auto& C : Cases) {
        Chain.Clear();
        C.Build();
        Window(1e-4, 0, 0.01);
        EXPECT_EQ(ErrorOf(5e-5), C.Error) << C.What;
        EXPECT_EQ(Chain.TotalSteps, 1) << C.What;
    }
}

TEST_F(SimulateTest, AcceptedStepsTakeOneCallEach) {
    MakeDefaultCircuit();
    Window(1e-4, 0, 0.05);
    Chain.Simulate(5e-5);
    EXPECT_EQ(Chain.TotalSteps, TopLevelSteps(5e-5, 0.05));
    EXPECT_GE(Chain.Time, 0.05);
    EXPECT_LT(Chain.Time, 0.05 + 5e-5);
    // Every block has been committed with the circuit's time.
    for (int i = 0; i < Chain.Count(); ++i)
        EXPECT_EQ(Chain.Block(i)->Time, Chain.Time);
}

TEST_F(SimulateTest, RefusedStepsAreQuarteredAndEveryBlockIsAsked) {
    struct TCase {
        double Longest; // as a fraction of the step
        int CallsPerStep;
        double Committed;
    };
    const TCase Cases[] = {{1, 1, 1}, {0.25, 5, 0.25}, {1.0 / 16, 21, 1.0 / 16}};
    const double S = 1.0 / 1024; // binary, so the quarters add up exactly
    for (const auto& C : Cases) {
        Chain.Clear();
        Add<TBlockSourceHWS>("1N4007", 10.0, 1.0);
        auto* Refuser = Add<TProbe>("TProbeA", CanCalcInputVoltage | CanCalcOutputVoltage);
        auto* Other = Add<TProbe>("TProbeB", CanCalcInputVoltage | CanCalcOutputVoltage);
        Add<TBlockLoadR>(100.0);
        Refuser->LongestStep = C.Longest * S;
        Window(S, 0, 10 * S);
        Chain.Simulate(S);
        EXPECT_EQ(Chain.TotalSteps, 10 * C.CallsPerStep) << C.Longest;
        // The block after the refusing one is asked as often, and nothing is committed but
        // the accepted pieces.
        EXPECT_EQ(Other->Asked.size(), Refuser->Asked.size());
        EXPECT_EQ(static_cast<int>(Refuser->Asked.size()), 10 * C.CallsPerStep);
        const int Pieces = static_cast<int>(std::lround(1 / C.Committed));
        ASSERT_EQ(static_cast<int>(Refuser->Committed.size()), 10 * Pieces) << C.Longest;
        for (double Piece : Refuser->Committed)
            EXPECT_EQ(Piece, C.Committed * S);
        EXPECT_EQ(Chain.Time, 10 * S);
    }
    // The order of asking within one refused step: S, then S/4 refused again, then S/16 four
    // times, then the next quarter.
    auto* Refuser = static_cast<TProbe*>(Chain.Block(1));
    const std::vector<double> Want{S, S / 4, S / 16, S / 16, S / 16, S / 16, S / 4};
    EXPECT_EQ(std::vector<double>(Refuser->Asked.begin(), Refuser->Asked.begin() + 7), Want);
}

TEST_F(SimulateTest, StepBelowTheFloorAborts) {
    Add<TBlockSourceHWS>("1N4007", 10.0, 1.0);
    Add<TProbe>("TProbeA", CanCalcInputVoltage | CanCalcOutputVoltage)->LongestStep = 0;
    Add<TBlockLoadR>(100.0);
    Window(1e-4, 0, 0.01);
    EXPECT_EQ(ErrorOf(5e-5), "Timestep has fallen below minimum threshold");
    // 5e-5 s quartered six times is still above 1e-8 s; the seventh quarter is refused.
    EXPECT_EQ(Chain.TotalSteps, 8);
    EXPECT_EQ(Chain.Time, 0.0);
    Chain.Clear();
    MakeDefaultCircuit();
    EXPECT_EQ(ErrorOf(0.99e-8), "Timestep has fallen below minimum threshold");
}

TEST_F(SimulateTest, TinyCapacitorForcesQuarteringInARealRun) {
    Add<TBlockSourceFWS>("1N4007", 12.0, 1.0);
    auto* C = Add<TBlockFilterC>(1e-6, 0.3);
    Add<TBlockLoadR>(1000.0);
    Window(1e-4, 0, 0.04);
    Chain.Simulate(5e-5);
    EXPECT_GT(Chain.TotalSteps, TopLevelSteps(5e-5, 0.04) * 3 / 2);
    EXPECT_GE(Chain.Time, 0.04);
    // Charged near the crest in spite of the tiny capacitor: the subdivision kept it stable.
    double Min, Max, Diff, Mean, RMS;
    C->Capacitor->GetVoltageStats(nullptr, Min, Max, Diff, Mean, RMS);
    EXPECT_GT(Max, 14);
    EXPECT_LT(Max, 17);
}

TEST_F(SimulateTest, LoadWithoutFlagsBorrowsTheSourceOutputVoltage) {
    auto* S = Add<TBlockSourceHWS>("1N4007", 50.0, 2.0);
    auto* R = Add<TBlockLoadR>(500.0);
    Window(1e-4, 0, 0.06);
    Chain.Simulate(5e-5);
    EXPECT_EQ(R->InputVoltage, S->OutputVoltage);
    const TElement& T = *S->Transformer;
    const TElement& D = *S->Rectifier;
    const TElement& L = *R->Resistor;
    ASSERT_GT(L.SampleCount, 500);
    // Transformer voltage minus rectifier voltage is the source's output, which the load shows.
    for (int k = 0; k < L.SampleCount; ++k)
        ASSERT_NEAR(L.SampleV[k], T.SampleV[k] - D.SampleV[k], 1e-9) << k;
    double Min, Max, Diff, Mean, RMS;
    L.GetVoltageStats(nullptr, Min, Max, Diff, Mean, RMS);
    EXPECT_GT(Max, 65); // crest 70.7 V less the drops at 0.13 A
    EXPECT_LT(Max, 70.7);
    // On negative half cycles only the reverse leak of 1 Mohm conducts.
    EXPECT_NEAR(Min, -70.7 * 500 / (1e6 + 502), 2e-3);
}

TEST_F(SimulateTest, BlockWithoutOutputVoltageBorrowsFromTheNextInput) {
    Add<TBlockSourceHWS>("1N4007", 10.0, 1.0);
    auto* A = Add<TProbe>("TProbeA", 0);
    auto* B = Add<TProbe>("TProbeB", CanCalcInputVoltage | CanCalcOutputVoltage);
    auto* R = Add<TBlockLoadR>(100.0);
    B->InVolts = 7;
    B->OutVolts = 5;
    Window(1e-4, 0, 3e-4);
    Chain.Simulate(1e-4);
    EXPECT_EQ(A->OutputVoltage, 7.0);
    EXPECT_EQ(B->InputVoltage, 7.0);
    EXPECT_EQ(R->InputVoltage, 5.0);
    // A has no input voltage of its own: it takes the source's output.
    EXPECT_EQ(A->InputVoltage, Chain.Block(0)->OutputVoltage);
}

TEST_F(SimulateTest, TapBetweenCAndRCBorrowsFromBothSides) {
    Add<TBlockSourceFWS>("1N4007", 12.0, 1.0);
    auto* C = Add<TBlockFilterC>(0.0047, 0.3);
    auto* T = Add<TBlockFilterT>(0.05, 0.05, 0.0);
    auto* RC = Add<TSpyRC>(10.0, 0.001, 0.1);
    auto* L = Add<TBlockLoadR>(1000.0);
    Window(1e-4, 0.1, 0.2);
    Chain.Simulate(5e-5);
    EXPECT_EQ(RC->Checked, TopLevelSteps(5e-5, 0.2));
    EXPECT_EQ(RC->Mismatches, 0);
    // The tap draws its 50 mA on top of the load current.
    double Min, Max, Diff, Mean, RMS;
    T->Sink->GetCurrentStats(nullptr, Min, Max, Diff, Mean, RMS);
    EXPECT_NEAR(Mean, 0.05, 1e-4);
    double VC, VL;
    C->Capacitor->GetVoltageStats(nullptr, Min, Max, Diff, VC, RMS);
    L->Resistor->GetVoltageStats(nullptr, Min, Max, Diff, VL, RMS);
    EXPECT_GT(VC, 13);
    EXPECT_NEAR(VC - VL, 10 * VL / 1000, 0.05); // the RC resistor's drop at the load current
}

TEST_F(SimulateTest, PathResistancesAreTheBlocksOwnAtEveryStep) {
    // Each source kind, then a C filter where it may stand, spies on both sides of a tap and
    // between two RC stages, and a resistor load.
    const std::function<void()> Sources[] = {
        [&] {
            Add<TBlockSourceFWS>("1N4007", 12.0, 1.0);
            Add<TBlockFilterC>(0.0047, 0.3);
        },
        [&] { Add<TBlockSourceVDS>("1N4007", 12.0, 1.0, 0.001, 0.1, 0.001, 0.2); },
        [&] { Add<TBlockSourceBRS>("1N4007", 12.0, 1.0); }};
    for (const auto& AddSource : Sources) {
        Chain.Clear();
        AddSource();
        const TPathSpyRC* Spies[] = {
            Add<TPathSpyRC>(47.0, 0.001, 0.2), (Add<TBlockFilterT>(0.01, 0.01, 0.0), nullptr),
            Add<TPathSpyRC>(100.0, 0.001, 0.3), Add<TPathSpyRC>(220.0, 0.001, 0.1)};
        Add<TBlockLoadR>(1000.0);
        Window(1e-4, 0, 0.05);
        Chain.Simulate(5e-5);
        SCOPED_TRACE(Chain.Block(0)->ClassName());
        for (const TPathSpyRC* Spy : Spies) {
            if (!Spy) continue;
            EXPECT_GE(Spy->Checked, TopLevelSteps(5e-5, 0.05));
            EXPECT_EQ(Spy->Mismatches, 0);
        }
    }
}

// The driver asks only blocks whose LimitsStep is true; a class that refuses some step while
// saying it never does would have its refusals ignored.
TEST_F(SimulateTest, OnlyBlocksThatSayTheyLimitTheStepRefuseOne) {
    Ctx.MaxVDelta = 0.01;
    Ctx.MaxIDelta = 0.001;
    for (const TBlockClass& Class : BlockClasses()) {
        SCOPED_TRACE(std::string(Class.Name));
        const std::vector<double> Ones(Class.Fields.size(), 1.0);
        const std::unique_ptr<TBlock> B = Class.Make("1N4007", Ones.data());
        B->Context = &Ctx;
        B->ResetSimulation(1);
        bool Refused = false;
        for (const double Current : {0.0, 1.0, 1e3})
            for (const double Step : {1e-12, 1e-3, 1e3}) {
                B->InputCurrent = B->PrevInputCurrent = Current;
                B->InputVoltage = Current;
                B->InputPathResistance = B->OutputPathResistance = 1;
                if (!B->CalcDeltas(0, Step)) Refused = true;
            }
        EXPECT_EQ(Refused, B->LimitsStep());
    }
}

// Where a block says its EMF is one of its values, the driver reads that value instead of
// asking; it must be the EMF the block gives, bit for bit, as its state moves.
TEST_F(SimulateTest, EMFValuesAreTheEMFsTheBlocksGive) {
    Ctx.MaxVDelta = 1e9;
    Ctx.MaxIDelta = 1e9;
    const auto Bits = [](double X) { return std::bit_cast<uint64_t>(X); };
    std::vector<std::string> Offering;
    for (const TBlockClass& Class : BlockClasses()) {
        SCOPED_TRACE(std::string(Class.Name));
        const std::vector<double> Values(Class.Fields.size(), 0.5);
        const std::unique_ptr<TBlock> B = Class.Make("1N4007", Values.data());
        B->Context = &Ctx;
        B->ResetSimulation(8);
        bool Negated = false;
        if (!B->OutputEMFValue() && !B->InputEMFValue(Negated)) continue;
        Offering.emplace_back(Class.Name);
        // From rest (a zero that negates to -0), then charged and discharged.
        for (const double Current : {0.0, 2.5, -7.0, 0.0}) {
            B->PrevInputCurrent = B->InputCurrent = Current;
            B->PrevOutputCurrent = B->OutputCurrent = Current / 4;
            B->InputVoltage = B->PrevInputVoltage = Current * 3;
            B->InputPathResistance = B->OutputPathResistance = 1;
            B->CalcDeltas(0, 1e-3);
            B->CommitStep(1e-3, 1e-3);
            if (const double* V = B->OutputEMFValue()) {
                EXPECT_EQ(Bits(*V), Bits(B->GetOutputEMF()));
            }
            if (const double* V = B->InputEMFValue(Negated)) {
                EXPECT_EQ(Bits(Negated ? -*V : *V), Bits(B->GetInputEMF()));
            }
        }
    }
    // Every filter and the resistor load keep their EMFs as values; the sources compute them.
    EXPECT_EQ(Offering,
              (std::vector<std::string>{"TBlockFilterC", "TBlockFilterRC", "TBlockFilterLC",
                                        "TBlockFilterT", "TBlockLoadR"}));
}

TEST_F(SimulateTest, FirstSampleAtOneIntervalAfterTheDelay) {
    MakeDefaultCircuit();
    Window(1e-4, 0.01, 0.03);
    const double Step = 3e-5;
    Chain.Simulate(Step);
    double Want = 0;
    while (!(Want >= 0.01 + 1e-4))
        Want += Step;
    const TElement& Sink = *Chain.Block(2)->Elements[0];
    ASSERT_GT(Sink.SampleCount, 10);
    EXPECT_EQ(Sink.SampleT[0], Want);
    for (int k = 1; k < Sink.SampleCount; ++k) {
        const double Gap = Sink.SampleT[k] - Sink.SampleT[k - 1];
        ASSERT_GE(Gap, 1e-4 - 1e-15) << k;
        ASSERT_LT(Gap, 1e-4 + Step) << k;
    }
    // All three blocks sample at the same instants.
    const TElement& Cap = *Chain.Block(1)->Elements[0];
    EXPECT_EQ(Cap.SampleCount, Sink.SampleCount);
    EXPECT_EQ(Cap.SampleT[Sink.SampleCount - 1], Sink.SampleT[Sink.SampleCount - 1]);
}

TEST_F(SimulateTest, TraceCapacityCoversTheReportingWindowOnly) {
    MakeDefaultCircuit();
    Window(1e-4, 1.0, 1.05);
    Chain.Simulate(5e-5);
    for (int i = 0; i < Chain.Count(); ++i)
        for (const auto& E : Chain.Block(i)->Elements) {
            EXPECT_EQ(E->SampleT.capacity(), 510u) << i;
            EXPECT_EQ(E->SampleV.capacity(), 510u) << i;
            EXPECT_GE(E->SampleCount, 490) << i;
            EXPECT_LE(E->SampleCount, 510) << i;
        }
    // A delay beyond the end leaves room for the ten spare samples only.
    Window(1e-4, 0.2, 0.1);
    Chain.Simulate(5e-5);
    EXPECT_EQ(Chain.Block(0)->Elements[0]->SampleT.capacity(), 10u);
    EXPECT_EQ(Chain.Block(0)->Elements[0]->SampleCount, 0);
}

TEST_F(SimulateTest, SoftStartFactorRampsOverHalfASecond) {
    Ctx.SoftStart = true;
    Add<TBlockSourceHWS>("1N4007", 10.0, 1.0);
    auto* P = Add<TProbe>("TProbeA", CanCalcInputVoltage | CanCalcOutputVoltage);
    Add<TBlockLoadR>(100.0);
    Window(1e-3, 0, 0.6);
    Chain.Simulate(1e-3);
    ASSERT_EQ(P->Factors.size(), P->AskedTimes.size());
    EXPECT_EQ(P->Factors.front(), 0.0);
    int AtQuarterSecond = 0;
    for (size_t k = 0; k < P->Factors.size(); ++k) {
        const double T = P->AskedTimes[k];
        ASSERT_EQ(P->Factors[k], std::min(2 * T, 1.0)) << T;
        if (std::fabs(T - 0.25) < 1e-9) {
            ++AtQuarterSecond;
            EXPECT_NEAR(P->Factors[k], 0.5, 1e-8);
        }
        if (T >= 0.5) {
            ASSERT_EQ(P->Factors[k], 1.0) << T;
        }
    }
    EXPECT_EQ(AtQuarterSecond, 1);
    EXPECT_EQ(P->Factors.back(), 1.0);

    Ctx.SoftStart = false;
    const size_t FirstRun = P->Factors.size();
    Chain.Simulate(1e-3);
    ASSERT_GT(P->Factors.size(), FirstRun);
    EXPECT_TRUE(std::all_of(P->Factors.begin() + FirstRun, P->Factors.end(),
                            [](double F) { return F == 1.0; }));
}

TEST_F(SimulateTest, ProgressEvery5000CallsAndCancelFinishesTheTopLevelStep) {
    const double S = 1.0 / 1024;
    Add<TBlockSourceHWS>("1N4007", 10.0, 1.0);
    Add<TProbe>("TProbeA", CanCalcInputVoltage | CanCalcOutputVoltage)->LongestStep = S / 16;
    Add<TBlockLoadR>(100.0);
    Window(S, 0, 1000 * S);
    struct TCall {
        double Time, Step, Percent;
    };
    std::vector<TCall> Calls;
    Chain.OnProgress = [&](double T, double St, double P) {
        Calls.push_back({T, St, P});
        return true;
    };
    Chain.Simulate(S);
    // 21 calls per step: call 5000 is the second call of step 239, a quarter step; that step
    // still runs to its end.
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].Time, 238 * S);
    EXPECT_EQ(Calls[0].Step, S / 4);
    EXPECT_DOUBLE_EQ(Calls[0].Percent, 23.8);
    EXPECT_TRUE(Chain.Cancelled);
    EXPECT_EQ(Chain.TotalSteps, 239 * 21);
    EXPECT_EQ(Chain.Time, 239 * S);
    EXPECT_LT(Chain.Time, Chain.EndTime);

    // Without a cancel the run goes to the end, reporting every 5000 calls; a new run
    // clears the cancel.
    Calls.clear();
    Chain.OnProgress = [&](double T, double St, double P) {
        Calls.push_back({T, St, P});
        return false;
    };
    Chain.Simulate(S);
    EXPECT_FALSE(Chain.Cancelled);
    EXPECT_EQ(Chain.TotalSteps, 1000 * 21);
    EXPECT_EQ(Calls.size(), 4u);
    EXPECT_EQ(Chain.Time, 1000 * S);
}

std::string SinkText(double Time) {
    char Buf[32];
    std::snprintf(Buf, sizeof Buf, "%8.6f", Time);
    return std::string("A current sink has pulled the voltage below zero for more than 5 mains "
                       "cycles, at time ") +
           Buf + "S";
}

TEST_F(SimulateTest, SinkBelowZeroIsShownOnceAtTheFifthCountedCycle) {
    Add<TDeadSource>("1N4007", 10.0, 1.0);
    Add<TBlockLoadI>(0.1, 0.1, 0.0);
    Window(1e-4, 0, 0.3);
    const double Step = 5e-5;
    Chain.Simulate(Step);
    // Commits end at Step, 2 Step, ...; the counted ones are a mains period apart.
    double T = 0, Last = 0, Fifth = 0;
    int Count = 0;
    while (Count < 5) {
        T += Step;
        if (T - Last >= 0.02) {
            ++Count;
            Last = T;
        }
    }
    Fifth = Last;
    ASSERT_EQ(Fake.Messages.size(), 1u);
    EXPECT_EQ(Fake.Messages[0].Text, SinkText(Fifth));
    EXPECT_EQ(Fake.Messages[0].HelpKeyword, "rplx2help/edit_current_properties.html");
    EXPECT_EQ(Ctx.Warnings.SinkCount, 5);
    EXPECT_NEAR(Fifth, 0.1, 1e-4);
}

TEST_F(SimulateTest, OverloadedSinkDrivesTheCapacitorToZeroAndWarns) {
    Ctx.AllowWarnings = false; // the sink warning is not gated by it
    MakeDefaultCircuit(100);
    Window(1e-4, 0, 0.15);
    Chain.Simulate(5e-5);
    ASSERT_EQ(Fake.Messages.size(), 1u);
    const std::string& Text = Fake.Messages[0].Text;
    ASSERT_EQ(Text.rfind("A current sink has pulled", 0), 0u) << Text;
    const double Shown = std::stod(Text.substr(Text.rfind(' ') + 1));
    EXPECT_GE(Shown, 0.1);
    EXPECT_LT(Shown, 0.12);
    EXPECT_EQ(Ctx.Warnings.IFRMCount, 0);
}

TEST_F(SimulateTest, IFRMOfATooSmallRectifierIsShownAfterTenCycles) {
    Diode->ipkr = 0.5;
    MakeDefaultCircuit();
    Window(1e-4, 0, 0.4);
    Chain.Simulate(5e-5);
    ASSERT_EQ(Fake.Messages.size(), 1u);
    const std::string& Text = Fake.Messages[0].Text;
    ASSERT_EQ(Text.rfind("The rectifier IFRM (current forward repetitive maximum) of 0.50A", 0), 0u)
        << Text;
    const double Shown = std::stod(Text.substr(Text.rfind(' ') + 1));
    EXPECT_GT(Shown, 0.19);
    EXPECT_LT(Shown, 0.25);
    EXPECT_EQ(Ctx.Warnings.IFRMCount, 10);

    // A new run warns again; with warnings off nothing is checked.
    Chain.Simulate(5e-5);
    EXPECT_EQ(Fake.Messages.size(), 2u);
    Ctx.AllowWarnings = false;
    Chain.Simulate(5e-5);
    EXPECT_EQ(Fake.Messages.size(), 2u);
    EXPECT_EQ(Ctx.Warnings.IFRMCount, 0);
}

TEST_F(SimulateTest, DefaultCircuitSettlesAtCrestLessDrops) {
    MakeDefaultCircuit();
    Window(1e-4, 0.5, 1.0);
    Chain.Simulate(5e-5);
    EXPECT_TRUE(Fake.Messages.empty());
    double Min, Max, Diff, Mean, RMS;
    const TElement& Load = *Chain.Block(2)->Elements[0];
    Load.GetVoltageStats(nullptr, Min, Max, Diff, Mean, RMS);
    // 12 V x 1.414 = 16.97 V less a diode drop and the charging pulses in 1.3 ohm.
    EXPECT_GT(Mean, 15);
    EXPECT_LT(Mean, 16);
    // 0.1 A out of 4.7 mF recharged every 10 ms sags 0.2 V; the charging pulses add their
    // drop in the 0.3 ohm ESR.
    EXPECT_GT(Diff, 0.2);
    EXPECT_LT(Diff, 0.5);
    EXPECT_NEAR(RMS, Mean, 0.01);
    Load.GetCurrentStats(nullptr, Min, Max, Diff, Mean, RMS);
    EXPECT_EQ(Min, 0.1);
    EXPECT_EQ(Max, 0.1);
    // Charge balance: the capacitor's mean current is nil, each of the two rectifiers
    // carries half the load.
    const TElement& Cap = *Chain.Block(1)->Elements[0];
    Cap.GetCurrentStats(nullptr, Min, Max, Diff, Mean, RMS);
    EXPECT_NEAR(Mean, 0, 0.01);
    const TElement& D = *Chain.Block(0)->Elements[1];
    D.GetCurrentStats(nullptr, Min, Max, Diff, Mean, RMS);
    EXPECT_NEAR(Mean, 0.05, 0.01);
    EXPECT_GT(Max, 0.5);   // short charging pulses
    EXPECT_LT(Max, 6);     // within the repetitive rating
    EXPECT_GT(Min, -1e-4); // reverse leak only
    const TElement& T = *Chain.Block(0)->Elements[0];
    T.GetCurrentStats(nullptr, Min, Max, Diff, Mean, RMS);
    EXPECT_NEAR(Mean, 0, 0.02); // alternating
    EXPECT_GT(RMS, 0.1);
    EXPECT_LT(RMS, 1);
}

TEST_F(SimulateTest, ChokeInputValveSupplySettlesBelowTheRectifiedMean) {
    // 17 V at 225 mA.
    AddRectifier("5AR4", "VT", 1.5, 0.225 / std::pow(17.0, 1.5), 0, 1550, 3.7, 0.75);
    Add<TBlockSourceFWT>("5AR4", 350.0, 100.0);
    auto* LC = Add<TBlockFilterLC>(10.0, 150.0, 47e-6, 2.0);
    Add<TBlockFilterRC>(100.0, 47e-6, 2.0);
    auto* L = Add<TBlockLoadR>(3000.0);
    Window(1e-4, 1.5, 2.0);
    Chain.Simulate(5e-5);
    EXPECT_TRUE(Fake.Messages.empty());
    double Min, Max, Diff, Mean, RMS;
    L->Resistor->GetVoltageStats(nullptr, Min, Max, Diff, Mean, RMS);
    // A choke input gives 0.9 x 350 V = 315 V, less 0.09 A in 100 + 150 + 100 ohm (32 V) and
    // the valve's 9 V at that current.
    EXPECT_NEAR(Mean, 274, 4);
    EXPECT_LT(Diff, 1);
    // The inductor conducts continuously.
    LC->Inductor->GetCurrentStats(nullptr, Min, Max, Diff, Mean, RMS);
    EXPECT_GT(Min, 0.03);
}

// ---- Results a user can trust ----

// True when the trace's current flips sign at two successive samples from time From on: the
// ringing of an explicit update driven past what it can take.
bool Rings(const TElement& E, double From) {
    int Flips = 0;
    for (int32_t i = 1; i < E.SampleCount; ++i) {
        if (E.SampleT[i] < From) continue;
        Flips = E.SampleI[i - 1] * E.SampleI[i] < 0 ? Flips + 1 : 0;
        if (Flips >= 2) return true;
    }
    return false;
}

// Uniform in [0, 1) from the generator's own output, the same on every platform.
double Unit(std::mt19937& Rng) {
    return Rng() / 4294967296.0;
}
// Log-uniform between Lo and Hi.
double LogBetween(std::mt19937& Rng, double Lo, double Hi) {
    return Lo * std::pow(Hi / Lo, Unit(Rng));
}

TEST_F(SimulateTest, StagesRefuseStepsLongerThanTheirTimeConstant) {
    Ctx.MaxVDelta = 1e9;
    Ctx.MaxIDelta = 1e9;
    // Time constants: C 10 uF between two 0.5 ohm paths 2.5 us; RC 10 uF behind 0.5 ohm 5 us.
    TBlockFilterC C(1e-5, 0.5);
    C.Context = &Ctx;
    C.InputPathResistance = C.OutputPathResistance = 0.5;
    EXPECT_TRUE(C.CalcDeltas(0, 2.4e-6));
    // Past it the capacitor takes the exact change of its node: 1 A for 2.6 us into 10 uF
    // is 0.26 V explicitly, x = 2.6 us x (2 + 2) / 10 uF.
    C.InputCurrent = 1;
    EXPECT_TRUE(C.CalcDeltas(0, 2.6e-6));
    EXPECT_NEAR(C.DeltaV, 0.26 * -std::expm1(-1.04) / 1.04, 1e-15);
    EXPECT_NEAR(C.DeltaI, -std::expm1(-1.04) / 1.04, 1e-15);
    C.InputCurrent = 0;
    C.InputPathResistance = 0;
    EXPECT_FALSE(C.CalcDeltas(0, 2.6e-6));
    C.InputPathResistance = 0.5;
    // Past its own the RC takes the exact change of this step's currents, 1 A here, where its
    // sides lead to no other capacitor; one that does through a path faster than the step
    // (10 uF behind 0.5 ohm: 2.5 us for the two in series) refuses.
    TBlockFilterRC RC(0.3, 1e-5, 0.2);
    RC.Context = &Ctx;
    RC.InputPathResistance = 0.5;
    RC.InputCurrent = 1;
    EXPECT_TRUE(RC.CalcDeltas(0, 4.9e-6));
    EXPECT_TRUE(RC.CalcDeltas(0, 5.1e-6));
    EXPECT_NEAR(RC.DeltaV, 0.51 * -std::expm1(-1.02) / 1.02, 1e-15);
    RC.OutputPathResistance = 0.5;
    EXPECT_TRUE(RC.CalcDeltas(0, 4.9e-6));
    EXPECT_NEAR(RC.DeltaV, 0.49 * -std::expm1(-1.96) / 1.96, 1e-15);
    RC.RightNodeCapacitance = 1e-5;
    EXPECT_TRUE(RC.CalcDeltas(0, 2.4e-6));
    EXPECT_FALSE(RC.CalcDeltas(0, 2.6e-6));

    // The inductor's time constant counts every resistance of its path: a 10 ohm source at
    // rest, DCR and ESR (1 mH over 20.5 ohm, 48.8 us), or a source whose rectifier is
    // reverse-biased (its 1 Mohm leak). Past it the current moves exactly towards the path's
    // final value.
    TBlockSourceFWS S("1N4007", 100, 10);
    S.Context = &Ctx;
    S.ResetSimulation(1);
    TBlockFilterLC LC(1e-3, 10, 1e-3, 0.5);
    LC.Context = &Ctx;
    LC.PrevBlock = &S;
    LC.InductorCurrent = 0.1;
    const double Euler = 0.1 - 4.8e-5 * 10 * 0.1 / 1e-3;
    EXPECT_TRUE(LC.CalcDeltas(0, 4.8e-5));
    EXPECT_EQ(LC.DeltaI, Euler - 0.1);
    EXPECT_TRUE(LC.CalcDeltas(0, 4.9e-5));
    EXPECT_NEAR(LC.DeltaI, -0.1 * (1 - std::exp(-4.9e-5 * 20.5 / 1e-3)), 1e-15);
    EXPECT_TRUE(LC.CalcDeltas(0, 9e-5));
    EXPECT_NEAR(LC.DeltaI, -0.1 * (1 - std::exp(-9e-5 * 20.5 / 1e-3)), 1e-15);
    TBlockSourceVDS Unknown("1N4007", 100, 10, 1e-3, 10, 1e-3, 10);
    Unknown.Context = &Ctx;
    LC.PrevBlock = &Unknown;
    // The doubler's path: both ESRs, DCR and ESR, 1 mH over 30.5 ohm, 32.8 us; past it the
    // current falls exactly towards the uncharged capacitors' nil.
    EXPECT_TRUE(LC.CalcDeltas(0, 3.2e-5));
    EXPECT_EQ(LC.DeltaI, -3.2e-5 * 10 * 0.1 / 1e-3);
    EXPECT_TRUE(LC.CalcDeltas(0, 3.4e-5));
    EXPECT_NEAR(LC.DeltaI, -0.1 * -std::expm1(-3.4e-5 * 30.5 / 1e-3), 1e-15);
    TBlockFilterLC Choke(10, 100, 1e-3, 0.5);
    Choke.Context = &Ctx;
    Choke.PrevBlock = &S;
    EXPECT_TRUE(Choke.CalcDeltas(0, 5e-5));
    S.OutputCurrent = -1e-3;
    S.SetOutputVoltage(S.CalcOutputVoltage());
    S.KeepState();
    // 10 H behind 10 ohm, 1 Mohm and 100 ohm: 9.999 us.
    EXPECT_TRUE(S.FeedsInductorSlowly(9.99e-6, 10, 100, -1e-3));
    EXPECT_FALSE(S.FeedsInductorSlowly(1.001e-5, 10, 100, -1e-3));
    // The reverse current through the leak dies away towards the EMF's nil over the path.
    Choke.InductorCurrent = -1e-3;
    EXPECT_TRUE(Choke.CalcDeltas(0, 5e-5));
    const double Leak = S.OutputVoltage / 1e-3 - 10;
    EXPECT_NEAR(Choke.DeltaI, 1e-3 * (1 - std::exp(-5e-5 * (10 + Leak + 100.5) / 10)), 1e-12);
    // A current that would turn forward from a reverse one refuses: the rectifier's law
    // changes within the step.
    Choke.InductorCurrent = 1e-3;
    Choke.InputVoltage = 1e3;
    EXPECT_FALSE(Choke.CalcDeltas(0, 5e-5));
    Choke.InputVoltage = 0;
    EXPECT_TRUE(Choke.CalcDeltas(0, 5e-6));
    S.ResetSimulation(1);
    // A current about to reverse meets the leak resistance already.
    EXPECT_TRUE(S.FeedsInductorSlowly(1.001e-5, 10, 100, 1e-3));
    EXPECT_FALSE(S.FeedsInductorSlowly(1.001e-5, 10, 100, -1e-6));
    // The LC pair's period over 2 pi: 1 mH with 1 nF, 1 us.
    TBlockFilterC Before(1e-3, 0);
    Before.Context = &Ctx;
    TBlockFilterLC Pair(1e-3, 0, 1e-9, 0);
    Pair.Context = &Ctx;
    Pair.PrevBlock = &Before;
    EXPECT_TRUE(Pair.CalcDeltas(0, 0.99e-6));
    EXPECT_FALSE(Pair.CalcDeltas(0, 1.01e-6));
    // The capacitor with the next block: 1 mF into 0.5 ohm, 0.5 ms.
    TBlockFilterLC Out(100, 0, 1e-3, 0.5);
    Out.Context = &Ctx;
    Out.PrevBlock = &Before;
    Out.OutputPathResistance = 0.5;
    EXPECT_TRUE(Out.CalcDeltas(0, 4.9e-4));
    EXPECT_FALSE(Out.CalcDeltas(0, 5.1e-4));

    // The doubler: C1 10 uF charged through 1 + 1 ohm, 20 us, charges by the exact share of
    // its explicit change past that; both in series into 0.5 ohm refuse.
    TBlockSourceVDS D("1N4007", 100, 1, 1e-5, 1, 1, 1);
    D.Context = &Ctx;
    EXPECT_TRUE(D.CalcDeltas(0, 1.9e-5));
    EXPECT_EQ(D.ChargeScale1, 1);
    EXPECT_TRUE(D.CalcDeltas(0, 2.1e-5));
    EXPECT_NEAR(D.ChargeScale1, -std::expm1(-1.05) / 1.05, 1e-15);
    EXPECT_EQ(D.ChargeScale2, 1);
    TBlockSourceVDS Pairs("1N4007", 100, 1, 1e-3, 1, 1e-3, 1);
    Pairs.Context = &Ctx;
    Pairs.OutputPathResistance = 0.5;
    // 1 mF and 1 mF in series, 0.5 mF, into 0.5 ohm: 0.25 ms.
    EXPECT_TRUE(Pairs.CalcDeltas(0, 2.4e-4));
    EXPECT_FALSE(Pairs.CalcDeltas(0, 2.6e-4));
}

// Over a step longer than its path's time constant an inductor moves exactly towards the
// path's final current, whatever filter feeds it: the feeding capacitor's EMF with its other
// current behind its ESR, through a tap that adds its own current to that capacitor's.
TEST_F(SimulateTest, AnInductorFedByAnyFilterAdvancesExactlyOverAStiffPath) {
    Ctx.MaxVDelta = Ctx.MaxIDelta = 1e9;
    TBlockFilterC C(1e-3, 50);
    TBlockFilterRC RC(10, 1e-3, 50);
    TBlockFilterLC LCFeed(1, 0.1, 1e-3, 50);
    TBlockFilterT Tap(0.2, 0.2, 0);
    for (TBlock* B : {static_cast<TBlock*>(&C), static_cast<TBlock*>(&RC),
                      static_cast<TBlock*>(&LCFeed), static_cast<TBlock*>(&Tap)})
        B->Context = &Ctx;
    C.CapVoltage = RC.CapVoltage = LCFeed.CapVoltage = 100;
    C.InputCurrent = RC.InputCurrent = 0.3;
    LCFeed.InductorCurrent = 0.3;
    Tap.PrevBlock = &C;
    // The tap draws 0.2 A besides the inductor's current.
    Tap.InputCurrent = 0.25;
    Tap.OutputCurrent = 0.05;
    struct TCase {
        const char* Feed;
        TBlock* Block;
        double EMF; // the feed's EMF at no current
    };
    const TCase Cases[] = {{"C", &C, 100 + 50 * 0.3},
                           {"RC", &RC, 100 + 50 * 0.3},
                           {"LC", &LCFeed, 100 + 50 * 0.3},
                           {"tap behind C", &Tap, 100 + 50 * 0.3 - 50 * 0.2}};
    for (const TCase& K : Cases) {
        SCOPED_TRACE(K.Feed);
        // 10 mH behind 50 + 2 + 3 ohm: 0.18 ms against a 1 ms step.
        TBlockFilterLC Choke(1e-2, 2, 1e-2, 3);
        Choke.Context = &Ctx;
        Choke.PrevBlock = K.Block;
        Choke.OutputPathResistance = 1e3;
        Choke.CapVoltage = 40;
        Choke.OutputCurrent = 0.05;
        Choke.InductorCurrent = 0.05;
        ASSERT_TRUE(Choke.CalcDeltas(0, 1e-3));
        const double Final = (K.EMF - (40 - 3 * 0.05)) / 55;
        EXPECT_NEAR(Choke.DeltaI, (Final - 0.05) * -std::expm1(-1e-3 * 55 / 1e-2), 1e-12);
    }
}

// A choke whose current limit comes from a far lighter load (10 mH into 10 nF and 10 M) moves
// more than that limit allows even over the smallest step; such steps are taken at the
// smallest step with the limits lifted, so the run completes within what its source can give,
// and a stage that refuses for its stability still stops the run at the threshold.
TEST_F(SimulateTest, StepsTheLimitsWouldCutBelowTheThresholdAreTakenAtTheSmallestStep) {
    Add<TBlockSourceBRS>("1N4007", 300.0, 10.0);
    auto* LC = Add<TBlockFilterLC>(0.01, 1.0, 1e-8, 10.0);
    Add<TBlockLoadR>(1e7);
    Window(1e-4, 0, 0.05);
    Chain.Simulate(6.25e-5);
    EXPECT_GE(Chain.Time, 0.05);
    EXPECT_FALSE(Chain.Context.AtFloor);
    double Min, Max, Diff, Mean, RMS;
    LC->Capacitor->GetVoltageStats(nullptr, Min, Max, Diff, Mean, RMS);
    EXPECT_GT(Mean, 0.5 * 300 * 1.414);
    EXPECT_LE(Max, 1.02 * 300 * 1.414);

    // A doubler whose capacitors in series (0.5 nF into 1.5 mohm, under 1 ps) outrun even the
    // smallest step into their load refuses for its stability, limits lifted or not.
    Chain.Clear();
    Add<TBlockSourceVDS>("1N4007", 100.0, 1.0, 1e-9, 0.0005, 1e-9, 0.0005);
    Add<TBlockLoadR>(0.001);
    Window(1e-4, 0, 0.01);
    EXPECT_EQ(ErrorOf(6.25e-5), "Timestep has fallen below minimum threshold");
}

TEST_F(SimulateTest, RCStageFasterThanTheStepDoesNotRing) {
    // 250 V into 100 uF, then 0.1 ohm and 10 uF with 1 mohm ESRs and a 2 k load: the RC's
    // time constant is about 1 us against a 25 us step.
    Add<TBlockSourceFWS>("1N4007", 250.0, 30.0);
    Add<TBlockFilterC>(1e-4, 0.001);
    auto* RC = Add<TBlockFilterRC>(0.1, 1e-5, 0.001);
    auto* Load = Add<TBlockLoadR>(2000.0);
    Window(5e-5, 0.08, 0.1);
    Chain.Simulate(2.5e-5);
    EXPECT_GE(Chain.Time, 0.1);
    EXPECT_FALSE(Rings(*RC->Resistor, 0));
    double Min, Max, Diff, Mean, RMS;
    RC->Resistor->GetCurrentStats(nullptr, Min, Max, Diff, Mean, RMS);
    // The resistor carries the load's 0.16 A and the capacitor's small ripple current only.
    EXPECT_GT(Min, 0);
    EXPECT_LT(Max, 1);
    Load->Resistor->GetCurrentStats(nullptr, Min, Max, Diff, Mean, RMS);
    EXPECT_NEAR(Mean, 0.16, 0.01);
}

TEST_F(SimulateTest, RandomSettledSuppliesDoNotRing) {
    AddRectifier("5AR4", "VT", 1.5, 0.225 / std::pow(17.0, 1.5), 0, 1550, 3.7, 0.75);
    std::mt19937 Rng(20261215);
    for (int Design = 0; Design < 8; ++Design) {
        Chain.Clear();
        const double V = LogBetween(Rng, 10, 500);
        const double Rs = LogBetween(Rng, 0.1, 200);
        const bool Valve = Unit(Rng) < 0.4;
        const std::string Rect = Valve ? "5AR4" : "1N4007";
        std::string Shape = Valve ? "FWT" : "FWS";
        if (Valve)
            Add<TBlockSourceFWT>(Rect, V, Rs);
        else if (Unit(Rng) < 0.5)
            Add<TBlockSourceFWS>(Rect, V, Rs);
        else {
            Add<TBlockSourceBRS>(Rect, V, Rs);
            Shape = "BRS";
        }
        const int Filters = 1 + static_cast<int>(Unit(Rng) * 3);
        for (int f = 0; f < Filters; ++f) {
            const double C = LogBetween(Rng, 1e-6, 1e-3);
            const double Esr = LogBetween(Rng, 0.001, 10);
            const double Pick = Unit(Rng);
            if (f == 0 && Pick < 0.3) {
                Add<TBlockFilterC>(C, Esr);
                Shape += " C";
            } else if (Pick < 0.65) {
                Add<TBlockFilterRC>(LogBetween(Rng, 0.001, 1000), C, Esr);
                Shape += " RC";
            } else {
                Add<TBlockFilterLC>(LogBetween(Rng, 0.01, 20), LogBetween(Rng, 0.1, 500), C, Esr);
                Shape += " LC";
            }
        }
        Add<TBlockLoadR>(LogBetween(Rng, 100, 1e5));
        SCOPED_TRACE(Shape + " at " + std::to_string(V) + " V");
        Window(1e-4, 0.15, 0.2);
        // A stage of a few nanoseconds cannot be run at all; it must say so.
        try {
            Chain.Simulate(5e-5);
        } catch (const std::exception& E) {
            EXPECT_STREQ(E.what(), "Timestep has fallen below minimum threshold");
            continue;
        }
        for (int i = 0; i < Chain.Count(); ++i)
            for (const auto& E : Chain.Block(i)->Elements)
                if (E->Kind == TElementKind::ekSeriesResistor ||
                    E->Kind == TElementKind::ekInductor) {
                    EXPECT_FALSE(Rings(*E, 0)) << E->Name;
                }
    }
}

TEST_F(SimulateTest, RandomDoublersStayWithinTwiceThePeak) {
    AddRectifier("5AR4", "VT", 1.5, 0.225 / std::pow(17.0, 1.5), 0, 1550, 3.7, 0.75);
    std::mt19937 Rng(1215);
    int Completed = 0;
    for (int Design = 0; Design < 40; ++Design) {
        Chain.Clear();
        const double V = LogBetween(Rng, 2, 50000);
        const double Rs = LogBetween(Rng, 0.001, 1e5);
        const double C1 = LogBetween(Rng, 1e-9, 1), C2 = LogBetween(Rng, 1e-9, 1);
        const double E1 = LogBetween(Rng, 0.001, 1e9), E2 = LogBetween(Rng, 0.001, 1e9);
        if (Unit(Rng) < 0.5)
            Add<TBlockSourceVDS>("1N4007", V, Rs, C1, E1, C2, E2);
        else
            Add<TBlockSourceVDT>("5AR4", V, Rs, C1, E1, C2, E2);
        TBlock* Load = nullptr;
        // A current sink is kept to what the doubler can deliver: one far beyond it chatters
        // on and off, and each step's recharge may then lift a trace by that step's change.
        if (Unit(Rng) < 0.7)
            Load = Add<TBlockLoadR>(LogBetween(Rng, 0.001, 1e9));
        else {
            const double I = LogBetween(Rng, 1e-6, std::min(1000.0, V / (Rs + E1 + E2)));
            Load = Add<TBlockLoadI>(I, I, 0.0);
        }
        auto* D = static_cast<TBlockSourceVD*>(Chain.Block(0));
        Window(1e-4, 0, 0.06);
        // Very stiff designs would take millions of steps; a share of the run is enough.
        int Reports = 0;
        Chain.OnProgress = [&](double, double, double) { return ++Reports >= 20; };
        try {
            Chain.Simulate(5e-5);
            ++Completed;
        } catch (const std::exception& E) {
            EXPECT_STREQ(E.what(), "Timestep has fallen below minimum threshold");
        }
        const double Peak = V * 1.414;
        SCOPED_TRACE(D->ClassName() + " " + std::to_string(V) + " V, " + std::to_string(Rs) +
                     " ohm, C " + std::to_string(C1) + "/" + std::to_string(C2) + ", ESR " +
                     std::to_string(E1) + "/" + std::to_string(E2) + ", load " +
                     std::to_string(Load->Elements[0]->Value1.Get()) + " " + Load->ClassName());
        // The charge of a capacitor stays below the crest. Its trace adds the ESR drop at the
        // current of the step just taken, which may lift it by that step's change.
        for (const auto& [C, Esr] : {std::pair{D->Capacitor1, E1}, std::pair{D->Capacitor2, E2}})
            for (int32_t i = 0; i < C->SampleCount; ++i) {
                ASSERT_LE(C->SampleV[i] - Esr * C->SampleI[i], 1.001 * Peak)
                    << C->Name << " at " << C->SampleT[i];
                ASSERT_LE(C->SampleV[i], 1.01 * Peak) << C->Name << " at " << C->SampleT[i];
            }
        const TElement& L = *Load->Elements[0];
        for (int32_t i = 0; i < L.SampleCount; ++i)
            ASSERT_LE(L.SampleV[i], 2.002 * Peak) << "load at " << L.SampleT[i];
    }
    EXPECT_GT(Completed, 10);
}

TEST_F(SimulateTest, LightLoadsBehindAChokeRun) {
    AddRectifier("5AR4", "VT", 1.5, 0.225 / std::pow(17.0, 1.5), 0, 1550, 3.7, 0.75);
    Add<TBlockSourceFWT>("5AR4", 375.0, 60.0);
    auto* LC = Add<TBlockFilterLC>(10.0, 120.0, 4.7e-5, 1.0);
    Add<TBlockFilterLC>(2.0, 60.0, 1e-4, 0.5);
    auto* Load = Add<TBlockLoadR>(1000.0);
    Window(5e-5, 0, 0.1);
    // A load that sets a larger limit than the floor keeps its own.
    Chain.Simulate(2.5e-5);
    EXPECT_EQ(Ctx.MaxIDelta, Load->GetIDelta(375.0));
    for (double R : {1e6, 1e9}) {
        SCOPED_TRACE(R);
        Load->Resistance = R;
        Chain.Simulate(2.5e-5);
        EXPECT_EQ(Ctx.MaxIDelta, 375.0 / 1e5 / 100);
        EXPECT_GE(Chain.Time, 0.1);
        // Hundreds of thousands of steps per simulated second, not millions.
        EXPECT_LT(Chain.TotalSteps, 200000);
        EXPECT_FALSE(Rings(*LC->Inductor, 0.05));
        double Min, Max, Diff, Mean, RMS;
        Load->Resistor->GetVoltageStats(nullptr, Min, Max, Diff, Mean, RMS);
        // Unloaded, the output climbs towards the transformer's peak and never above it.
        EXPECT_GT(Max, 350);
        EXPECT_LT(Max, 375 * 1.414);
    }
}

// Fills its capacitor with NaN at a chosen time, as an overflowing update would.
class TPoisonedC : public TBlockFilterC {
public:
    TPoisonedC(double BadAt) : TBlockFilterC(1e-3, 0.1), At(BadAt) {}
    double At;
    void CommitStep(double T, double S) override {
        TBlockFilterC::CommitStep(T, S);
        if (T >= At) CapVoltage = std::nan("");
    }
};

TEST_F(SimulateTest, ANonFiniteStateStopsTheRunAndKeepsTheSamplesSoFar) {
    Add<TBlockSourceFWS>("1N4007", 12.0, 1.0);
    auto* C = Add<TPoisonedC>(0.01);
    Add<TBlockLoadR>(1000.0);
    Window(1e-4, 0, 0.05);
    // The state goes bad in the step ending at 0.01 s; the sample due next finds it.
    const std::string Error = ErrorOf(5e-5);
    EXPECT_TRUE(text_shape::HasShape(Error, "Simulation became unstable at time 0.010[01]##S"))
        << Error;
    ASSERT_GT(C->Capacitor->SampleCount, 80);
    EXPECT_LT(Chain.Time, 0.0103);
    for (int32_t i = 0; i < C->Capacitor->SampleCount; ++i)
        EXPECT_TRUE(std::isfinite(C->Capacitor->SampleV[i]));

    // A state that overflows the statistics counts too: a 1e300 V transformer.
    Chain.Clear();
    Add<TBlockSourceFWS>("1N4007", 1e300, 30.0);
    Add<TBlockFilterC>(1e-4, 2.0);
    Add<TBlockLoadR>(2000.0);
    EXPECT_EQ(ErrorOf(5e-5).rfind("Simulation became unstable at time ", 0), 0u);

    // Going bad after the last sample still fails the run.
    Chain.Clear();
    Add<TBlockSourceFWS>("1N4007", 12.0, 1.0);
    Add<TPoisonedC>(0.0499);
    Add<TBlockLoadR>(1000.0);
    Window(1e-4, 0, 0.05);
    const std::string Late = ErrorOf(5e-5);
    EXPECT_TRUE(text_shape::HasShape(Late, "Simulation became unstable at time 0.0[45]####S"))
        << Late;
}

} // namespace

namespace {

// A choke-input chain whose second capacitor's ESR spans the dialog's range: the choke's path
// runs through that ESR, so a step longer than L / ESR must not make it ring, and no capacitor
// may climb above the transformer's crest.
TEST_F(SimulateTest, ChokePathThroughALargeESRStaysBelowTheCrest) {
    const double ESRs[] = {1, 1e3, 1e5, 1e6, 1e7, 1e9};
    for (const double ESR : ESRs) {
        SCOPED_TRACE(ESR);
        Chain.Clear();
        Add<TBlockSourceFWS>("1N4007", 375.0, 60.0);
        Add<TBlockFilterLC>(10.0, 120.0, 47e-6, 1.0);
        auto* Second = Add<TBlockFilterLC>(2.0, 60.0, 1e-4, ESR);
        Add<TBlockLoadR>(2900.0);
        Window(1e-4, 0, 1.0);
        const std::string Error = ErrorOf(5e-5);
        EXPECT_EQ(Error, "(no error)");
        if (Error != "(no error)") continue;
        double Min, Max, Diff, Mean, RMS;
        Second->Capacitor->GetVoltageStats(nullptr, Min, Max, Diff, Mean, RMS);
        EXPECT_LE(Max, 1.02 * 375 * 1.414);
        Chain.Block(3)->Elements[0]->GetVoltageStats(nullptr, Min, Max, Diff, Mean, RMS);
        EXPECT_LE(Max, 1.02 * 375 * 1.414);
    }
}

} // namespace

namespace {

// An RC stage and a left neighbour whose capacitor also integrates the previous step's
// current ring through the resistance between them unless the step is shorter than that
// resistance times both capacitors in series; a C filter's capacitor takes this step's
// current and leaves the RC's own time constant.
TEST_F(SimulateTest, RCBehindALaggedCapacitorCountsBothInSeries) {
    Ctx.MaxVDelta = Ctx.MaxIDelta = 1e9;
    TBlockFilterC LeftC(1e-5, 0);
    TBlockFilterRC LeftRC(1, 1e-5, 0);
    TBlockFilterLC LeftLC(1, 0, 1e-5, 0);
    struct TCase {
        const char* Left;
        TBlock* Block;
        bool AcceptedAt4us;
        bool AcceptedAt5_1us; // past the RC's own, exactly where no capacitor is beside it
    };
    // 10 uF behind 0.5 ohm: 5 us alone, 2.5 us with another 10 uF in series.
    const TCase Cases[] = {{"none", nullptr, true, true},
                           {"C", &LeftC, true, false},
                           {"RC", &LeftRC, false, false},
                           {"LC", &LeftLC, false, false}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Left);
        TBlockFilterRC RC(0.3, 1e-5, 0.2);
        RC.Context = &Ctx;
        RC.PrevBlock = C.Block;
        RC.ResetSimulation(1);
        RC.InputPathResistance = 0.5;
        EXPECT_TRUE(RC.CalcDeltas(0, 2.4e-6));
        EXPECT_EQ(RC.CalcDeltas(0, 4e-6), C.AcceptedAt4us);
        EXPECT_EQ(RC.CalcDeltas(0, 5.1e-6), C.AcceptedAt5_1us);
    }
}

} // namespace
