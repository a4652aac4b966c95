// Runs until settled: the window a settled run records is the one the same delay given by hand
// records, a supply settles when the design summary would call it settled, a slow one never
// earlier, and rplx2-sim says where in each of its formats.
#include "CliSupport.h"
#include "Globals.h"
#include "uCoreBFilter.h"
#include "uCoreBLoad.h"
#include "uCoreBSource.h"
#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uFormat.h"
#include "uInteraction.h"
#include "uJson.h"
#include "uRectFile.h"
#include "uRunSettings.h"
#include "uSettle.h"
#include "uSteadyState.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
const fs::path Source = RPLX2_SOURCE_DIR;

class Settle : public ::testing::Test {
protected:
    TSilentInteraction Silent;

    void SetUp() override {
        ResetProcessWideValues();
        std::string Errors;
        LoadFromFolder(XMLRectList, Source / "data/rectifiers", Errors);
        ASSERT_EQ(Errors, "");
    }
    void TearDown() override {
        XMLRectList.Clear();
        ResetProcessWideValues();
    }
};

// The first difference between the traces two runs recorded, or empty when every sample of
// every element is the same to the bit.
std::string TraceDifference(const TBlocks& A, const TBlocks& B) {
    if (A.Count() != B.Count()) return "block count";
    for (int b = 0; b < A.Count(); ++b)
        for (int e = 0; e < A.Block(b)->ElementCount(); ++e) {
            const TElement& X = *A.Block(b)->Elements[e];
            const TElement& Y = *B.Block(b)->Elements[e];
            if (X.SampleCount != Y.SampleCount)
                return X.Name + ": " + std::to_string(X.SampleCount) + " samples against " +
                       std::to_string(Y.SampleCount);
            const auto Differs = [](double P, double Q) {
                return std::bit_cast<uint64_t>(P) != std::bit_cast<uint64_t>(Q);
            };
            for (int32_t i = 0; i < X.SampleCount; ++i) {
                const char* What = Differs(X.SampleT[i], Y.SampleT[i])   ? "time"
                                   : Differs(X.SampleV[i], Y.SampleV[i]) ? "voltage"
                                   : Differs(X.SampleI[i], Y.SampleI[i]) ? "current"
                                                                         : nullptr;
                if (What) return X.Name + " " + What + " of sample " + std::to_string(i);
            }
        }
    return {};
}

// The time in "settled after 4.82 s", read as a user typing it into the delay would read it.
double StatedTime(const std::string& Text) {
    std::smatch M;
    if (!std::regex_search(Text, M, std::regex("after ([0-9.]+) s$"))) {
        ADD_FAILURE() << "no time in '" << Text << "'";
        return 0;
    }
    return std::stod(M[1]);
}

double FigureOf(const TDesignSummary& Summary, const std::string& Element, const std::string& Key) {
    for (const TSummaryItem& Item : Summary.Items)
        if (Item.Element == Element)
            for (const TSummaryFigure& F : Item.Figures)
                if (F.Key == Key) return F.Value;
    ADD_FAILURE() << "no figure " << Key << " of " << Element;
    return NAN;
}

TRunOptions Until(double Hz, int Accuracy, double RunLengthMs, double Max = 300) {
    TRunOptions O;
    O.MainsFrequency = Hz;
    O.Accuracy = Accuracy;
    O.RunLengthMs = RunLengthMs;
    O.UntilSettled = true;
    O.SettleMax = Max;
    return O;
}

TRunOptions ByHand(TRunOptions O, double Delay) {
    O.UntilSettled = false;
    O.ReportDelay = Delay;
    return O;
}

