// Sweeps: the value texts they read, the targets they accept, and runs that give exactly what a
// run with the value set by hand gives, whatever the number of threads.
#include "Chains.h"
#include "uDesignFile.h"
#include "uFormat.h"
#include "uRunResults.h"
#include "uSweep.h"
#include "uValueText.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// The table covers the three spellings. Blanks, commas or both separate a list; two colons make a
// range; a third part ending in /dec, in either case, makes it logarithmic. A linear range stops
// at the last step that does not pass its end: 250:340:25 ends at 325. A logarithmic one
// multiplies by 10^(1/N), so 10:100:3/dec passes 21.54 and 46.42.
TEST(SweepValues, ListsAndRangesReadLikeThePropertyDialogs) {
    struct TCase {
        const char* Text;
        TSweepSpacing Spacing;
        std::vector<double> Values;
    };
    const TCase Cases[] = {
        {"47u 100u 220u", TSweepSpacing::List, {47e-6, 100e-6, 220e-6}},
        {"47u,100u, 220u", TSweepSpacing::List, {47e-6, 100e-6, 220e-6}},
        {"  2.2M  ", TSweepSpacing::List, {2.2e6}},
        {"10 1k 1m 1n 1p 1f", TSweepSpacing::List, {10, 1e3, 1e-3, 1e-9, 1e-12, 1e-15}},
        {"10k 4.7u 1E3 1e-3k", TSweepSpacing::List, {1e4, 4.7e-6, 1e3, 1}},
        {"250:350:25", TSweepSpacing::Linear, {250, 275, 300, 325, 350}},
        {"250:340:25", TSweepSpacing::Linear, {250, 275, 300, 325}},
        // The end counts although 0.1 + 2 x 0.1 lies a rounding above 0.3.
        {"0.1:0.3:0.1", TSweepSpacing::Linear, {0.1, 0.2, 0.30000000000000004}},
        {"5:5:1", TSweepSpacing::Linear, {5}},
        {"1u:1m:1/dec", TSweepSpacing::Log, {1e-6, 1e-5, 1e-4, 1e-3}},
        {"10 : 100 : 3/DEC", TSweepSpacing::Log, {10, 21.544346900318839, 46.415888336127786, 100}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Text);
        TSweepSpacing Spacing{};
        const std::vector<double> Values = ParseSweepNumbers(C.Text, &Spacing);
        EXPECT_EQ(Spacing, C.Spacing);
        // A difference in length ends the test here, before the loop indexes both lists.
        ASSERT_EQ(Values.size(), C.Values.size());
        // EXPECT_DOUBLE_EQ allows a few units in the last place, since the points of a range are
        // computed and the expected values are typed in.
        for (size_t I = 0; I < Values.size(); ++I)
            EXPECT_DOUBLE_EQ(Values[I], C.Values[I]);
    }
    // Each step is shown as the dialogs show a value.
    const std::pair<double, const char*> Shown[] = {{4.7e-5, "47u"},  {0.5, "500m"}, {1000, "1k"},
                                                    {250, "250"},     {0, "0"},      {1e9, "1000M"},
                                                    {2.2e-12, "2.2p"}};
    // M is the largest prefix shown, so 1e9 reads 1000M.
    for (const auto& [Value, Text] : Shown)
        EXPECT_EQ(FormatPrefixedValue(Value), Text) << Value;
    // A value below 1f has no prefix to carry it and is refused here. FormatSweepFigure, tested
    // further down, has to write such values all the same.
    EXPECT_THROW(FormatPrefixedValue(1e-16), std::runtime_error);
    // A run is named with four digits of a logarithmic point, every digit of a typed value.
    TSweepAxis Log;
    // 470u to 4.7m is exactly one decade, so three points per decade give four values with both
    // ends included. The second is 470u x 10^(1/3) = 1.01258m, shown as 1.013m.
    Log.Values = ParseSweepNumbers("470u:4.7m:3/dec", &Log.Spacing);
    ASSERT_EQ(Log.Values.size(), 4u);
    EXPECT_EQ(Log.Text(0), "470u");
    EXPECT_EQ(Log.Text(1), "1.013m");
    EXPECT_EQ(Log.Text(2), "2.182m");
    EXPECT_EQ(Log.Text(3), "4.7m");
    TSweepAxis Typed;
    Typed.Values = ParseSweepNumbers("1.0125843m 0.30000000000000004", &Typed.Spacing);
    // Nearly the same number as the second logarithmic point, but it was typed, so no digit is
    // cut.
    EXPECT_EQ(Typed.Text(0), "1.0125843m");
    // A prefixed number is the very double the dialogs compute for it.
    EXPECT_EQ(ParseSweepNumbers("47u")[0], ScaleByPrefix(47, PrefixIndex('u')));
    EXPECT_EQ(ParseSweepNumbers("4.7m")[0], ParsePrefixedValue("4.7m"));
}

