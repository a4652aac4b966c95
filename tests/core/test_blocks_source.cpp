// Source blocks: transformer EMF, Thevenin model, output voltage, traces, ratings checks and
// the voltage doubler's own integration.
#include "Fakes.h"
#include "Globals.h"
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

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr double Pi = 3.14159265358979323846;

class SourceTest : public ::testing::Test {
protected:
    TFakeInteraction Fake;
    // The run values of blocks that belong to no chain.
    TRunContext Ctx;

    void SetUp() override {
        ResetProcessWideValues();
        // A one-ohm law without series resistance keeps every drop hand-computable:
        // RectV(I) = I forward, I x leak in reverse.
        Add("Lin", "SS", 1, 1, 0, 1000, 30, 6);
        Add("1N4007", "SS", 20, 9.353, 0.042, 1000, 30, 6);
    }
    void TearDown() override {
        XMLRectList.Clear();
        ResetProcessWideValues();
    }
    static TXMLRectEntry* Add(const std::string& Name, const std::string& Type, double Law,
                              double Fac, double Res, double Piv, double Ipks, double Ipkr) {
        return AddRectifier(Name, Type, Law, Fac, Res, Piv, Ipks, Ipkr);
    }
};

enum class TTopo { HW, FW, BR };

// A source of the topology that belongs to no chain and runs with Ctx.
std::unique_ptr<TBlockSource> MakeSource(TRunContext& Ctx, TTopo Topo, const std::string& Rect,
                                         double V, double Rs) {
    std::unique_ptr<TBlockSource> S;
    switch (Topo) {
    case TTopo::HW:
        S = std::make_unique<TBlockSourceHWS>(Rect, V, Rs);
        break;
    case TTopo::FW:
        S = std::make_unique<TBlockSourceFWT>(Rect, V, Rs);
        break;
    case TTopo::BR:
        S = std::make_unique<TBlockSourceBRS>(Rect, V, Rs);
        break;
    }
    S->Context = &Ctx;
    // As a run does before its first step: the source takes its rectifier's law.
    S->ResetSimulation(2);
    return S;
}

const char* Name(TTopo Topo) {
    return Topo == TTopo::HW ? "HW" : Topo == TTopo::FW ? "FW" : "BR";
}

TEST_F(SourceTest, EMFIsTheMainsSineWithThePeakFactor1414) {
    struct TCase {
        TTopo Topo;
        bool Rectified;
    };
    const TCase Cases[] = {{TTopo::HW, false}, {TTopo::FW, true}, {TTopo::BR, true}};
    const double Times[] = {0, 0.001, 0.005, 0.0123, 0.015, 0.0199, 0.25};
    for (const auto& C : Cases) {
        auto S = MakeSource(Ctx, C.Topo, "Lin", 100, 10);
        for (double T : Times) {
            S->SetTime(T);
            const double Raw = 141.4 * std::sin(2 * Pi * 50 * T);
            const double Want = C.Rectified ? std::fabs(Raw) : Raw;
            EXPECT_NEAR(S->GetOutputEMF(), Want, 1e-9) << Name(C.Topo) << " t=" << T;
        }
        S->SetTime(0);
        EXPECT_EQ(S->GetOutputEMF(), 0.0) << Name(C.Topo);
        // The crest is 1.414 x RMS, not the square root of two.
        S->SetTime(0.005);
        EXPECT_NEAR(S->GetOutputEMF(), 141.4, 1e-10) << Name(C.Topo);
    }
}

TEST_F(SourceTest, EMFFollowsMainsFrequencyAndSoftStartFactor) {
    auto S = MakeSource(Ctx, TTopo::HW, "Lin", 100, 10);
    Ctx.MainsFrequency = 60;
    S->SetTime(1.0 / 240); // quarter period at 60 Hz
    EXPECT_NEAR(S->GetOutputEMF(), 141.4, 1e-9);
    Ctx.MainsFrequency = 400;
    S->SetTime(0.003125 / 5); // quarter period at 400 Hz
    EXPECT_NEAR(S->GetOutputEMF(), 141.4, 1e-9);
    Ctx.MainsFrequency = 50;
    S->SetTime(0.255);
    const double Full = S->GetOutputEMF();
    Ctx.SoftStartFactor = 0.5;
    EXPECT_NEAR(S->GetOutputEMF(), Full / 2, 1e-12);
    Ctx.SoftStartFactor = 0;
    EXPECT_EQ(S->GetOutputEMF(), 0.0);
    EXPECT_EQ(S->TransformerEMFAt(0.005), 0.0);
    Ctx.SoftStartFactor = 1;
    EXPECT_NEAR(S->TransformerEMFAt(0.005), 141.4, 1e-10);
}