TEST_F(Settle, ASettledWindowIsTheWindowOfThatDelayGivenByHand) {
    struct TCase {
        const char* Design;
        double Hz;
        int Accuracy;
        double RunLengthMs;
        bool SoftStart;
    };
    const TCase Cases[] = {
        {"default.rpx", 50, 1, 1000, false},
        {"half-wave-bias-supply.rpx", 60, 0, 500, false},
        {"valve-fullwave-choke-input-pushpull.rpx", 50, 2, 200, false},
        {"solid-state-voltage-doubler.rpx", 400, 1, 300, true},
        {"stepped-load-test.rpx", 60, 0, 2000, false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Design);
        TBlocks Settled, Hand;
        LoadDesignFile(Settled, Source / "data/examples" / C.Design);
        LoadDesignFile(Hand, Source / "data/examples" / C.Design);
        TRunOptions O = Until(C.Hz, C.Accuracy, C.RunLengthMs);
        O.SoftStart = C.SoftStart;
        Settled.Simulate(RunSettingsFor(O));
        const TSettleOutcome Outcome = Settled.SettleOutcome();
        ASSERT_TRUE(Outcome.Asked);
        ASSERT_TRUE(Outcome.Settled) << SettleText(Outcome);
        EXPECT_LT(Outcome.At, Outcome.Max);
        // The time as the results say it is the very number the window opened at.
        const double Typed = StatedTime(SettleText(Outcome));
        EXPECT_EQ(Typed, Outcome.At);
        EXPECT_EQ(Settled.ReportDelay, Typed);

        Hand.Simulate(RunSettingsFor(ByHand(O, Typed)));
        EXPECT_FALSE(Hand.SettleOutcome().Asked);
        EXPECT_EQ(TraceDifference(Settled, Hand), "");
        EXPECT_EQ(Settled.TotalSteps, Hand.TotalSteps);
        EXPECT_EQ(Settled.Time, Hand.Time);
        EXPECT_EQ(Settled.EndTime, Hand.EndTime);
        // Nothing was recorded before the window, and the window is the run length long.
        const TElement& Load = *Settled.Block(Settled.Count() - 1)->Elements[0];
        ASSERT_GT(Load.SampleCount, 0);
        EXPECT_GT(Load.SampleT[0], Typed);
        EXPECT_NEAR(Load.SampleT[Load.SampleCount - 1], Typed + C.RunLengthMs / 1000,
                    2 * Settled.ReportInterval);
    }
}

TEST_F(Settle, ARunThatDoesNotSettleByItsMaximumReportsFromThere) {
    // The bias supply takes seconds; a second is not enough.
    TBlocks Waited, Hand;
    LoadDesignFile(Waited, Source / "data/examples/half-wave-bias-supply.rpx");
    LoadDesignFile(Hand, Source / "data/examples/half-wave-bias-supply.rpx");
    const TRunOptions O = Until(50, 0, 200, 1);
    Waited.Simulate(RunSettingsFor(O));
    const TSettleOutcome Outcome = Waited.SettleOutcome();
    EXPECT_TRUE(Outcome.Asked);
    EXPECT_FALSE(Outcome.Settled);
    EXPECT_EQ(Outcome.At, 1);
    EXPECT_EQ(SettleText(Outcome), "not settled by 1 s");
    EXPECT_TRUE(Waited.SettleWatch().Judgement().Known);
    EXPECT_FALSE(Waited.SettleWatch().Judgement().Settled);
    Hand.Simulate(RunSettingsFor(ByHand(O, 1)));
    EXPECT_EQ(TraceDifference(Waited, Hand), "");

    // A run given its delay is no run until settled, whatever the chain ran before.
    Waited.Simulate(RunSettingsFor(ByHand(O, 0.5)));
    EXPECT_FALSE(Waited.SettleOutcome().Asked);
    EXPECT_EQ(SettleText(Waited.SettleOutcome()), "");
}