TEST(SweepValues, BadTextsAreRefusedWithTheReason) {
    struct TCase {
        const char* Text;
        const char* Message;
    };
    // Letter case matters in a prefix: 10K is refused where 10k is taken. The cap of 1000 values
    // also holds for logarithmic ranges: 1f to 1M is 21 decades, which at 100 points each makes
    // 2101 values.
    const TCase Cases[] = {
        {"", "No values given"},
        {"   ", "No values given"},
        {"47u,,100u", "An empty value in the list \"47u,,100u\""},
        {"47u,", "An empty value in the list \"47u,\""},
        {"47x", "\"47x\" is an invalid float"},
        {"10K", "\"10K\" is an invalid float"},
        {"1:2", "A range is FROM:TO:STEP or FROM:TO:N/dec, not \"1:2\""},
        {"1:2:3:4", "A range is FROM:TO:STEP or FROM:TO:N/dec, not \"1:2:3:4\""},
        {"1:2:0", "The step of a range must be above 0"},
        {"1:2:-1", "The step of a range must be above 0"},
        {"2:1:1", "A range needs FROM <= TO"},
        {"a:2:1", "\"a\" is an invalid float"},
        {"1:1000000:1", "More than 1000 values"},
        {"0:1m:3/dec", "A logarithmic range needs 0 < FROM < TO"},
        {"1m:1u:3/dec", "A logarithmic range needs 0 < FROM < TO"},
        {"1:10:2.5/dec", "Points per decade must be a whole number from 1 to 100"},
        {"1:10:0/dec", "Points per decade must be a whole number from 1 to 100"},
        {"1:10:3/oct", "A logarithmic range ends in N/dec, not \"3/oct\""},
        {"1f:1M:100/dec", "More than 1000 values"},
        // The whole text is named, also where its last letter is a prefix.
        {"nan", "\"nan\" is an invalid float"},
        {"inf", "\"inf\" is an invalid float"},
        {"47u -inf", "\"-inf\" is an invalid float"},
        {"1m:infk:1m", "\"infk\" is an invalid float"},
        {"xk", "\"xk\" is an invalid float"},
        // Numbers the prefix scaling takes past the largest double.
        {"1e308", "\"1e308\" is an invalid float"},
        {"0:0:1e308", "\"1e308\" is an invalid float"},
        {"47u, 1e305k", "\"1e305k\" is an invalid float"},
        {"4.7xu", "\"4.7xu\" is an invalid float"},
        {"k", "\"k\" is an invalid float"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Text);
        // ADD_FAILURE notes the failure and carries on, so one accepted text does not hide the
        // cases after it. An exception of another type is not caught here and fails the whole
        // test.
        try {
            ParseSweepNumbers(C.Text);
            ADD_FAILURE() << "accepted";
        } catch (const TSweepError& E) {
            EXPECT_STREQ(E.what(), C.Message);
        }
    }
}

// The base set-up runs first and two more solid state rectifiers are added to the library, so that
// a sweep of D1 has parts to swap in. They differ in their ratings but share the type SS.
class SweepTest : public TChainTest {
protected:
    void SetUp() override {
        TChainTest::SetUp();
        AddRectifier("1N5408", "SS", 20, 30, 0.02, 1000, 200, 30);
        AddRectifier("1N5404", "SS", 20, 25, 0.03, 400, 200, 30);
    }
    // The source, C1, an RC section (R1, C2) and a constant-current sink.
    void BuildDesign(TBlocks& Chain) {
        // Each letter makes one block, in chain order. S brings T1 and D1, R brings R1 and C2. A
        // block keeps a plain pointer to its chain, so Chain must stay at its address for as long
        // as it holds the blocks.
        for (char L : std::string("SCRI")) {
            auto B = MakeBlock(L);
            B->Parent = &Chain;
            Chain.Add(std::move(B));
        }
    }
    // A run of 40 ms is two periods of the 50 Hz mains, which keeps the many runs of these tests
    // short. Tests that need a run to be caught under way raise RunLengthMs on their own copy.
    static TRunOptions Options() {
        TRunOptions O;
        O.Accuracy = 0;
        O.RunLengthMs = 40;
        O.MainsFrequency = 50;
        return O;
    }
};

TEST_F(SweepTest, TargetsCarryTheDialogsRangesAndMessages) {
    BuildDesign(Blocks);
    struct TGood {
        const char* Text;
        TSweepKind Kind;
        const char* Element;
        int Slot;
        size_t Count;
    };
    // Slot is the number of the element value that is set, from 1 to 4: the bare name stands for
    // slot 1, and the ESR of a capacitor is slot 4. Names after the dot are read in either case.
    // C1=1n,1 touches both ends of the allowed range, 0.001uF and 1,000,000uF. R1=10:1k:2/dec
    // spans two decades, so it has 2 x 2 + 1 = 5 values.
    const TGood Good[] = {
        {"C1=47u,100u", TSweepKind::ElementValue, "C1", 1, 2},
        {"C1.ESR=0.1 0.3", TSweepKind::ElementValue, "C1", 4, 2},
        {"C2.esr=1m", TSweepKind::ElementValue, "C2", 4, 1},
        {"T1=250:350:25", TSweepKind::ElementValue, "T1", 1, 5},
        {"T1.V=12", TSweepKind::ElementValue, "T1", 1, 1},
        {"T1.R=1:3:1", TSweepKind::ElementValue, "T1", 4, 3},
        {"R1=10:1k:2/dec", TSweepKind::ElementValue, "R1", 1, 5},
        {"I1=0.1,1k", TSweepKind::ElementValue, "I1", 1, 2},
        {"I1.I2=50m", TSweepKind::ElementValue, "I1", 2, 1},
        {"I1.T=0:1:0.5", TSweepKind::ElementValue, "I1", 3, 3},
        {"C1=1n,1", TSweepKind::ElementValue, "C1", 1, 2},
        {"D1=1N4007,1N5408 1N5404", TSweepKind::Rectifier, "D1", 1, 3},
        {"mains=50,60,400", TSweepKind::MainsFrequency, "", 1, 3},
    };
    for (const TGood& G : Good) {
        SCOPED_TRACE(G.Text);
        const TSweepAxis A = ParseSweepAxis(G.Text, Blocks);
        EXPECT_EQ(A.Kind, G.Kind);
        EXPECT_EQ(A.Element, G.Element);
        EXPECT_EQ(A.Slot, G.Slot);
        EXPECT_EQ(A.Count(), G.Count);
    }
    struct TBad {
        const char* Text;
        const char* Message;
    };
    // One bad value refuses the whole list: in C1=100u,900p the first value is fine and the
    // message names the second. The value is quoted without its prefix, 900p as 9E-10 and 200k as
    // 200000.
    const TBad Bad[] = {
        {"C1=2", "C1 = 2: Capacitor value must be in the range 0.001uF to 1,000,000uF"},
        {"C1=100u,900p", "C1 = 9E-10: Capacitor value must be in the range 0.001uF to 1,000,000uF"},
        {"C1.ESR=0", "C1.ESR = 0: Resistor value must be in the range 0.001 to 1E9 ohms"},
        {"T1=1", "T1 = 1: Transformer voltage must be in the range 2V to 50kV"},
        {"T1.R=200k",
         "T1.R = 200000: Source resistance value must be in the range 0.001 to 100k ohms"},
        {"I1=0", "I1 = 0: Current value must greater than 0.0 and less than 1000.0 amps"},
        {"I1.T=1001", "I1.T = 1001: Time value must be in the range 0.0 to 1000.0 seconds"},
        {"R1=2G", "\"2G\" is an invalid float"},
        {"D1=NOPE", "The rectifier \"NOPE\" is not in the rectifier library"},
        {"X9=1", "The design has no element X9"},
        {"C1.DCR=1", "C1.DCR is not a value of C1"},
        {"D1.R=1", "D1.R is not a value of D1"},
        {"mains=55", "The mains frequency is 50, 60 or 400 Hz, not 55"},
        {"C1", "A sweep is NAME=VALUES, not \"C1\""},
        {"=1", "No value to sweep given"},
    };
    for (const TBad& B : Bad) {
        SCOPED_TRACE(B.Text);
        try {
            ParseSweepAxis(B.Text, Blocks);
            ADD_FAILURE() << "accepted";
        } catch (const TSweepError& E) {
            // The expected text may be a part of the message, which leaves room for more around
            // it.
            EXPECT_EQ(std::string(E.what()).find(B.Message) != std::string::npos, true) << E.what();
        }
    }
    // The list follows the chain and ends with the mains. The main value of an element appears
    // under the bare name alone; longer names such as C1.C and T1.V are accepted by the parser but
    // not listed.
    EXPECT_EQ(SweepTargets(Blocks),
              (std::vector<std::string>{"T1", "T1.R", "D1", "C1", "C1.ESR", "R1", "C2", "C2.ESR",
                                        "I1", "I1.I2", "I1.T", "mains"}));
}

