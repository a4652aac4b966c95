// Tolerance studies and goal seek: the texts they read, the runs they make (each the same as a
// run with its values typed in by hand), seeds that repeat, limits that judge, and a seek
// that agrees with a fine sweep.
#include "Chains.h"
#include "uGoalSeek.h"
#include "uRunResults.h"
#include "uSteadyState.h"
#include "uSweep.h"
#include "uTolerance.h"
#include "uValueText.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Compares the bit patterns, not the values, so a difference in the last bit fails, and so does 0
// against -0. The tests use it where two runs must be the same computation, not merely close.
bool SameBits(double A, double B) {
    return std::bit_cast<uint64_t>(A) == std::bit_cast<uint64_t>(B);
}

// Ranges are held as fractions, so -20% reads as -0.2. One number stands for both sides with its
// sign dropped, the percent sign may be left out, and a bare kind such as C or ESR takes a default
// range.
TEST(ToleranceText, RangesReadAsPercentages) {
    struct TCase {
        const char* Text;
        const char* Name;
        double Low, High;
    };
    const TCase Cases[] = {
        {"C1=-20%:+20%", "C1", -0.2, 0.2},     {"mains=10%", "mains", -0.1, 0.1},
        {"mains=-10%", "mains", -0.1, 0.1},    {"T1.R=-5:15", "T1.R", -0.05, 0.15},
        {" R = -1% : +2% ", "R", -0.01, 0.02}, {"C", "C", -0.2, 0.2},
        {"ESR", "ESR", -0.05, 0.05},           {"L", "L", -0.1, 0.1},
        {"mains", "mains", -0.1, 0.1},         {"I", "I", -0.05, 0.05},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Text);
        const TTolerance T = ParseTolerance(C.Text);
        EXPECT_EQ(T.Name, C.Name);
        EXPECT_DOUBLE_EQ(T.Low, C.Low);
        EXPECT_DOUBLE_EQ(T.High, C.High);
    }
    // A bare element name has no default range, unlike a bare kind. The other refusals are text
    // that is no number, ends in the wrong order, a low end of -100% (which would leave a value of
    // zero), an empty name, a doubled percent sign and a high end of +2000%.
    for (const char* Bad :
         {"C1", "C1=abc", "C1=+20%:-20%", "C1=-100%:0%", "=5%", "C1=5%%", "C1=-5%:+2000%"}) {
        SCOPED_TRACE(Bad);
        EXPECT_THROW(ParseTolerance(Bad), TToleranceError);
    }
    // Writing a parsed tolerance gives back the text it was read from, with the signs and percent
    // signs in place.
    EXPECT_EQ(ToleranceText(ParseTolerance("C1=-20%:+5%")), "C1=-20%:+5%");
}

// Strict comparisons leave the bound itself out, while "in" takes both its ends. Prefixes are read
// too: 2.2k judges as 2200 and 100m as 0.1.
TEST(ToleranceLimits, ReadAndJudge) {
    struct TCase {
        const char* Text;
        const char* Figure;
        std::vector<std::pair<double, bool>> Judged;
    };
    const TCase Cases[] = {
        {"V(R2).mean in 340..360",
         "V(R2).mean",
         {{339.9, false}, {340, true}, {350, true}, {360, true}, {360.1, false}}},
        {"V(C1).ripple_pp < 1", "V(C1).ripple_pp", {{0.99, true}, {1, false}, {1.5, false}}},
        {"V(C1).max <= 450", "V(C1).max", {{450, true}, {450.001, false}}},
        {"D1.ifrm_percent>10", "D1.ifrm_percent", {{10, false}, {10.5, true}}},
        {"load.mean_voltage >= 2.2k", "load.mean_voltage", {{2199, false}, {2200, true}}},
        {"I(D1).rms < 100m", "I(D1).rms", {{0.0999, true}, {0.1, false}}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Text);
        const TLimit L = ParseLimit(C.Text);
        EXPECT_EQ(L.Figure, C.Figure);
        for (const auto& [V, Pass] : C.Judged) {
            // Both margin checks let zero through, because a value right on the bound passes "<=
            // 450" but fails "< 1".
            EXPECT_EQ(L.Passes(V), Pass) << V;
            // The margin is what ranks the worst run: outside is below zero.
            if (Pass)
                EXPECT_GE(L.Margin(V), 0) << V;
            else
                EXPECT_LE(L.Margin(V), 0) << V;
        }
    }
    // Refused here are a missing comparison, "=" used as one, a row named without its figure, an
    // empty name, ends in the wrong order, a single number after "in" and a bound that is no
    // number.
    for (const char* Bad : {"V(C1).mean", "V(C1).mean = 3", "V(C1) < 3", "< 3",
                            "V(C1).mean in 5..3", "V(C1).mean in 3", "V(C1).mean < x"}) {
        SCOPED_TRACE(Bad);
        EXPECT_THROW(ParseLimit(Bad), TToleranceError);
    }
}