TEST_F(SourceTest, OutputResistanceAddsTheRectifierResistanceAtTheCurrent) {
    struct TCase {
        TTopo Topo;
        double I, Want;
    };
    // Lin: RectV(I)/I is 1 ohm forward and the 1 Mohm leak in reverse; a bridge counts it
    // twice; without current the transformer resistance alone.
    const TCase Cases[] = {
        {TTopo::HW, 0, 10},           {TTopo::FW, 0, 10},           {TTopo::BR, 0, 10},
        {TTopo::HW, 2, 11},           {TTopo::FW, 2, 11},           {TTopo::BR, 2, 12},
        {TTopo::HW, -1e-6, 10 + 1e6}, {TTopo::FW, -1e-6, 10 + 1e6}, {TTopo::BR, -1e-6, 10 + 2e6},
    };
    for (const auto& C : Cases) {
        auto S = MakeSource(Ctx, C.Topo, "Lin", 100, 10);
        S->OutputCurrent = C.I;
        EXPECT_NEAR(S->GetOutputResistance(), C.Want, 1e-6) << Name(C.Topo) << " I=" << C.I;
    }
}

// The resistance after a current estimate reuses the drop the search found; it must be the
// very value a fresh evaluation gives, and serve only the estimate it came from.
TEST_F(SourceTest, EstimatedCurrentGivesTheResistanceAFreshEvaluationGives) {
    const double Leak = Ctx.RectifierLeakResistance;
    for (TTopo Topo : {TTopo::HW, TTopo::FW, TTopo::BR}) {
        for (double V : {-2000.0, -1.0, 0.0, 1e-3, 0.6, 0.9, 1.0, 1.3, 5.0, 400.0}) {
            SCOPED_TRACE(std::string(Name(Topo)) + " V=" + std::to_string(V));
            auto S = MakeSource(Ctx, Topo, "1N4007", 100, 10);
            S->EstimateCurrent(V, Leak);
            const double I = S->OutputCurrent;
            EXPECT_EQ(I, XMLRectList.RectObject("1N4007")->RectI(V, Leak));
            const double Reused = S->GetOutputResistance();
            const double Fresh = S->GetOutputResistance();
            EXPECT_EQ(std::memcmp(&Reused, &Fresh, sizeof Reused), 0) << Reused << " " << Fresh;
        }
    }
    // A drop kept for one current does not answer for another.
    auto S = MakeSource(Ctx, TTopo::FW, "1N4007", 100, 10);
    TXMLRectEntry* E = XMLRectList.RectObject("1N4007");
    S->EstimateCurrent(1.0, Leak);
    S->OutputCurrent = 2 * S->OutputCurrent;
    EXPECT_EQ(S->GetOutputResistance(), 10 + E->RectV(S->OutputCurrent, Leak) / S->OutputCurrent);
    // The law is the one the run took at its start: an entry edited meanwhile reaches the
    // source at the next run.
    const double I = S->OutputCurrent;
    const double Before = 10 + E->RectV(I, Leak) / I;
    const double Dres = E->dres;
    E->dres = 1;
    const double After = 10 + E->RectV(I, Leak) / I;
    EXPECT_NE(Before, After);
    EXPECT_EQ(S->GetOutputResistance(), Before);
    S->ResetSimulation(2);
    S->OutputCurrent = I;
    EXPECT_EQ(S->GetOutputResistance(), After);
    E->dres = Dres;
}

TEST_F(SourceTest, OutputVoltageSubtractsSourceAndRectifierDrops) {
    struct TCase {
        TTopo Topo;
        double T, Want;
    };
    // 100 V, 10 ohm, I = 2 A through Lin (2 V per rectifier); E = +-141.4 V.
    const TCase Cases[] = {
        {TTopo::HW, 0.005, 141.4 - 20 - 2}, {TTopo::HW, 0.015, -141.4 - 20 - 2},
        {TTopo::FW, 0.005, 141.4 - 20 - 2}, {TTopo::FW, 0.015, 141.4 - 20 - 2},
        {TTopo::BR, 0.005, 141.4 - 20 - 4}, {TTopo::BR, 0.015, 141.4 - 20 - 4},
    };
    for (const auto& C : Cases) {
        auto S = MakeSource(Ctx, C.Topo, "Lin", 100, 10);
        S->SetTime(C.T);
        S->OutputCurrent = 2;
        EXPECT_NEAR(S->CalcOutputVoltage(), C.Want, 1e-9) << Name(C.Topo) << " t=" << C.T;
    }
}