TEST_F(SweepTest, SecondNamingsWrongRectifiersAndHugeGridsAreRefused) {
    BuildDesign(Blocks);
    // A second design with a vacuum tube source, so that the check of the rectifier type can be
    // tried in both directions.
    TBlocks Valve;
    for (char L : std::string("VCZ")) {
        auto B = MakeBlock(L);
        B->Parent = &Valve;
        Valve.Add(std::move(B));
    }
    struct TCase {
        const TBlocks* Design;
        std::vector<const char*> Texts;
        const char* Message;
    };
    // Two sweeps clash when they reach the same value, however it is spelled: C1 and C1.C do, C1
    // and C1.ESR do not. The size of a grid is the product of its axes: 1m to 1000m gives 1000
    // values and 2 to 100 gives 99, so the first grid has 99000 runs. The last case has 101 x 100
    // = 10100.
    const TCase Cases[] = {
        {&Blocks,
         {"mains=50", "MAINS=60"},
         "\"mains\" and \"MAINS\" name the same value; the two sweeps must name different values"},
        {&Blocks, {"C1=1m", "C1.C=2m"}, "\"C1\" and \"C1.C\" name the same value"},
        {&Blocks, {"T1=10", "T1.V=12"}, "\"T1\" and \"T1.V\" name the same value"},
        {&Blocks, {"C1.esr=1", "C1.ESR=2"}, "\"C1.esr\" and \"C1.ESR\" name the same value"},
        {&Blocks, {"D1=1N4007", "D1=1N5408"}, "\"D1\" and \"D1\" name the same value"},
        {&Blocks,
         {"D1=1N4007,5AR4"},
         "The rectifier \"5AR4\" is a vacuum tube rectifier and D1 is in a solid state source"},
        {&Valve,
         {"D1=5AR4 1N4007"},
         "The rectifier \"1N4007\" is a solid state rectifier and D1 is in a vacuum tube source"},
        {&Blocks,
         {"C1=1m:1000m:1m", "T1=2:100:1"},
         "A sweep takes at most 10000 runs; this one would take 99000"},
        {&Blocks, {"C1=1m:101m:1m", "T1=2:101:1"}, "at most 10000 runs; this one would take 10100"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Texts.back());
        TSweep Sweep;
        try {
            // The refusal may come from parsing, as with 5AR4 in a solid state source, or from
            // adding the axis. In each case it is the last text that is refused, so the axes
            // before it must still be in the sweep, one fewer than the texts.
            for (const char* Text : C.Texts)
                AddSweepAxis(Sweep, ParseSweepAxis(Text, *C.Design));
            ADD_FAILURE() << "accepted";
        } catch (const TSweepError& E) {
            EXPECT_NE(std::string(E.what()).find(C.Message), std::string::npos) << E.what();
        }
        // What was refused is not added.
        EXPECT_EQ(Sweep.Axes.size(), C.Texts.size() - 1);
    }
    // Different values of one element, and a grid of exactly the cap, are one sweep.
    TSweep Two;
    AddSweepAxis(Two, ParseSweepAxis("C1=1m", Blocks));
    AddSweepAxis(Two, ParseSweepAxis("C1.ESR=1", Blocks));
    EXPECT_EQ(Two.Axes.size(), 2u);
    // 100 capacitor values times 100 voltages make exactly 10000 runs: the cap itself is allowed.
    TSweep Cap;
    AddSweepAxis(Cap, ParseSweepAxis("C1=1m:100m:1m", Blocks));
    AddSweepAxis(Cap, ParseSweepAxis("T1=2:101:1", Blocks));
    EXPECT_EQ(Cap.RunCount(), MaxSweepRuns);
    // The tube refused in the first design is accepted for D1 here, so the check compares the
    // rectifier with its source and does not ban a type outright.
    EXPECT_EQ(ParseSweepAxis("D1=5AR4", Valve).Names, std::vector<std::string>{"5AR4"});
}

TEST_F(SweepTest, TheRunnerRefusesAGridBeyondTheCapBeforeAnyRun) {
    BuildDesign(Blocks);
    // Put together by hand, past the checks of AddSweepAxis.
    TSweep Sweep;
    Sweep.Axes.push_back(ParseSweepAxis("C1=1m:101m:1m", Blocks));
    Sweep.Axes.push_back(ParseSweepAxis("T1=2:101:1", Blocks));
    ASSERT_EQ(Sweep.RunCount(), 10100u);
    TSweepRunner Runner;
    bool Delivered = false;
    try {
        // The flag shows that the refusal comes before a single record is handed on, not after
        // part of the grid has run.
        Runner.Stream(Blocks, Options(), Sweep, [&](size_t, TSweepRun&) { Delivered = true; });
        ADD_FAILURE() << "accepted";
    } catch (const TSweepError& E) {
        EXPECT_STREQ(E.what(), "A sweep takes at most 10000 runs; this one would take 10100");
    }
    EXPECT_FALSE(Delivered);
    // Run has to refuse the same grid as Stream does.
    EXPECT_THROW(Runner.Run(Blocks, Options(), Sweep), TSweepError);
}