TEST(ToleranceDraws, TheEngineIsTheStandardsAndTheNumbersAreItsWords) {
    // The standard fixes the 10000th word of a default-seeded 64-bit twister.
    TSeededDraw Draw(5489);
    // Throws away 9999 draws so that the next one is word 10000. This also pins one word per
    // Uniform call: a draw that took two would land on another word.
    for (int I = 0; I < 9999; ++I)
        Draw.Uniform();
    // The upper 53 bits of the word fill a double's mantissa exactly, and scaling by 2^-53 puts
    // the result in 0 to 1, with 1 itself left out.
    EXPECT_TRUE(SameBits(Draw.Uniform(),
                         static_cast<double>(9981545732273789042ULL >> 11) * std::ldexp(1.0, -53)));
    // Normal draws: the cosine half of Box-Muller from two uniforms of the same stream.
    TSeededDraw A(42), B(42);
    for (int I = 0; I < 100; ++I) {
        // Taking the first uniform from 1 turns the range 0 <= u < 1 into 0 < U1 <= 1, so the
        // logarithm never sees zero. A gives two numbers for each Normal of B, so the streams stay
        // in step only if B keeps no second value for later.
        const double U1 = 1 - A.Uniform(), U2 = A.Uniform();
        EXPECT_TRUE(SameBits(B.Normal(), std::sqrt(-2 * std::log(U1)) * std::cos(2 * M_PI * U2)));
    }
}

TEST(ToleranceOutcome, FailingRunsComeFirstAndEachLimitNamesItsWorstRun) {
    const std::vector<TLimit> Limits = {ParseLimit("V(C1).mean in 10..20"),
                                        ParseLimit("V(C1).ripple_pp < 1")};
    // Builds a run by hand, without simulating. A run without figures holds empty optionals and a
    // failed verdict for both limits, so its vectors still line up with Limits.
    auto Make = [&](size_t Index, bool Figures, double Mean, double Ripple) {
        TToleranceRun R;
        R.Index = Index;
        R.HasFigures = Figures;
        R.Status = Figures ? "completed" : "failed: boom";
        if (Figures) {
            R.Figures = {Mean, Ripple};
            R.Passed = {Limits[0].Passes(Mean), Limits[1].Passes(Ripple)};
        } else {
            R.Figures = {std::nullopt, std::nullopt};
            R.Passed = {false, false};
        }
        return R;
    };
    // Runs 0 and 3 pass, run 1 breaks the mean limit, run 2 has no figures and run 4 breaks the
    // ripple limit.
    const std::vector<TToleranceRun> Runs = {Make(0, true, 15, 0.5), Make(1, true, 21, 0.5),
                                             Make(2, false, 0, 0), Make(3, true, 11, 0.9),
                                             Make(4, true, 15, 1.2)};
    const TToleranceOutcome O = JudgeStudy(Runs, Limits);
    // The runs without figures are counted apart from the failed ones, so 2 + 2 + 1 gives the
    // total. They still weigh on the yield: 2 passed of 5 is 0.4, not 2 of 4.
    EXPECT_EQ(O.Total, 5u);
    EXPECT_EQ(O.Passed, 2u);
    EXPECT_EQ(O.Failed, 2u);
    EXPECT_EQ(O.NoFigures, 1u);
    EXPECT_DOUBLE_EQ(O.Yield(), 0.4);
    // The run without figures leads, then the runs that broke a limit, then the passing ones. Runs
    // 0 and 3 stay in run order although run 3 lies closer to its limits.
    EXPECT_EQ(O.Order, (std::vector<size_t>{2, 1, 4, 0, 3}));
    // The worst run is picked by margin among the runs that have a figure. Run 2 failed both
    // limits but has nothing to measure, so it is the worst of neither.
    ASSERT_TRUE(O.Worst[0] && O.Worst[1]);
    EXPECT_EQ(*O.Worst[0], 1u); // 21 is 1 outside; 11 is 1 inside
    // Run 4's ripple of 1.2 is 0.2 over the bound of 1; the other runs with figures stay below it.
    EXPECT_EQ(*O.Worst[1], 4u);
    EXPECT_EQ(Runs[1].Broken(Limits), std::vector<std::string>{"V(C1).mean in 10..20"});
    // The CSV keeps that order and names the broken limit.
    TToleranceStudy Study;
    // The CSV has one share column for each variable, so each run below needs exactly one share.
    // The empty target list does no harm, as nothing is simulated here.
    Study.Variables.push_back({"mains", -0.1, 0.1, {}});
    std::vector<TToleranceRun> WithShares = Runs;
    for (TToleranceRun& R : WithShares)
        R.Shares = {0.05};
    std::string Csv;
    AppendToleranceCsv(Csv, Study, Limits, WithShares);
    const size_t First = Csv.find('\n') + 1;
    EXPECT_EQ(Csv.substr(0, First),
              "Run,mains share,Status,V(C1).mean,V(C1).ripple_pp,Pass,Broken\n");
    // Runs are numbered from 1 in the CSV and from 0 in Index, so the leading run 2 is written as
    // 3, and run 1 as 2 in the check below.
    EXPECT_EQ(Csv.substr(First, 2), "3,");
    EXPECT_NE(Csv.find("2,0.05,completed,21,0.5,no,V(C1).mean in 10..20\n"), std::string::npos)
        << Csv;
}