TEST_F(Settle, TheHalfWaveBiasSupplySettlesBetweenTwoAndTenSeconds) {
    // 10 k and 47 uF into 100 k: a time constant near 0.43 s, and a tenth of a small ripple
    // to settle within.
    for (const double Hz : {50.0, 60.0})
        for (const int Accuracy : {0, 1}) {
            SCOPED_TRACE(std::to_string(Hz) + " Hz, accuracy " + std::to_string(Accuracy));
            TBlocks Chain;
            LoadDesignFile(Chain, Source / "data/examples/half-wave-bias-supply.rpx");
            Chain.Simulate(RunSettingsFor(Until(Hz, Accuracy, 1000)));
            const TSettleOutcome Outcome = Chain.SettleOutcome();
            ASSERT_TRUE(Outcome.Settled) << SettleText(Outcome);
            EXPECT_GT(Outcome.At, 2);
            EXPECT_LT(Outcome.At, 10);
            // The summary of the window it recorded calls it settled too.
            const TDesignSummary Summary = DesignSummary(Chain, Hz);
            EXPECT_TRUE(Summary.Settled) << Summary.Headline();
            EXPECT_FALSE(Summary.FromSwitchOn);
        }
}

// A half-wave supply whose RC stage charges with a time constant of about 3.2 s (47 k and
// 100 k in parallel, 100 uF), its ripple filtered down to some tens of microvolts.
void SlowRC(TBlocks& Chain) {
    Chain.Add(std::make_unique<TBlockSourceHWS>("1N4007", 50, 10));
    Chain.Add(std::make_unique<TBlockFilterC>(100e-6, 1));
    Chain.Add(std::make_unique<TBlockFilterRC>(47000, 100e-6, 2));
    Chain.Add(std::make_unique<TBlockLoadR>(100000));
    Chain.RenumberElements();
}

TEST_F(Settle, ASlowRCNeverClaimsSettledEarly) {
    const double Tau = 47000.0 * 100000 / 147000 * 100e-6;
    TBlocks Chain;
    SlowRC(Chain);
    Chain.Simulate(RunSettingsFor(Until(50, 0, 1000, 200)));
    const TSettleOutcome Outcome = Chain.SettleOutcome();
    ASSERT_TRUE(Outcome.Settled) << SettleText(Outcome);
    const double SettledMean = FigureOf(DesignSummary(Chain, 50), "R2", "mean_voltage");

    // Where it ends up: ten time constants later.
    TBlocks Late;
    SlowRC(Late);
    Late.Simulate(RunSettingsFor(ByHand(Until(50, 0, 1000), Outcome.At + 10 * Tau)));
    const TDesignSummary Final = DesignSummary(Late, 50);
    ASSERT_TRUE(Final.Settled) << Final.Headline();
    const double FinalMean = FigureOf(Final, "R2", "mean_voltage");
    const double Allowed = Final.Settling.Allowed;
    EXPECT_LE(std::fabs(SettledMean - FinalMean), Allowed)
        << "settled after " << Outcome.At << " s";

    // The trap: long before, one period's change is below 0.1 %, and the load still has
    // more than the allowed drift to go.
    TBlocks Early;
    SlowRC(Early);
    Early.Simulate(RunSettingsFor(ByHand(Until(50, 0, 1000), 3 * Tau)));
    const TDesignSummary Then = DesignSummary(Early, 50);
    EXPECT_LT(Then.SettleChange, SettledFraction);
    EXPECT_GT(std::fabs(FigureOf(Then, "R2", "mean_voltage") - FinalMean), 100 * Allowed);
    EXPECT_GT(Outcome.At, 3 * Tau);
}

TEST_F(Settle, WhereAShippedSupplySettlesItStays) {
    // The load's mean over the settled window against its mean half a minute later: no more
    // apart than the drift the later summary allows. The stepped load is left out: its step
    // moves the load on purpose.
    for (const char* Design :
         {"default.rpx", "half-wave-bias-supply.rpx", "valve-cap-input-rc-decoupling-preamp.rpx",
          "valve-fullwave-choke-input-pushpull.rpx"}) {
        SCOPED_TRACE(Design);
        TBlocks Chain, Late;
        LoadDesignFile(Chain, Source / "data/examples" / Design);
        LoadDesignFile(Late, Source / "data/examples" / Design);
        Chain.Simulate(RunSettingsFor(Until(50, 0, 1000)));
        const TSettleOutcome Outcome = Chain.SettleOutcome();
        ASSERT_TRUE(Outcome.Settled) << SettleText(Outcome);
        const std::string Load = Chain.Block(Chain.Count() - 1)->Elements[0]->Name;
        Late.Simulate(RunSettingsFor(ByHand(Until(50, 0, 1000), Outcome.At + 30)));
        const TDesignSummary Final = DesignSummary(Late, 50);
        ASSERT_TRUE(Final.Settled) << Final.Headline();
        EXPECT_LE(std::fabs(FigureOf(DesignSummary(Chain, 50), Load, "mean_voltage") -
                            FigureOf(Final, Load, "mean_voltage")),
                  Final.Settling.Allowed)
            << SettleText(Outcome);
    }
}