TEST_F(SweepTest, RunsAreHandedOnInRunOrderAsSoonAsTheyFinish) {
    BuildDesign(Blocks);
    TSweep Sweep;
    AddSweepAxis(Sweep, ParseSweepAxis("C1=1m:8m:1m", Blocks));
    // Runs long enough that the last of eight cannot be done while the first is handed on,
    // even on a loaded machine.
    TRunOptions Long = Options();
    Long.RunLengthMs = 400;
    // One worker and three: with three, a later run can finish before an earlier one and must then
    // wait its turn.
    for (const unsigned Jobs : {1u, 3u}) {
        SCOPED_TRACE(Jobs);
        TSweepRunner Runner;
        Runner.Jobs = Jobs;
        std::vector<size_t> Order;
        std::vector<TSweepRun> Runs;
        // The record comes as a reference that is not const, so the callback may move it out and
        // keep it. Order and Runs are filled without a lock, which relies on Stream making these
        // calls one at a time.
        Runner.Stream(Blocks, Long, Sweep, [&](size_t Index, TSweepRun& Run) {
            Order.push_back(Index);
            Runs.push_back(std::move(Run));
            // Stopping at the first record leaves later runs unstarted: the first one is handed
            // on while they are still to come, not once all have run.
            Runner.Cancel = true;
        });
        // Cancelling does not shorten the delivery. The runs that were stopped or not started are
        // handed on as well, in their places and with the value they stood for.
        ASSERT_EQ(Order.size(), 8u);
        for (size_t I = 0; I < Order.size(); ++I) {
            EXPECT_EQ(Order[I], I);
            EXPECT_EQ(Runs[I].Values[0], Sweep.Axes[0].Values[I]);
        }
        // Just the ends are checked for their state. With three workers the runs in between may
        // have finished or been stopped, depending on timing.
        EXPECT_TRUE(Runs.front().Completed);
        EXPECT_TRUE(Runs.back().Cancelled);
        EXPECT_FALSE(Runs.back().Completed);
    }
}

// Equality down to the sign of a zero and the payload of a NaN, so that no rounding difference
// between the two ways of running passes unnoticed.
bool SameBits(double A, double B) {
    return std::bit_cast<uint64_t>(A) == std::bit_cast<uint64_t>(B);
}

TEST_F(SweepTest, EveryRunIsBitIdenticalToARunWithTheValueSetByHand) {
    BuildDesign(Blocks);
    // The saved bytes serve as a fingerprint: each sweep must leave the design it was given as it
    // was.
    const std::string Before = SaveDesignBytes(Blocks);
    // Together these reach each kind of axis: element values in several slots, a rectifier and the
    // mains frequency, alone and in grids of two.
    const std::vector<std::vector<const char*>> Sweeps = {
        {"C1=1m 4.7m 10m"},
        {"T1=10:14:2"},
        {"D1=1N4007,1N5408"},
        {"R1=10:1k:1/dec"},
        {"C1.ESR=0.1,0.5", "mains=50,400"},
        {"I1=50m,0.2", "T1.R=0.5:1.5:0.5"},
    };
    for (const auto& Texts : Sweeps) {
        TSweep Sweep;
        std::string Name;
        for (const char* T : Texts) {
            Sweep.Axes.push_back(ParseSweepAxis(T, Blocks));
            Name += std::string(T) + " ";
        }
        SCOPED_TRACE(Name);
        // Both worker counts are held against the same run by hand, so they must agree with each
        // other too.
        for (unsigned Jobs : {1u, 3u}) {
            SCOPED_TRACE(Jobs);
            TSweepRunner Runner;
            Runner.Jobs = Jobs;
            // The overlay's trace: a voltage one time, a current the other.
            Runner.KeepTrace = Jobs == 1 ? TResultKey{"C1", false} : TResultKey{"D1", true};
            // In a TResultKey, false asks for the voltage and true for the current of the element.
            // The trace kept here is compared sample by sample at the end of the loop.
            const std::vector<TSweepRun> Runs = Runner.Run(Blocks, Options(), Sweep);
            ASSERT_EQ(Runs.size(), Sweep.RunCount());
            EXPECT_EQ(SaveDesignBytes(Blocks), Before) << "the design changed";
            for (size_t R = 0; R < Runs.size(); ++R) {
                // The same design, the values typed in as the dialogs write them.
                TBlocks Hand;
                // Each run by hand starts from a new chain, so nothing left over from an earlier
                // simulation can reach the figures it is compared with.
                BuildDesign(Hand);
                TRunOptions O = Options();
                // PointOf turns the run number into one index per axis, the first axis changing
                // slowest. In the last sweep, with two values of I1 and three of T1.R, run 4 is 1
                // x 3 + 1, so the point is {1, 1}: I1 at 0.2 and T1.R at 1.
                const std::vector<size_t> Point = Sweep.PointOf(R);
                for (size_t I = 0; I < Sweep.Axes.size(); ++I) {
                    const TSweepAxis& A = Sweep.Axes[I];
                    EXPECT_EQ(Runs[R].ValueTexts[I], A.Text(Point[I]));
                    // The mains frequency belongs to the run and not to an element, so it goes
                    // into the options, and there is no element to look up.
                    if (A.Kind == TSweepKind::MainsFrequency) {
                        O.MainsFrequency = A.Values[Point[I]];
                        continue;
                    }
                    TElement* E = Hand.FindElement(A.Element);
                    ASSERT_NE(E, nullptr);
                    if (A.Kind == TSweepKind::Rectifier) {
                        // The name and the library entry are set together, so that both belong to
                        // the same part.
                        E->RectName = A.Names[Point[I]];
                        E->RectEntry = XMLRectList.Find(E->RectName);
                        continue;
                    }
                    // Slot counts from 1 and the array from 0, so the ESR in slot 4 is Refs[3].
                    // The array holds copies of the references, and Set has to reach the element
                    // through them.
                    TValueRef Refs[] = {E->Value1, E->Value2, E->Value3, E->Value4};
                    Refs[A.Slot - 1].Set(A.Values[Point[I]]);
                }
                Hand.Simulate(RunSettingsFor(O));
                const std::vector<TResultRow> Expected = ResultRows(Hand);
                const TSweepRun& Got = Runs[R];
                EXPECT_TRUE(Got.Completed);
                EXPECT_FALSE(Got.Error);
                EXPECT_EQ(Got.Steps, Hand.TotalSteps);
                // The number of rows is asserted first because the loop indexes both lists with
                // the same K.
                ASSERT_EQ(Got.Rows.size(), Expected.size());
                for (size_t K = 0; K < Expected.size(); ++K) {
                    const TResultRow& X = Expected[K];
                    const TResultRow& Y = Got.Rows[K];
                    SCOPED_TRACE(X.Caption);
                    EXPECT_EQ(Y.Caption, X.Caption);
                    EXPECT_EQ(Y.Samples, X.Samples);
                    EXPECT_TRUE(SameBits(Y.Min, X.Min) && SameBits(Y.Max, X.Max) &&
                                SameBits(Y.Diff, X.Diff) && SameBits(Y.Mean, X.Mean) &&
                                SameBits(Y.RMS, X.RMS) && Y.HasPower == X.HasPower &&
                                SameBits(Y.Power, X.Power))
                        << "run " << R;
                }
                const TElement* Traced = Hand.FindElement(Jobs == 1 ? "C1" : "D1");
                ASSERT_NE(Traced, nullptr);
                // SampleCount, not the size of the vectors, says how many samples belong to the
                // run.
                const auto N = static_cast<size_t>(Traced->SampleCount);
                const std::vector<double>& Values = Jobs == 1 ? Traced->SampleV : Traced->SampleI;
                // Without this check two empty traces would count as equal and the comparison
                // would prove nothing.
                ASSERT_GT(N, 0u);
                ASSERT_EQ(Got.TraceTime.size(), N);
                ASSERT_EQ(Got.TraceValue.size(), N);
                for (size_t K = 0; K < N; ++K)
                    ASSERT_TRUE(SameBits(Got.TraceTime[K], Traced->SampleT[K]) &&
                                SameBits(Got.TraceValue[K], Values[K]))
                        << "run " << R << " sample " << K;
            }
        }
    }
}