// The range 1 to 4 in three bins gives edges at 2 and 3. A value on an inner edge goes to the
// upper bin, so both 2s join the second, and the highest value, 4, stays in the last bin instead
// of opening a fourth.
TEST(ToleranceHistogram, EveryValueLandsInOneBin) {
    const std::vector<double> Values = {1, 1.5, 2, 2, 3.9, 4};
    const THistogram H = MakeHistogram(Values, 3);
    EXPECT_DOUBLE_EQ(H.Low, 1);
    EXPECT_DOUBLE_EQ(H.High, 4);
    EXPECT_EQ(H.Counts, (std::vector<size_t>{2, 2, 2}));
    // Equal values span no width, so the range has to be widened around them for the bins to have
    // a size. Both values must still be counted.
    const THistogram One = MakeHistogram({5, 5}, 4);
    size_t Sum = 0;
    for (const size_t C : One.Counts)
        Sum += C;
    EXPECT_EQ(Sum, 2u);
    EXPECT_LT(One.Low, 5);
    EXPECT_GT(One.High, 5);
}

// A value that is in the series is its own neighbour on both sides, as 4.7e-6 shows. The search
// also has to cross into the next decade: above 9.5 comes 10 in both series.
TEST(GoalSeekPreferred, NeighboursInTheSeries) {
    struct TCase {
        double Value;
        int Series;
        double Below, Above;
    };
    const TCase Cases[] = {
        {2.1544e-3, 12, 1.8e-3, 2.2e-3},
        {2.1544e-3, 24, 2.0e-3, 2.2e-3},
        {4.7e-6, 12, 4.7e-6, 4.7e-6},
        {9.5, 24, 9.1, 10},
        {9.5, 12, 8.2, 10},
        {105, 12, 100, 120},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Value);
        SCOPED_TRACE(C.Series);
        const auto [Below, Above] = PreferredEither(C.Value, C.Series);
        EXPECT_DOUBLE_EQ(Below, C.Below);
        EXPECT_DOUBLE_EQ(Above, C.Above);
    }
}

// Each test starts from the design in Blocks and checks a study or a seek against chains built
// afresh by BuildDesign, so the two sides share no simulation state.
class ToleranceTest : public TChainTest {
protected:
    void SetUp() override { TChainTest::SetUp(); }
    // The source (T1, D1), C1, an RC section (R1, C2) and a constant-current sink I1.
    void BuildDesign(TBlocks& Chain) {
        // The order of the letters is the order of the chain, which the expansion of kinds and the
        // figure lookups in these tests rely on.
        for (char L : std::string("SCRI")) {
            auto B = MakeBlock(L);
            // The parent is set before the move, because B is empty once the chain has taken the
            // block over.
            B->Parent = &Chain;
            Chain.Add(std::move(B));
        }
    }
    // The studies and HandRun must use the same options, or the bitwise comparisons would fail. A
    // run of 40 ms at 50 Hz covers two mains periods.
    static TRunOptions Options() {
        TRunOptions O;
        O.Accuracy = 0;
        O.RunLengthMs = 40;
        O.MainsFrequency = 50;
        return O;
    }
    // A run with the values typed in by hand: each (element, slot) set to its value.
    struct TSet {
        std::string Element;
        int Slot;
        double Value;
    };
    // Simulates a fresh copy of the design with the given values set; an empty list gives the
    // nominal run. It uses Options() as it stands, so a test that changes the options has to build
    // its own run. The summary is filled in here because the chain is gone once the function
    // returns.
    std::vector<TResultRow> HandRun(const std::vector<TSet>& Sets,
                                    TDesignSummary* Summary = nullptr) {
        TBlocks Hand;
        BuildDesign(Hand);
        for (const TSet& S : Sets) {
            TElement* E = Hand.FindElement(S.Element);
            // A fatal assertion can't be used in a function that returns a value, so an unknown
            // element is reported and an empty list returned.
            EXPECT_NE(E, nullptr) << S.Element;
            if (!E) return {};
            TValueRef Refs[] = {E->Value1, E->Value2, E->Value3, E->Value4};
            // Slots count from 1, so slot 4 is Refs[3], the element's Value4. The slot has to be 1
            // to 4.
            Refs[S.Slot - 1].Set(S.Value);
        }
        Hand.Simulate(RunSettingsFor(Options()));
        if (Summary) *Summary = DesignSummary(Hand, Options().MainsFrequency);
        return ResultRows(Hand);
    }
    // Rows are matched by position, so their order counts as well. The size check comes first
    // because the loop indexes both lists, and it leaves only this helper, not the calling test.
    static void ExpectSameRows(const std::vector<TResultRow>& Got,
                               const std::vector<TResultRow>& Expected) {
        ASSERT_EQ(Got.size(), Expected.size());
        for (size_t K = 0; K < Expected.size(); ++K) {
            SCOPED_TRACE(Expected[K].Caption);
            EXPECT_EQ(Got[K].Caption, Expected[K].Caption);
            EXPECT_TRUE(
                SameBits(Got[K].Min, Expected[K].Min) && SameBits(Got[K].Max, Expected[K].Max) &&
                SameBits(Got[K].Mean, Expected[K].Mean) && SameBits(Got[K].RMS, Expected[K].RMS));
        }
    }
};