TEST_F(Settle, TheWatcherSeesWhatAWindowFromSwitchOnRecords) {
    // A run until settled that gives up after 1.5 s, against one reporting from switch-on for
    // as long: the watcher's period means are those of the load's recorded samples, period by
    // period from switch-on, to the bit.
    TBlocks Waited, Hand;
    LoadDesignFile(Waited, Source / "data/examples/half-wave-bias-supply.rpx");
    LoadDesignFile(Hand, Source / "data/examples/half-wave-bias-supply.rpx");
    const TRunOptions O = Until(60, 1, 1000, 1.5);
    Waited.Simulate(RunSettingsFor(O));
    ASSERT_FALSE(Waited.SettleOutcome().Settled);
    Hand.Simulate(RunSettingsFor(ByHand(Until(60, 1, 1500), 0)));

    const TSettleWatch& W = Waited.SettleWatch();
    const int32_t Judged = W.JudgedCount();
    // A second of periods: the stretch a reporting window of the run's length is judged by.
    EXPECT_EQ(Judged, 60);
    // Ninety periods end by 1.5 s; the last sample before it may fall short of the last
    // period's end by less than half an interval, leaving that one open.
    EXPECT_GE(W.Periods(), 89);
    EXPECT_LE(W.Periods(), 90);
    const TElement& Load = *Hand.Block(Hand.Count() - 1)->Elements[0];
    const double Period = 1.0 / 60, Half = Hand.ReportInterval / 2;
    for (int32_t j = 0; j < Judged; ++j) {
        const int32_t Number = W.Periods() - Judged + j;
        double Sum = 0;
        int Count = 0;
        for (int32_t i = 0; i < Load.SampleCount; ++i) {
            const double T = Load.SampleT[i];
            if (T >= Number * Period - Half && T < (Number + 1) * Period - Half) {
                Sum += Load.SampleV[i];
                ++Count;
            }
        }
        ASSERT_GT(Count, 0) << Number;
        EXPECT_EQ(W.JudgedMeans()[j], Sum / Count) << "period " << Number;
    }
}

TEST_F(Settle, TheHelpsWorkedExampleSettlesWhereItSays) {
    std::ifstream In(Source / "data/help/html/running_until_settled.html");
    const std::string Page((std::istreambuf_iterator<char>(In)), {});
    const std::regex Stated("data-settle-design=\"([^\"]+)\" data-hz=\"(\\d+)\"\\s+"
                            "data-accuracy=\"(low|med|high)\">([0-9.]+)<");
    int Seen = 0;
    for (auto It = std::sregex_iterator(Page.begin(), Page.end(), Stated);
         It != std::sregex_iterator(); ++It, ++Seen) {
        const std::smatch& M = *It;
        SCOPED_TRACE(M[0].str());
        TBlocks Chain;
        LoadDesignFile(Chain, Source / "data/examples" / M[1].str());
        const int Accuracy = M[3] == "low" ? 0 : M[3] == "med" ? 1 : 2;
        Chain.Simulate(RunSettingsFor(Until(std::stod(M[2]), Accuracy, 1000)));
        EXPECT_EQ(SettleText(Chain.SettleOutcome()), "settled after " + M[4].str() + " s");
    }
    EXPECT_EQ(Seen, 1);
}