TEST_F(SweepTest, RunsDifferWhereTheValueMatters) {
    // A sweep that ran the design unchanged would pass the exactness test; the ripple on C1
    // must fall as C1 grows.
    BuildDesign(Blocks);
    TSweep Sweep;
    Sweep.Axes.push_back(ParseSweepAxis("C1=470u,4.7m", Blocks));
    TRunOptions Settled = Options();
    Settled.ReportDelay = 0.5;
    TSweepRunner Runner;
    const auto Runs = Runner.Run(Blocks, Settled, Sweep);
    // A missing row gives NAN, and a comparison with NAN is false, so EXPECT_GT below fails
    // instead of passing by accident.
    auto Ripple = [](const TSweepRun& R) -> double {
        for (const TResultRow& Row : R.Rows)
            if (Row.Caption == "V(C1)") return Row.Diff;
        return NAN;
    };
    ASSERT_EQ(Runs.size(), 2u);
    // The second capacitor is ten times the first. Asking for a factor of just two leaves room for
    // the other parts of the circuit, while a sweep that ignored the value would give a factor of
    // 1.
    EXPECT_GT(Ripple(Runs[0]), 2 * Ripple(Runs[1]));
    // No trace was asked for, so none is kept.
    EXPECT_TRUE(Runs[0].TraceTime.empty() && Runs[0].TraceValue.empty());
}

TEST_F(SweepTest, GridRunsEveryCombinationFirstAxisSlowest) {
    BuildDesign(Blocks);
    TSweep Sweep;
    Sweep.Axes.push_back(ParseSweepAxis("C1=1m,2m", Blocks));
    Sweep.Axes.push_back(ParseSweepAxis("D1=1N4007,1N5408,1N5404", Blocks));
    ASSERT_EQ(Sweep.RunCount(), 6u);
    TRunOptions O = Options();
    O.RunLengthMs = 10;
    TSweepRunner Runner;
    Runner.Jobs = 2;
    // With KeepChains each record carries the chain that was simulated, so the test can look at
    // the values the run really had.
    Runner.KeepChains = true;
    const auto Runs = Runner.Run(Blocks, O, Sweep);
    // The run number is 3 x the index of C1 plus the index of D1: run 4 is the second capacitor
    // with the second rectifier, 2m and 1N5408.
    const char* Expected[6][2] = {{"1m", "1N4007"}, {"1m", "1N5408"}, {"1m", "1N5404"},
                                  {"2m", "1N4007"}, {"2m", "1N5408"}, {"2m", "1N5404"}};
    for (size_t R = 0; R < 6; ++R) {
        SCOPED_TRACE(R);
        EXPECT_EQ(Runs[R].ValueTexts, (std::vector<std::string>{Expected[R][0], Expected[R][1]}));
        EXPECT_EQ(Runs[R].Values[0], R < 3 ? 1e-3 : 2e-3);
        // A rectifier has no number, so its place in Values holds NaN and the name stands in
        // ValueTexts. The place is kept so that both lists line up with the axes.
        EXPECT_TRUE(std::isnan(Runs[R].Values[1]));
        ASSERT_NE(Runs[R].Chain, nullptr);
        EXPECT_EQ(Runs[R].Chain->FindElement("D1")->RectName, Expected[R][1]);
        EXPECT_EQ(Runs[R].Chain->FindElement("C1")->Value1.Get(), R < 3 ? 1e-3 : 2e-3);
        // Kept rows point into their own run's chain, whose traces they show.
        for (const TResultRow& Row : Runs[R].Rows)
            EXPECT_EQ(Row.Element, Runs[R].Chain->FindElement(Row.Key.Element));
    }
}