TEST_F(ToleranceTest, KindsExpandInChainOrderAndAnElementsOwnRangeWins) {
    BuildDesign(Blocks);
    // "C" covers C1 and C2, and the separate request for C2 replaces that share of it instead of
    // adding a second variable. The variables follow the order of the requests, which is why the
    // mains comes after the capacitors although T1 stands first in the chain.
    const std::vector<TToleranceVariable> V = ResolveTolerances(
        Blocks, {ParseTolerance("C"), ParseTolerance("C2=-1%:+1%"), ParseTolerance("mains=5%"),
                 ParseTolerance("DCR"), ParseTolerance("I")});
    std::vector<std::string> Names;
    for (const TToleranceVariable& X : V)
        Names.push_back(X.Name);
    EXPECT_EQ(Names, (std::vector<std::string>{"C1", "C2", "mains", "T1.DCR", "I1"}));
    EXPECT_DOUBLE_EQ(V[0].Low, -0.2);
    EXPECT_DOUBLE_EQ(V[1].Low, -0.01); // its own range, not the kind's
    // A variable carries the places it writes to, each as element, slot and nominal value. For the
    // mains that is the transformer's first value, for DCR its fourth.
    ASSERT_EQ(V[2].Targets.size(), 1u);
    EXPECT_EQ(V[2].Targets[0].Element, "T1");
    EXPECT_EQ(V[2].Targets[0].Slot, 1);
    EXPECT_EQ(V[3].Targets[0].Slot, 4);
    EXPECT_DOUBLE_EQ(V[3].Targets[0].Nominal, Blocks.FindElement("T1")->Value4.Get());
    // A sink's two currents move as one part.
    EXPECT_EQ(V[4].Targets.size(), 2u);
    // T1's own range takes its voltage from the mains.
    const auto Own = ResolveTolerances(Blocks, {ParseTolerance("mains"), ParseTolerance("T1=1%")});
    ASSERT_EQ(Own.size(), 1u);
    EXPECT_EQ(Own[0].Name, "T1");

    // In turn: an unknown element, a part with no value to vary, an unknown parameter, one element
    // given twice and one kind given twice. The last text parses, since it stays above -100%, and
    // fails only against the nominal: 100 ohms times 1e-7 is 1e-5 ohm.
    const std::vector<std::vector<const char*>> Bad = {
        {"C9=5%"},
        {"D1=5%"},
        {"C1.X=5%"},
        {"C1=5%", "C1=6%"},
        {"C=5%", "C=6%"},
        // R1 is 100 ohms; the low end leaves the resistor's range of 0.001 ohm at least.
        {"R1=-99.99999%:0%"}};
    for (const auto& Texts : Bad) {
        SCOPED_TRACE(Texts.front());
        std::vector<TTolerance> T;
        // Parsing stays outside the expected throw, so these texts have to be well formed and the
        // refusal has to come from ResolveTolerances.
        for (const char* X : Texts)
            T.push_back(ParseTolerance(X));
        EXPECT_THROW(ResolveTolerances(Blocks, T), TToleranceError);
    }
}

TEST_F(ToleranceTest, FiguresAreReadFromTheRowsAndTheSummary) {
    BuildDesign(Blocks);
    TDesignSummary Summary;
    const std::vector<TResultRow> Rows = HandRun({}, &Summary);
    // The source holds pointers only, so Rows and Summary have to outlive it.
    const TFigureSource Source{&Rows, &Summary};
    const TResultRow* C1 = nullptr;
    const TResultRow* D1 = nullptr;
    for (const TResultRow& R : Rows) {
        if (R.Caption == "V(C1)") C1 = &R;
        if (R.Caption == "I(D1)") D1 = &R;
    }
    ASSERT_TRUE(C1 && D1);
    // The names map straight to a row's fields, except ripple_pp, which is the maximum less the
    // minimum and so is not the same figure as diff.
    const std::pair<const char*, double> Row[] = {{"V(C1).mean", C1->Mean},
                                                  {"V(C1).max", C1->Max},
                                                  {"V(C1).min", C1->Min},
                                                  {"V(C1).rms", C1->RMS},
                                                  {"V(C1).ripple_pp", C1->Max - C1->Min},
                                                  {"V(C1).diff", C1->Diff},
                                                  {"I(D1).power", D1->Power}};
    for (const auto& [Name, Value] : Row) {
        SCOPED_TRACE(Name);
        const auto Got = FigureValue(Source, Name);
        ASSERT_TRUE(Got);
        EXPECT_TRUE(SameBits(*Got, Value));
    }
    const TSummaryFigure* Peak = nullptr;
    const TSummaryFigure* Ripple = nullptr;
    // Picks the expected figures out of the summary by hand: one by its element, the other by the
    // kind of its item, so both ways of naming a figure can be checked below.
    for (const TSummaryItem& Item : Summary.Items)
        for (const TSummaryFigure& F : Item.Figures) {
            if (Item.Element == "D1" && F.Key == "peak_current") Peak = &F;
            if (Item.Kind == "load" && F.Key == "ripple_pp") Ripple = &F;
        }
    ASSERT_TRUE(Peak && Ripple);
    // The rating's name in lower case is what makes "ifrm_percent" a second name for
    // "peak_current_percent", so the checks below need this rating.
    ASSERT_EQ(Peak->RatingName, "IFRM");
    EXPECT_EQ(FigureValue(Source, "D1.ifrm_percent"), Peak->Percent);
    EXPECT_EQ(FigureValue(Source, "D1.peak_current_percent"), Peak->Percent);
    EXPECT_EQ(FigureValue(Source, "D1.peak_current"), Peak->Value);
    // The load can be named by its kind or by its element: "load" and "I1" reach the same item.
    EXPECT_EQ(FigureValue(Source, "load.ripple_pp"), Ripple->Value);
    EXPECT_EQ(FigureValue(Source, "I1.ripple_pp"), Ripple->Value);
    // A figure that doesn't exist gives an empty result here, while CheckFigureName throws for the
    // same name.
    EXPECT_FALSE(FigureValue(Source, "V(C1).power"));
    EXPECT_FALSE(FigureValue(Source, "C1.no_such"));

    // The names are checked against the chain alone, with no run made. What is valid depends on
    // the element: "va" goes with T1 but not with C1, and a current rating with D1 but not with
    // C1.
    for (const char* Good :
         {"V(C1).mean", "I(D1).power", "V(T1).va", "D1.ifrm_percent", "D1.piv_percent",
          "load.ripple_pp", "C1.ripple_current", "T1.rms_current", "R1.dissipation"})
        EXPECT_NO_THROW(CheckFigureName(Blocks, Good)) << Good;
    for (const char* Bad : {"V(C9).mean", "V(C1).power", "V(C1).va", "V(C1).avg", "C1.ifrm_percent",
                            "D1.nothing", "X9.mean_current", "mean"})
        EXPECT_THROW(CheckFigureName(Blocks, Bad), TToleranceError) << Bad;
}