TEST_F(SourceTest, RecordSampleTracesRectifierAndTransformer) {
    struct TCase {
        TTopo Topo;
        double T;
        double RectV, RectI, TransV, TransI;
    };
    // 100 V, 10 ohm, I = 2 A, output voltage 100 V, E = +-141.4 V.
    const TCase Cases[] = {
        {TTopo::HW, 0.005, 21.4, 2, 121.4, 2},
        {TTopo::HW, 0.015, -261.4, 2, -161.4, 2},
        // The traced full-wave rectifier conducts on positive half cycles only.
        {TTopo::FW, 0.005, 21.4, 2, 121.4, 2},
        {TTopo::FW, 0.015, -261.4, 0, -121.4, -2},
        // A bridge rectifier shows half the forward voltage, and minus the output voltage on
        // negative half cycles.
        {TTopo::BR, 0.005, 10.7, 2, 121.4, 2},
        {TTopo::BR, 0.015, -100, 0, -121.4, -2},
    };
    for (const auto& C : Cases) {
        auto S = MakeSource(Ctx, C.Topo, "Lin", 100, 10);
        S->ResetSimulation(4);
        S->SetTime(C.T);
        S->OutputCurrent = 2;
        S->OutputVoltage = 100;
        S->RecordSample();
        const TElement& R = *S->Rectifier;
        const TElement& T = *S->Transformer;
        ASSERT_EQ(R.SampleCount, 1);
        ASSERT_EQ(T.SampleCount, 1);
        const std::string Where = std::string(Name(C.Topo)) + " t=" + std::to_string(C.T);
        EXPECT_EQ(R.SampleT[0], C.T) << Where;
        EXPECT_EQ(T.SampleT[0], C.T) << Where;
        EXPECT_NEAR(R.SampleV[0], C.RectV, 1e-9) << Where;
        EXPECT_NEAR(R.SampleI[0], C.RectI, 1e-12) << Where;
        EXPECT_NEAR(T.SampleV[0], C.TransV, 1e-9) << Where;
        EXPECT_NEAR(T.SampleI[0], C.TransI, 1e-12) << Where;
    }
}

TEST_F(SourceTest, RatingsAreCheckedStrictlyInOrderPIVThenIFSM) {
    struct TCase {
        double I, V;
        bool Allow;
        int Messages;
        const char* First;
        int IFRMCount;
    };
    // At t = 0.03 s the EMF is 0, so the rectifier sees -I x 10 - V.
    const TCase Cases[] = {
        {0, 1000, true, 0, "", 0}, // -Vd equal to the PIV is no excess
        {0, 1000.5, true, 1,
         "The rectifier PIV of 1000.00 has been exceeded with a value of "
         "1000.50, at time 0.030000S",
         0},
        {30, -300, true, 0, "", 1}, // IFSM equal: none; IFRM counted but not yet shown
        {6, -60, true, 0, "", 0},   // IFRM equal: not counted
        {31, -310, true, 1,
         "The rectifier IFSM (forward current surge maximum) of 30.00A has "
         "been exceeded with a value of 31.00A, at time 0.030000S",
         1},
        {31, 1000, true, 2,
         "The rectifier PIV of 1000.00 has been exceeded with a value of "
         "1310.00, at time 0.030000S",
         1},
        {31, 1000, false, 0, "", 0}, // switched off: nothing is checked at all
    };
    for (const auto& C : Cases) {
        Ctx.Warnings.Reset();
        Fake.Messages.clear();
        Ctx.AllowWarnings = C.Allow;
        auto S = MakeSource(Ctx, TTopo::HW, "Lin", 100, 10);
        S->ResetSimulation(4);
        S->SetTime(0.03);
        S->OutputCurrent = C.I;
        S->OutputVoltage = C.V;
        S->RecordSample();
        const std::string Where = "I=" + std::to_string(C.I) + " V=" + std::to_string(C.V);
        ASSERT_EQ(static_cast<int>(Fake.Messages.size()), C.Messages) << Where;
        if (C.Messages > 0) {
            EXPECT_EQ(Fake.Messages[0].Text, C.First) << Where;
            EXPECT_EQ(Fake.Messages[0].Caption, "Warning");
        }
        if (C.Messages == 2) {
            EXPECT_NE(Fake.Messages[1].Text.find("IFSM"), std::string::npos) << Where;
        }
        EXPECT_EQ(Ctx.Warnings.IFRMCount, C.IFRMCount) << Where;
    }
}