TEST_F(SweepTest, ProgressCoversTheWholeSweepAndCancelStopsIt) {
    BuildDesign(Blocks);
    TSweep Sweep;
    Sweep.Axes.push_back(ParseSweepAxis("T1=10:20:1", Blocks));
    {
        TSweepRunner Runner;
        Runner.Jobs = 2;
        // A short interval, so that reports also come while runs are under way and the order of
        // several reports can be checked.
        Runner.ProgressIntervalMs = 1;
        std::vector<double> Seen;
        size_t LastFinished = 0;
        // Finished and Percent may stand still between two reports but must not fall, also with
        // two runs going at once. The callback writes locals without a lock, so the test relies on
        // the reports not overlapping.
        Runner.OnProgress = [&](size_t Finished, size_t Total, double Percent) {
            EXPECT_EQ(Total, 11u);
            EXPECT_GE(Finished, LastFinished);
            LastFinished = Finished;
            Seen.push_back(Percent);
        };
        Runner.Run(Blocks, Options(), Sweep);
        ASSERT_FALSE(Seen.empty());
        for (size_t I = 1; I < Seen.size(); ++I)
            EXPECT_GE(Seen[I], Seen[I - 1]);
        // The last report has to come after the last run and read exactly 100, so that a display
        // driven by it does not stop short of the end.
        EXPECT_EQ(Seen.back(), 100);
        EXPECT_EQ(LastFinished, 11u);
    }
    {
        // Cancel from the progress report: the runs under way stop, the rest never start.
        TSweepRunner Runner;
        Runner.Jobs = 2;
        Runner.ProgressIntervalMs = 1;
        TRunOptions Long = Options();
        // Runs of two seconds of circuit time give the report a chance to arrive before the first
        // one is complete.
        Long.RunLengthMs = 2000;
        Runner.OnProgress = [&](size_t, size_t, double Percent) {
            // Waiting for a percentage above 0 makes sure that some work has been done, so the
            // cancel meets runs under way and not just ones still to start.
            if (Percent > 0) Runner.Cancel = true;
        };
        const auto Runs = Runner.Run(Blocks, Long, Sweep);
        size_t Cancelled = 0;
        for (const TSweepRun& R : Runs) {
            EXPECT_FALSE(R.Completed);
            EXPECT_FALSE(R.Error);
            // The flag adds 0 or 1. The sum must reach all eleven runs, so those that did not
            // start are marked cancelled like those that were stopped, and none is left without a
            // state.
            Cancelled += R.Cancelled;
        }
        EXPECT_EQ(Cancelled, Runs.size());
    }
}

// Splits a CSV text into lines and a line into its fields, quotes taken off.
std::vector<std::vector<std::string>> CsvFields(const std::string& Csv) {
    // One pass with a single state, inside or outside quotes. Separators count just outside them,
    // so the text 1,"a, ""b""" gives the two fields 1 and a, "b". A field is stored when the comma
    // or line break after it is met, so the text has to end in a line break.
    std::vector<std::vector<std::string>> Lines(1);
    std::string Field;
    bool Quoted = false;
    for (size_t I = 0; I < Csv.size(); ++I) {
        const char C = Csv[I];
        if (Quoted) {
            // A doubled quote inside a quoted field stands for one quote. The index moves on past
            // the second, which would otherwise close the field.
            if (C == '"' && I + 1 < Csv.size() && Csv[I + 1] == '"')
                Field += Csv[++I];
            else if (C == '"')
                Quoted = false;
            else
                Field += C;
        } else if (C == '"') {
            Quoted = true;
        } else if (C == ',' || C == '\n') {
            Lines.back().push_back(Field);
            Field.clear();
            // A new line is opened just when more text follows, so the final line break does not
            // add an empty record.
            if (C == '\n' && I + 1 < Csv.size()) Lines.emplace_back();
        } else {
            Field += C;
        }
    }
    return Lines;
}

TEST_F(SweepTest, ARunThatDidNotCompleteHasNoFigures) {
    BuildDesign(Blocks);
    TSweep Sweep;
    Sweep.Axes.push_back(ParseSweepAxis("T1=10:20:1", Blocks));
    struct TCase {
        const char* Name;
        bool Cancel;  // cancelled while the first runs are under way
        bool NoDiode; // the design's rectifier is gone from the library: every run fails
    };
    // The cancelled case comes first because the second one empties the rectifier library, which
    // is not filled again within this test.
    const TCase Cases[] = {{"cancelled", true, false}, {"failed", false, true}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        if (C.NoDiode) {
            XMLRectList.Clear();
            AddRectifier("1N5408", "SS", 20, 30, 0.02, 1000, 200, 30);
        }
        TSweepRunner Runner;
        Runner.Jobs = 2;
        Runner.ProgressIntervalMs = 1;
        // A trace is asked for in both cases, so the empty trace checked below is due to the run
        // not completing and not to the trace being left out.
        Runner.KeepTrace = {"C1", false};
        TRunOptions O = Options();
        if (C.Cancel) {
            O.RunLengthMs = 2000;
            Runner.OnProgress = [&](size_t, size_t, double Percent) {
                if (Percent > 0) Runner.Cancel = true;
            };
        }
        const std::vector<TSweepRun> Runs = Runner.Run(Blocks, O, Sweep);
        ASSERT_EQ(Runs.size(), 11u);
        for (const TSweepRun& R : Runs) {
            SCOPED_TRACE(R.ValueTexts[0]);
            // An assertion, because the checks after it make sense just for a run without a
            // result.
            ASSERT_FALSE(R.Completed);
            EXPECT_FALSE(SweepRunHasFigures(R));
            // Neither the statistics' reset placeholders nor a part of the window.
            EXPECT_TRUE(R.Rows.empty());
            EXPECT_EQ(SweepRow(R, {"C1", false}), nullptr);
            EXPECT_TRUE(R.TraceTime.empty() && R.TraceValue.empty());
        }
        // The CSV keeps a line per run, says why in Status, and leaves every figure empty.
        std::string Csv;
        AppendSweepCsv(Csv, Sweep, Runs, {{"C1", false}, {"D1", true}});
        const auto Lines = CsvFields(Csv);
        // The header and eleven runs. The columns are the value of T1 and the Status, then six
        // figures for each of the two results.
        ASSERT_EQ(Lines.size(), 12u);
        ASSERT_EQ(Lines[0].size(), 2u + 12u);
        for (size_t L = 1; L < Lines.size(); ++L) {
            ASSERT_EQ(Lines[L].size(), Lines[0].size()) << L;
            // Searching backwards from position 0 can match at the very start alone, so this asks
            // whether the field begins with the text. A failed run has its reason after the colon.
            EXPECT_EQ(Lines[L][1].rfind(C.Cancel ? "cancelled" : "failed: ", 0), 0u) << Lines[L][1];
            for (size_t F = 2; F < Lines[L].size(); ++F)
                EXPECT_EQ(Lines[L][F], "") << Lines[0][F] << " of line " << L;
        }
    }
}