TEST_F(ToleranceTest, CornersOfTwoTolerancesAreTheFourRunsMadeByHand) {
    BuildDesign(Blocks);
    const TToleranceStudy Study = CornerStudy(
        ResolveTolerances(Blocks, {ParseTolerance("mains=10%"), ParseTolerance("C1=-20%:+30%")}));
    ASSERT_EQ(Study.RunCount(), 4u);
    TSweepRunner Runner;
    // Three jobs for four runs, so runs overlap and one has to wait. The results must still come
    // back in the order of the study.
    Runner.Jobs = 3;
    const std::vector<TToleranceRun> Runs =
        RunToleranceStudy(Runner, Blocks, Options(), Study, {ParseLimit("V(C1).mean > 0")});
    ASSERT_EQ(Runs.size(), 4u);
    // The nominals are read after the study has run, so the comparison relies on the study leaving
    // Blocks as it was.
    const double T1 = Blocks.FindElement("T1")->Value1.Get();
    const double C1 = Blocks.FindElement("C1")->Value1.Get();
    // The mains slowest, the low end first.
    const double Shares[4][2] = {{-0.1, -0.2}, {-0.1, 0.3}, {0.1, -0.2}, {0.1, 0.3}};
    for (size_t R = 0; R < 4; ++R) {
        SCOPED_TRACE(R);
        EXPECT_EQ(Runs[R].Shares, (std::vector<double>{Shares[R][0], Shares[R][1]}));
        EXPECT_TRUE(Runs[R].HasFigures);
        EXPECT_TRUE(Runs[R].Pass());
        // The value typed in is the nominal times one plus the share: -0.2 on C1 gives 0.8 of it.
        // The study has to use arithmetic that rounds the same way, because the rows are compared
        // bit for bit.
        ExpectSameRows(Runs[R].Rows, HandRun({{"T1", 1, T1 * (1 + Shares[R][0])},
                                              {"C1", 1, C1 * (1 + Shares[R][1])}}));
    }
    // A variable whose ends meet takes one value, not two.
    EXPECT_EQ(CornerStudy(
                  ResolveTolerances(Blocks, {ParseTolerance("mains=10%"), ParseTolerance("C1=0%")}))
                  .RunCount(),
              2u);
}

TEST_F(ToleranceTest, TooManyCornersAreRefusedWithTheCount) {
    std::vector<TToleranceVariable> V;
    // Thirteen variables with two ends each make 2^13 = 8192 corners, which is refused. Twelve
    // make 4096, which is still accepted. Empty targets are enough, as the corners are only
    // counted.
    for (int I = 0; I < 13; ++I)
        V.push_back({"X" + std::to_string(I), -0.1, 0.1, {}});
    try {
        CornerStudy(V);
        FAIL() << "13 tolerances ran";
    } catch (const TToleranceError& E) {
        // The message has to state the number of runs asked for, so that the user sees how far
        // over the limit the study is.
        EXPECT_NE(std::string(E.what()).find("8192"), std::string::npos) << E.what();
    }
    V.pop_back();
    EXPECT_EQ(CornerStudy(V).RunCount(), 4096u);
}