TEST_F(SourceTest, FullWaveAndBridgeCheckTheTracedRectifierOnly) {
    // On a negative half cycle the traced rectifier carries no current, so a huge output
    // current raises no current warning; the bridge checks -V for the PIV.
    for (TTopo Topo : {TTopo::FW, TTopo::BR}) {
        Ctx.Warnings.Reset();
        Fake.Messages.clear();
        auto S = MakeSource(Ctx, Topo, "Lin", 100, 10);
        S->ResetSimulation(4);
        S->SetTime(0.015);
        S->OutputCurrent = 50;
        S->OutputVoltage = 10;
        S->RecordSample();
        EXPECT_TRUE(Fake.Messages.empty()) << Name(Topo);
        EXPECT_EQ(Ctx.Warnings.IFRMCount, 0) << Name(Topo);
    }
    auto B = MakeSource(Ctx, TTopo::BR, "Lin", 100, 10);
    B->ResetSimulation(4);
    B->SetTime(0.015);
    B->OutputCurrent = 0;
    B->OutputVoltage = 1001;
    B->RecordSample();
    ASSERT_EQ(Fake.Messages.size(), 1u);
    EXPECT_NE(Fake.Messages[0].Text.find("value of 1001.00"), std::string::npos);
}

class DoublerTest : public SourceTest {
protected:
    std::unique_ptr<TBlockSourceVD> D;
    void SetUp() override {
        SourceTest::SetUp();
        // 100 V, 10 ohm; 1 mF with 1 ohm ESR twice.
        D = std::make_unique<TBlockSourceVDS>("Lin", 100, 10, 0.001, 1, 0.001, 1);
        D->Context = &Ctx;
        D->ResetSimulation(4);
    }
};

TEST_F(DoublerTest, ResetDischargesAndResistanceIsTheTwoESRs) {
    D->CapVoltage1 = 5;
    D->CapVoltage2 = 7;
    D->CapCurrent1 = 1;
    D->CapCurrent2 = 2;
    EXPECT_EQ(D->GetOutputEMF(), 12.0);
    EXPECT_EQ(D->CalcOutputVoltage(), 5 + 1 + 7 + 2.0);
    D->ResetSimulation(4);
    EXPECT_EQ(D->GetOutputEMF(), 0.0);
    EXPECT_EQ(D->CalcOutputVoltage(), 0.0);
    for (double I : {0.0, 3.0, -2.0}) {
        D->OutputCurrent = I;
        EXPECT_EQ(D->GetOutputResistance(), 2.0);
    }
}

TEST_F(DoublerTest, PositiveHalfCycleChargesTheFirstCapacitor) {
    D->PrevOutputCurrent = 0.5;
    D->OutputCurrent = 7; // the step's own current is not the discharge current
    D->CommitStep(0.005, 1e-4);
    EXPECT_EQ(D->Time, 0.005);
    EXPECT_EQ(D->Step, 1e-4);
    // Lin through 11 ohm: the law part takes E/12 of E = 141.4 V.
    EXPECT_NEAR(D->DiodeVoltage1, 141.4 / 12, 1e-3);
    EXPECT_NEAR(D->DiodeCurrent, 141.4 / 12, 1e-3);
    EXPECT_EQ(D->DiodeVoltage2, 0.0);
    EXPECT_NEAR(D->CapCurrent1, 141.4 / 12 - 0.5, 1e-3);
    EXPECT_EQ(D->CapCurrent2, -0.5);
    EXPECT_NEAR(D->CapVoltage1, 0.1 * (141.4 / 12 - 0.5), 1e-4);
    EXPECT_NEAR(D->CapVoltage2, -0.05, 1e-15);
}

TEST_F(DoublerTest, NegativeHalfCycleChargesTheSecondCapacitorWithoutDrop) {
    D->PrevOutputCurrent = 0.5;
    D->CommitStep(0.015, 1e-4);
    // The first rectifier is reversed by E - CapVoltage2; the second conducts without a drop.
    EXPECT_NEAR(D->DiodeVoltage1, -141.4, 1e-9);
    EXPECT_EQ(D->DiodeVoltage2, 0.0);
    EXPECT_NEAR(D->DiodeCurrent, -141.4 / 11, 1e-9);
    EXPECT_NEAR(D->CapCurrent2, 141.4 / 11 - 0.5, 1e-9);
    EXPECT_EQ(D->CapCurrent1, -0.5);
    EXPECT_NEAR(D->CapVoltage2, 0.1 * (141.4 / 11 - 0.5), 1e-9);
    EXPECT_NEAR(D->CapVoltage1, -0.05, 1e-15);

    D->RecordSample();
    const double Id = -141.4 / 11;
    EXPECT_NEAR(D->Rectifier->SampleV[0], -141.4, 1e-9);
    EXPECT_EQ(D->Rectifier->SampleI[0], 0.0);
    EXPECT_NEAR(D->Transformer->SampleV[0], -141.4 - 10 * Id, 1e-9);
    EXPECT_NEAR(D->Transformer->SampleI[0], Id, 1e-9);
    EXPECT_NEAR(D->Capacitor1->SampleV[0], -0.05 - 0.5, 1e-12);
    EXPECT_EQ(D->Capacitor1->SampleI[0], -0.5);
    EXPECT_NEAR(D->Capacitor2->SampleV[0], D->CapVoltage2 + D->CapCurrent2, 1e-12);
    EXPECT_EQ(D->Capacitor2->SampleI[0], D->CapCurrent2);
}