TEST(SweepFigures, EveryCellOfAColumnIsWrittenWithAPrefix) {
    // Long figures are cut, not rounded: 1e10 - 1 is 9999.999999M and becomes 9999.9M. Below 1f
    // the same cut to six characters applies, so 1.2345678e-16 is 0.12345678f and becomes 0.1234f.
    // For 4e-20 nothing but zeros is left after the cut, and it is written as a plain 0.
    const std::pair<double, const char*> Cases[] = {
        // The prefix range: exactly FormatEngineering's texts.
        {1.2738e-15, "1.2738f"},
        {1e-15, "1f"},
        {4.7e-3, "4.7m"},
        {-0.5, "-500m"},
        {0, "0"},
        {1e10 - 1, "9999.9M"},
        // Below the prefixes, in f units, cut to six characters.
        {3.75e-16, "0.375f"},
        {-3.75e-16, "-0.375f"},
        {1.2345678e-16, "0.1234f"},
        {5e-19, "0.0005f"},
        {4e-20, "0"},
        {1.53498861108078e-28, "0"},
        // Above them, in whole M units.
        {1e10, "10000M"},
        {-2e10, "-20000M"},
        {1.5e13, "15000000M"},
    };
    for (const auto& [Value, Text] : Cases)
        EXPECT_EQ(FormatSweepFigure(Value), Text) << Value;
    // Within the prefix range both functions must agree to the letter. The cases outside it are
    // left to the table; zero fails the lower bound and is left to it too.
    for (const auto& [Value, Text] : Cases) {
        if (std::fabs(Value) >= 1e-15 && std::fabs(Value) < 1e10) {
            EXPECT_EQ(FormatSweepFigure(Value), FormatEngineering(Value)) << Value;
        }
    }
    // The separator is shared by the whole process, so it is put back for the tests that follow.
    // EXPECT_EQ carries on after a mismatch, so the line that restores it is reached even then.
    DecimalSeparator = ',';
    EXPECT_EQ(FormatSweepFigure(3.75e-16), "0,375f");
    DecimalSeparator = '.';
}

TEST(SweepWorkers, ThePoolTakesTheCpusTheProcessMayRunOn) {
    cpu_set_t Was;
    CPU_ZERO(&Was);
    // Process id 0 means the calling thread. The mask found here is what the test puts back at the
    // end of each round.
    ASSERT_EQ(sched_getaffinity(0, sizeof Was, &Was), 0);
    // The numbers of the allowed CPUs are collected because they need not start at 0 or be
    // consecutive, for example in a container. Setting a CPU outside this list could be refused.
    std::vector<int> Cpus;
    for (int C = 0; C < CPU_SETSIZE; ++C)
        if (CPU_ISSET(C, &Was)) Cpus.push_back(C);
    ASSERT_FALSE(Cpus.empty());
    // One CPU, and two where the machine has them: a count below the machine's.
    for (size_t Take : {size_t(1), std::min<size_t>(2, Cpus.size())}) {
        SCOPED_TRACE(Take);
        cpu_set_t Set;
        CPU_ZERO(&Set);
        for (size_t I = 0; I < Take; ++I)
            CPU_SET(Cpus[I], &Set);
        ASSERT_EQ(sched_setaffinity(0, sizeof Set, &Set), 0);
        // The counts are taken while the narrow mask is in force, and the mask is put back before
        // they are checked. A failed check therefore cannot leave the process tied to fewer CPUs
        // for the tests after it.
        const unsigned Usable = UsableCpuCount();
        TSweepRunner Runner;
        const unsigned Workers = Runner.WorkerCount();
        // A number given by the user wins over the count of CPUs, even where it is larger: five
        // workers are asked for with one or two CPUs allowed.
        Runner.Jobs = 5;
        const unsigned Asked = Runner.WorkerCount();
        ASSERT_EQ(sched_setaffinity(0, sizeof Was, &Was), 0);
        EXPECT_EQ(Usable, Take);
        EXPECT_EQ(Workers, Take);
        EXPECT_EQ(Asked, 5u);
    }
    // With the old mask back, the full count must return, so UsableCpuCount has to ask the system
    // on each call and not keep its first answer.
    EXPECT_EQ(UsableCpuCount(), Cpus.size());
}

TEST_F(SweepTest, AFailedRunKeepsItsErrorAndTheOthersRun) {
    BuildDesign(Blocks);
    // The design's own rectifier is gone from the library: runs that keep it cannot start,
    // runs that swap it in from the sweep can.
    XMLRectList.Clear();
    AddRectifier("1N5408", "SS", 20, 30, 0.02, 1000, 200, 30);
    TSweep Sweep;
    Sweep.Axes.push_back(ParseSweepAxis("C1=1m,2m", Blocks));
    TSweepRunner Runner;
    // Run returns normally although each of its runs fails: the error of a run goes into its
    // record and does not end the sweep.
    const auto Failed = Runner.Run(Blocks, Options(), Sweep);
    for (const TSweepRun& R : Failed) {
        EXPECT_FALSE(R.Completed);
        ASSERT_TRUE(R.Error);
        // The message must name the missing part, so that a user can tell which rectifier the
        // library lacks.
        EXPECT_NE(R.Error->find("1N4007"), std::string::npos) << *R.Error;
    }
    TSweep Swapped;
    // The swept rectifier replaces the missing one before the library is needed, so this run can
    // start. The same runner is used again, so the failures before must leave nothing behind in
    // it.
    Swapped.Axes.push_back(ParseSweepAxis("D1=1N5408", Blocks));
    const auto Ran = Runner.Run(Blocks, Options(), Swapped);
    ASSERT_EQ(Ran.size(), 1u);
    EXPECT_TRUE(Ran[0].Completed);
}