TEST_F(ToleranceTest, MonteCarloWithASeedRepeatsBitForBitOnAnyJobs) {
    BuildDesign(Blocks);
    const auto Variables = ResolveTolerances(
        Blocks, {ParseTolerance("mains"), ParseTolerance("C"), ParseTolerance("R")});
    for (const TDrawing Drawing : {TDrawing::Uniform, TDrawing::Normal}) {
        SCOPED_TRACE(Drawing == TDrawing::Uniform ? "uniform" : "normal");
        // A and B share a seed and must match in each share; the neighbouring seed must give other
        // numbers.
        const TToleranceStudy A = MonteCarloStudy(Variables, 6, 12345, Drawing);
        const TToleranceStudy B = MonteCarloStudy(Variables, 6, 12345, Drawing);
        const TToleranceStudy Other = MonteCarloStudy(Variables, 6, 12346, Drawing);
        EXPECT_EQ(A.Shares, B.Shares);
        EXPECT_NE(A.Shares, Other.Shares);
        // The draws are the seed's numbers in order, run by run, each inside its range.
        TSeededDraw Draw(12345);
        for (const std::vector<double>& Run : A.Shares)
            for (size_t I = 0; I < Run.size(); ++I) {
                const TToleranceVariable& V = Variables[I];
                // The normal draw is centred on the range with a sixth of its width as the
                // deviation, so the ends lie three deviations out and anything beyond is clamped
                // to them. For -0.2 to 0.2 the deviation is about 0.067.
                const double X =
                    Drawing == TDrawing::Uniform
                        ? V.Low + (V.High - V.Low) * Draw.Uniform()
                        : std::clamp((V.Low + V.High) / 2 + Draw.Normal() * (V.High - V.Low) / 6,
                                     V.Low, V.High);
                EXPECT_TRUE(SameBits(Run[I], X));
                EXPECT_GE(Run[I], V.Low);
                EXPECT_LE(Run[I], V.High);
            }
        if (Drawing == TDrawing::Normal) continue;
        const std::vector<TLimit> Limits = {ParseLimit("V(C1).mean > 0")};
        // The same shares run on one job and on four must give the same bits, so no result may
        // depend on which run finishes first.
        TSweepRunner One, Many;
        One.Jobs = 1;
        Many.Jobs = 4;
        const auto RunsOne = RunToleranceStudy(One, Blocks, Options(), A, Limits);
        const auto RunsMany = RunToleranceStudy(Many, Blocks, Options(), B, Limits);
        ASSERT_EQ(RunsOne.size(), 6u);
        ASSERT_EQ(RunsMany.size(), 6u);
        for (size_t R = 0; R < 6; ++R) {
            SCOPED_TRACE(R);
            ExpectSameRows(RunsMany[R].Rows, RunsOne[R].Rows);
            ASSERT_TRUE(RunsOne[R].Figures[0] && RunsMany[R].Figures[0]);
            EXPECT_TRUE(SameBits(*RunsOne[R].Figures[0], *RunsMany[R].Figures[0]));
        }
        // Each run is the design with its drawn values typed in.
        std::vector<TSet> Sets;
        // Rebuilds the third run by hand. One variable can have several targets, and they all take
        // the same drawn share.
        for (size_t I = 0; I < Variables.size(); ++I)
            for (const TValueTarget& T : Variables[I].Targets)
                Sets.push_back({T.Element, T.Slot, TargetValue(T, A.Shares[2][I])});
        ExpectSameRows(RunsOne[2].Rows, HandRun(Sets));
    }
}

TEST_F(ToleranceTest, ALimitJustBelowAndJustAboveAKnownFigureFlips) {
    BuildDesign(Blocks);
    TDesignSummary Summary;
    const std::vector<TResultRow> Rows = HandRun({}, &Summary);
    const TFigureSource Source{&Rows, &Summary};
    // With no variables there is still one corner, the design at its nominal values, so its
    // figures must equal those of the hand run above.
    const TToleranceStudy Study = CornerStudy({});
    ASSERT_EQ(Study.RunCount(), 1u);
    for (const char* Figure : {"V(C1).mean", "load.ripple_pp", "D1.ifrm_percent"}) {
        SCOPED_TRACE(Figure);
        const auto Known = FigureValue(Source, Figure);
        ASSERT_TRUE(Known);
        // The bounds lie one part in 1e9 either side of the figure. Below is the smaller of the
        // two only because these figures are positive.
        const double Below = *Known * (1 - 1e-9), Above = *Known * (1 + 1e-9);
        auto Text = [](double V) {
            char Buf[40];
            // Seventeen significant digits bring a double back exactly when the text is parsed.
            // Fewer could round a bound onto or past the figure.
            std::snprintf(Buf, sizeof Buf, "%.17g", V);
            return std::string(Buf);
        };
        const std::vector<TLimit> Limits = {
            ParseLimit(std::string(Figure) + " < " + Text(Above)),
            ParseLimit(std::string(Figure) + " < " + Text(Below)),
            ParseLimit(std::string(Figure) + " > " + Text(Below)),
            ParseLimit(std::string(Figure) + " > " + Text(Above)),
            ParseLimit(std::string(Figure) + " in " + Text(Below) + ".." + Text(Above)),
            ParseLimit(std::string(Figure) + " in " + Text(Above) + ".." + Text(Above * 2))};
        TSweepRunner Runner;
        const auto Runs = RunToleranceStudy(Runner, Blocks, Options(), Study, Limits);
        ASSERT_EQ(Runs.size(), 1u);
        // Passes and failures alternate: each comparison holds with the bound on one side of the
        // figure and breaks with it on the other. The last range starts just above the figure, so
        // it fails as well.
        EXPECT_EQ(Runs[0].Passed, (std::vector<bool>{true, false, true, false, true, false}));
        EXPECT_EQ(Runs[0].Broken(Limits).size(), 3u);
        EXPECT_FALSE(Runs[0].Pass());
    }
}