// The load has pulled C2 below the EMF: the first rectifier's law would report a forward
// current, and its reverse law must not become a drive for the second capacitor.
TEST_F(DoublerTest, SecondCapacitorBelowTheEMFChargesWithoutAReverseDrive) {
    D->CapVoltage2 = -150;
    D->PrevOutputCurrent = 0.5;
    D->CommitStep(0.015, 1e-4);
    EXPECT_GT(D->DiodeVoltage1, 0);
    EXPECT_EQ(D->DiodeVoltage2, 0.0);
    // -E - CapVoltage2 = 141.4 + 150 V through 10 + 1 ohm.
    EXPECT_NEAR(D->DiodeCurrent, -(141.4 + 150) / 11, 1e-9);
    EXPECT_NEAR(D->CapCurrent2, (141.4 + 150) / 11 - 0.5, 1e-9);
    EXPECT_EQ(D->CapCurrent1, -0.5);
}

TEST_F(DoublerTest, ChargedCapacitorsBlockTheRectifiers) {
    D->CapVoltage1 = 200;
    D->CapVoltage2 = 200;
    D->PrevOutputCurrent = 0.1;
    D->CommitStep(0.005, 1e-4);
    EXPECT_EQ(D->DiodeCurrent, 0.0);
    EXPECT_EQ(D->CapCurrent1, -0.1);
    D->CommitStep(0.015, 1e-4);
    EXPECT_EQ(D->DiodeCurrent, 0.0);
    EXPECT_EQ(D->CapCurrent2, -0.1);
    EXPECT_NEAR(D->CapVoltage1, 200 - 2 * 0.01, 1e-12);
}

// Whole runs of every topology into 1000 uF and 1 kohm: the levels must rank as the
// rectifier circuits do. The transformer is stiff (0.5 ohm), so the rectifier drops show.
TEST_F(SourceTest, TopologiesRankAsTheirCircuitsInARun) {
    struct TResult {
        double Mean, Ripple;
    };
    auto Run = [](std::unique_ptr<TBlock> Source, bool WithCap) {
        TBlocks Chain;
        Chain.Add(std::move(Source));
        if (WithCap) Chain.Add(std::make_unique<TBlockFilterC>(0.001, 0.1));
        Chain.Add(std::make_unique<TBlockLoadR>(1000));
        Chain.ReportInterval = 1e-4;
        Chain.ReportDelay = 0.3;
        Chain.EndTime = 0.4;
        Chain.Simulate(5e-5);
        double Min, Max, Diff, Mean, RMS;
        Chain.Block(Chain.Count() - 1)
            ->Elements[0]
            ->GetVoltageStats(nullptr, Min, Max, Diff, Mean, RMS);
        return TResult{Mean, Diff};
    };
    const TResult HW = Run(std::make_unique<TBlockSourceHWS>("1N4007", 100, 0.5), true);
    const TResult FW = Run(std::make_unique<TBlockSourceFWS>("1N4007", 100, 0.5), true);
    const TResult BR = Run(std::make_unique<TBlockSourceBRS>("1N4007", 100, 0.5), true);
    const TResult VD =
        Run(std::make_unique<TBlockSourceVDS>("1N4007", 100, 5, 0.001, 0.1, 0.001, 0.1), false);
    EXPECT_GT(FW.Mean, 137);
    EXPECT_LT(FW.Mean, 141.4);
    // One more rectifier drop in the bridge, under a volt or two.
    EXPECT_GT(FW.Mean - BR.Mean, 0.5);
    EXPECT_LT(FW.Mean - BR.Mean, 1.2);
    // Half wave recharges once a period: lower and twice the ripple.
    EXPECT_LT(HW.Mean, FW.Mean);
    EXPECT_GT(HW.Ripple, 1.5 * FW.Ripple);
    EXPECT_GT(VD.Mean, 240);
    EXPECT_LT(VD.Mean, 282.8);
}

} // namespace