// rplx2-sim as a user runs it.
class SettleCli : public cli_test::TCliTest {
protected:
    std::string Bias = (cli_test::Examples / "half-wave-bias-supply.rpx").string();
    std::string LastLine(const std::string& Out) {
        const std::vector<std::string> L = cli_test::Lines(Out);
        return L.empty() ? std::string() : L.back();
    }
};

TEST_F(SettleCli, SettleSaysWhereInEveryFormatAndItsWindowIsThatOfTheDelay) {
    // --settle straight before the design takes the default maximum and leaves the design.
    const fs::path Settled = Dir / "settled.csv", Hand = Dir / "hand.csv";
    const cli_test::TRun J = Sim(
        {"-a", "low", "-f", "50", "-o", "json", "--traces", Settled.string(), "--settle", Bias});
    ASSERT_EQ(J.Code, 0) << J.Err;
    const TJson Parsed = ParseJson(J.Out);
    ASSERT_TRUE(Parsed.contains("settled_at")) << J.Out;
    const double At = Parsed.at("settled_at").get<double>();
    EXPECT_GT(At, 2);
    EXPECT_LT(At, 10);
    // The time as the results say it, typed as the delay.
    const cli_test::TRun D = Sim({"-a", "low", "-f", "50", "-o", "json", "--traces", Hand.string(),
                                  "-d", FormatGeneral(At), Bias});
    ASSERT_EQ(D.Code, 0) << D.Err;
    EXPECT_FALSE(ParseJson(D.Out).contains("settled_at")) << D.Out;
    EXPECT_EQ(ParseJson(D.Out).at("results"), Parsed.at("results"));
    EXPECT_EQ(cli_test::ReadAll(Settled), cli_test::ReadAll(Hand));

    // The table and the CSV end with the line that says so.
    const std::string Says = "Until settled: settled after " + FormatGeneral(At) + " s";
    const cli_test::TRun T = Sim({"-a", "low", "-f", "50", "--settle", Bias});
    ASSERT_EQ(T.Code, 0) << T.Err;
    EXPECT_EQ(LastLine(T.Out), Says);
    const cli_test::TRun C = Sim({"-a", "low", "-f", "50", "-o", "csv", "--settle", Bias});
    ASSERT_EQ(C.Code, 0) << C.Err;
    EXPECT_EQ(LastLine(C.Out), "# " + Says);
    EXPECT_EQ(cli_test::Lines(C.Out).front().rfind("Result,", 0), 0u) << C.Out;
}

TEST_F(SettleCli, AMaximumTooShortGivesNullAndSaysSo) {
    const cli_test::TRun J = Sim({"-a", "low", "-t", "100", "-o", "json", "--settle", "1.5", Bias});
    ASSERT_EQ(J.Code, 0) << J.Err;
    const TJson Parsed = ParseJson(J.Out);
    ASSERT_TRUE(Parsed.contains("settled_at")) << J.Out;
    EXPECT_TRUE(Parsed.at("settled_at").is_null());
    // The window opened at the maximum: 100 ms from 1.5 s.
    EXPECT_NEAR(Parsed.at("time").get<double>(), 1.6, 1e-3);
    const cli_test::TRun T = Sim({"-a", "low", "-t", "100", "--settle", "1.5", Bias});
    ASSERT_EQ(T.Code, 0) << T.Err;
    EXPECT_EQ(LastLine(T.Out), "Until settled: not settled by 1.5 s");
}

TEST_F(SettleCli, AMaximumOutOfRangeIsRefused) {
    for (const char* Max : {"0", "1001", "-3", "x"}) {
        SCOPED_TRACE(Max);
        const cli_test::TRun R = Sim({"--settle", Max, Bias});
        // "x" is no number, so it is taken for the design and the design for a second one.
        EXPECT_EQ(R.Code, 2) << R.Out;
        EXPECT_NE(R.Err.find(std::string(Max) == "x" ? "more than one design" : "--settle"),
                  std::string::npos)
            << R.Err;
    }
}

} // namespace