TEST_F(ToleranceTest, GoalSeekOnC1ForARippleTargetAgreesWithAFineSweep) {
    BuildDesign(Blocks);
    // These options differ from Options(), so the check by hand further down builds its own chain
    // instead of calling HandRun.
    TRunOptions O = Options();
    O.RunLengthMs = 100;
    O.ReportDelay = 0.5;
    TSeekRequest R;
    R.Name = "C1";
    R.Figure = "V(C1).ripple_pp";
    R.Target = 1;
    R.From = 0.47e-3;
    R.To = 4.7e-3;
    TSweepRunner Runner;
    const TSeekResult Out = SeekValue(Runner, Blocks, O, R);
    ASSERT_TRUE(Out.Found) << Out.Message;
    EXPECT_LE(std::fabs(Out.Figure - 1), 0.005);
    // The count of runs covers more than the coarse sweep, since closing in on the target and
    // trying the preferred values take runs too.
    EXPECT_GT(Out.Runs, static_cast<int>(Out.Sweep.size()));
    // A run with the value found typed in gives the figure reported.
    {
        TBlocks Hand;
        BuildDesign(Hand);
        Hand.FindElement("C1")->Value1.Set(Out.Value);
        Hand.Simulate(RunSettingsFor(O));
        const std::vector<TResultRow> Rows = ResultRows(Hand);
        const TDesignSummary S = DesignSummary(Hand, O.MainsFrequency);
        const auto F = FigureValue({&Rows, &S}, R.Figure);
        ASSERT_TRUE(F);
        EXPECT_TRUE(SameBits(*F, Out.Figure));
    }
    // A fine sweep puts the crossing of the target between two of its neighbours of the value.
    TSweep Fine;
    // Forty steps over the one decade from 0.47m to 4.7m make each value about 1.06 times the one
    // before.
    Fine.Axes.push_back(ParseSweepAxis("C1=0.47m:4.7m:40/dec", Blocks));
    const std::vector<TSweepRun> Runs = Runner.Run(Blocks, O, Fine);
    // The size of the list stands for "no crossing found", which the assertion after the loop
    // catches before Cross is used as an index.
    size_t Cross = Runs.size();
    for (size_t I = 1; I < Runs.size(); ++I) {
        // Subtracting the target of 1 turns the crossing into a change of sign between neighbours.
        // Starting at 1 keeps Cross - 1 a valid index.
        const double A = SweepRow(Runs[I - 1], TResultKey{"C1", false})->Diff - 1,
                     B = SweepRow(Runs[I], TResultKey{"C1", false})->Diff - 1;
        if ((A > 0) != (B > 0)) {
            Cross = I;
            break;
        }
    }
    ASSERT_LT(Cross, Runs.size());
    const double Lo = Fine.Axes[0].Values[Cross - 1], Hi = Fine.Axes[0].Values[Cross];
    // Within half a percent of the figure the value may sit a step or so either side.
    const double Step = Hi / Lo;
    EXPECT_GE(Out.Value, Lo / Step) << Lo << " .. " << Hi;
    EXPECT_LE(Out.Value, Hi * Step) << Lo << " .. " << Hi;
    // The preferred values either side, each with its figure.
    ASSERT_EQ(Out.Preferred.size(), 4u);
    for (const TPreferredValue& P : Out.Preferred) {
        EXPECT_TRUE(P.Figure) << P.Value;
        // A preferred value equal to the value found counts as below.
        EXPECT_EQ(P.Below, P.Value <= Out.Value) << P.Value;
    }
}

TEST_F(ToleranceTest, GoalSeekOnTheMainsMovesEveryTransformerVoltageByOneShare) {
    BuildDesign(Blocks);
    const std::vector<TResultRow> Nominal = HandRun({});
    // Stays zero if the row is missing, and the assertion after the loop stops the test then,
    // before a target is made from it.
    double Mean = 0;
    for (const TResultRow& R : Nominal)
        if (R.Caption == "V(C1)") Mean = R.Mean;
    ASSERT_GT(Mean, 0);
    TSeekRequest R;
    R.Name = "mains";
    R.Figure = "V(C1).mean";
    R.Target = Mean * 1.05;
    // For the mains the range and the answer are shares, not volts: -0.2 to 0.2 means 20 % down to
    // 20 % up.
    R.From = -0.2;
    R.To = 0.2;
    TSweepRunner Runner;
    const TSeekResult Out = SeekValue(Runner, Blocks, Options(), R);
    ASSERT_TRUE(Out.Found) << Out.Message;
    // Within is relative to the target, so it is multiplied by the target to compare with a
    // difference in volts.
    EXPECT_LE(std::fabs(Out.Figure - R.Target), R.Target * R.Within);
    // More voltage needs more mains, and the diode drop makes it a little more than 5 %.
    EXPECT_GT(Out.Value, 0.04);
    EXPECT_LT(Out.Value, 0.1);
    EXPECT_TRUE(Out.Preferred.empty()) << "the mains has no preferred values";
    // The share found, set on the transformer by hand, gives the figure reported.
    const double T1 = Blocks.FindElement("T1")->Value1.Get();
    for (const TResultRow& Row : HandRun({{"T1", 1, T1 * (1 + Out.Value)}}))
        if (Row.Caption == "V(C1)") {
            EXPECT_TRUE(SameBits(Row.Mean, Out.Figure));
        }
}