TEST_F(SweepTest, WarningsOfARunGoToItsRecordNotToABox) {
    // A rectifier rated for 1 V and 10 mA is overrun at once; the library's 1N5408 never is.
    AddRectifier("TINY", "SS", 20, 30, 0.02, 1, 0.01, 0.01);
    BuildDesign(Blocks);
    TSweep Sweep;
    Sweep.Axes.push_back(ParseSweepAxis("D1=1N5408,TINY", Blocks));
    TSweepRunner Runner;
    const auto Runs = Runner.Run(Blocks, Options(), Sweep);
    ASSERT_EQ(Runs.size(), 2u);
    // The first run shows that the warning belongs to the part and the run: it must not appear in
    // the record of the other rectifier.
    EXPECT_TRUE(Runs[0].Warnings.empty());
    ASSERT_FALSE(Runs[1].Warnings.empty());
    EXPECT_NE(Runs[1].Warnings[0].Text.find("has been exceeded"), std::string::npos)
        << Runs[1].Warnings[0].Text;
    // An exceeded rating is a warning and not an error, so the run goes on to its end and keeps
    // its figures.
    EXPECT_TRUE(Runs[1].Completed);
    EXPECT_TRUE(Fake.Messages.empty()) << "a sweep run opened a box";
}

TEST_F(SweepTest, SweepTableCsvHasARecordPerRunNamingItsValues) {
    BuildDesign(Blocks);
    TSweep Sweep;
    Sweep.Axes.push_back(ParseSweepAxis("C1=1m,2m", Blocks));
    Sweep.Axes.push_back(ParseSweepAxis("D1=1N5408", Blocks));
    TRunOptions O = Options();
    O.RunLengthMs = 10;
    TSweepRunner Runner;
    std::vector<TSweepRun> Runs = Runner.Run(Blocks, O, Sweep);
    // A failure text with a comma and a quote stays one field.
    Runs[1].Completed = false;
    // The flag and the text are changed by hand on a run that has finished, and its rows are left
    // as they are. The empty figures expected below must therefore follow from Completed, not from
    // missing rows.
    Runs[1].Error = "bad, \"very\"";
    std::string Csv;
    AppendSweepCsv(Csv, Sweep, Runs, {{"C1", false}, {"D1", true}});
    std::vector<std::string> Lines;
    // A plain split at line breaks is enough here because no field contains one. It relies on each
    // record, the last included, ending in a line break.
    for (size_t From = 0; From < Csv.size();) {
        const size_t End = Csv.find('\n', From);
        Lines.push_back(Csv.substr(From, End - From));
        From = End + 1;
    }
    ASSERT_EQ(Lines.size(), 3u);
    EXPECT_EQ(Lines[0], "C1,D1,Status,V(C1) Min,V(C1) Max,V(C1) Diff,V(C1) Mean,V(C1) RMS,"
                        "V(C1) Power,I(D1) Min,I(D1) Max,I(D1) Diff,I(D1) Mean,I(D1) RMS,"
                        "I(D1) Power");
    // The power stands on the current row only: V(C1) Power is empty, I(D1) Power ends the line.
    const TResultRow* I = SweepRow(Runs[0], {"D1", true});
    ASSERT_NE(I, nullptr);
    ASSERT_TRUE(I->HasPower);
    char Power[40];
    // Seventeen significant digits are enough to read back the same double, so the CSV must carry
    // the full value and not the short text of the displays.
    std::snprintf(Power, sizeof Power, "%.17g", I->Power);
    const std::string Tail = std::string(",") + Power;
    // Compares the end of the line: the leading comma in Tail makes sure that the last field is
    // the whole number and not just the end of a longer one.
    EXPECT_EQ(Lines[1].compare(Lines[1].size() - Tail.size(), Tail.size(), Tail), 0) << Lines[1];
    EXPECT_NE(Lines[1].find(",,"), std::string::npos) << Lines[1];
    const TResultRow* V = SweepRow(Runs[0], {"C1", false});
    ASSERT_NE(V, nullptr);
    char Max[40];
    std::snprintf(Max, sizeof Max, "%.17g", V->Max);
    // Values are written as plain numbers in base units, 1m as 0.001, while a rectifier keeps its
    // name. The line has to begin with them, in the order of the axes.
    EXPECT_EQ(Lines[1].rfind("0.001,1N5408,completed,", 0), 0u) << Lines[1];
    EXPECT_NE(Lines[1].find(std::string(",") + Max + ","), std::string::npos) << Lines[1];
    // The comma in the reason forces quotes around the field, and the quotes inside it are
    // doubled. After it come the twelve figures of two results, each with its own comma but no
    // text, so the line ends in twelve commas.
    EXPECT_EQ(Lines[2].rfind("0.002,1N5408,\"failed: bad, \"\"very\"\"\",", 0), 0u) << Lines[2];
    // The failed run keeps its line and its columns, but no figures.
    EXPECT_EQ(Lines[2].substr(Lines[2].size() - 12), std::string(12, ',')) << Lines[2];
    // Without a choice every result of the run is a column group.
    std::string All;
    // C2 and T1 were not chosen above, so finding their columns shows that leaving out the choice
    // brings in the results of the other elements too.
    AppendSweepCsv(All, Sweep, Runs);
    EXPECT_NE(All.find("V(C2) RMS"), std::string::npos);
    EXPECT_NE(All.find("I(T1) Min"), std::string::npos);
}

} // namespace