TEST_F(ToleranceTest, GoalSeekRefusesAnAnswerWhereTheFigureTurns) {
    BuildDesign(Blocks);
    TRunOptions O = Options();
    O.RunLengthMs = 60;
    // Over a short run a large C1 has not charged: the ripple falls with C1, then rises again.
    TSeekRequest R;
    R.Name = "C1";
    R.Figure = "V(C1).ripple_pp";
    R.Target = 2;
    R.From = 100e-6;
    R.To = 1;
    TSweepRunner Runner;
    const TSeekResult Out = SeekValue(Runner, Blocks, O, R);
    // Looks for a change of sign between successive differences, so it needs three points and
    // starts at the third. This makes sure that the design really shows the turn the refusal is
    // about.
    bool Turns = false;
    for (size_t I = 2; I < Out.Sweep.size(); ++I) {
        const double A = *Out.Sweep[I - 1].Figure - *Out.Sweep[I - 2].Figure;
        const double B = *Out.Sweep[I].Figure - *Out.Sweep[I - 1].Figure;
        Turns = Turns || (A < 0 && B > 0) || (A > 0 && B < 0);
    }
    ASSERT_TRUE(Turns) << "the sweep does not turn; the case shows nothing";
    EXPECT_FALSE(Out.Found);
    EXPECT_EQ(Out.Problem, "not monotonic");
    // The coarse sweep is handed back whole even though no value was found.
    EXPECT_EQ(Out.Sweep.size(), static_cast<size_t>(R.CoarsePoints));
    // A target the range never reaches is said to be out of range.
    R.From = 1e-3;
    R.To = 2e-3;
    R.Target = 1e6;
    O.ReportDelay = 0.2;
    const TSeekResult Far = SeekValue(Runner, Blocks, O, R);
    EXPECT_FALSE(Far.Found);
    EXPECT_EQ(Far.Problem, "out of range");
}

} // namespace

// The fields of sweeps, tolerance limits and goal seeks read the prefixes SPICE users write:
// "u" and the micro sign for micro, "meg" in any case for mega; "M" stays mega as in the
// property dialogs, and "m" milli.
TEST(ValuePrefixes, SpiceSpellingsReadAsTheDialogsLetters) {
    // The two-byte escapes are UTF-8 for the micro sign and for the Greek letter mu, which look
    // alike and must read the same.
    const struct {
        const char* Text;
        const char* Same; // the dialogs' letter spelling of the same value
    } Cases[] = {
        {"4.7u", "4.7u"},   {"4.7\xc2\xb5", "4.7u"}, {"4.7\xce\xbc", "4.7u"},
        {"2.2meg", "2.2M"}, {"2.2MEG", "2.2M"},      {"2.2Meg", "2.2M"},
        {" 1meg ", "1M"},   {"2.2M", "2.2M"},        {"470\xc2\xb5", "470u"},
        {"3m", "3m"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        // The plain spelling sets the expected value, and the four readers (single value, sweep
        // list, limit and seek target) must each agree with it exactly.
        const double Expected = ParsePrefixedValue(C.Same);
        EXPECT_EQ(ParsePrefixedValue(C.Text), Expected);
        const std::vector<double> Swept = ParseSweepNumbers(C.Text);
        ASSERT_EQ(Swept.size(), 1u);
        EXPECT_EQ(Swept[0], Expected);
        EXPECT_EQ(ParseLimit(std::string("V(C1).mean < ") + C.Text).A, Expected);
        TSeekRequest Seek;
        ParseSeekTarget(Seek, std::string("V(C1).mean=") + C.Text);
        EXPECT_EQ(Seek.Target, Expected);
    }
    // Mega and milli stay apart however "M" and "m" are spelled.
    EXPECT_EQ(ParsePrefixedValue("1M"), 1e6);
    EXPECT_EQ(ParsePrefixedValue("1m"), 1e-3);
    // Refused are a prefix without a number, "meg" cut short or run on, and half of a UTF-8 pair.
    // A lone second byte is the micro sign in Latin-1, but it isn't accepted as one.
    for (const char* Bad : {"meg", "\xc2\xb5", "1me", "1megg", "1\xc2", "1\xb5"}) {
        SCOPED_TRACE(Bad);
        EXPECT_THROW(ParsePrefixedValue(Bad), std::runtime_error);
    }
}
