// The run model every front end shares: settings from the user's options, the result rows,
// the progress line and the CSV files.
#include "Chains.h"
#include "uDesignFile.h"
#include "uRunResults.h"
#include "uRunSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The step is half the report interval at 50 Hz and shrinks as the mains frequency rises, while
// the interval depends on the accuracy alone. The end time is the length in seconds plus the
// delay, which is already in seconds: 30 ms and a delay of 1 give 1.03. The leak option is a power
// of ten, so 6 means 1e6 ohm.
TEST(RunSettings, DerivedFromTheOptionsAsTheDesignerRuns) {
    struct TCase {
        int Accuracy;
        double Mains, LengthMs, Delay;
        int Leak;
        double Interval, Step, EndTime, LeakOhm;
    } const Cases[] = {
        {0, 50, 1000, 0, 4, 1e-4, 5e-5, 1, 1e4},
        {1, 60, 30, 1, 6, 5e-5, 0.5 * 5e-5 * 50 / 60, 1.03, 1e6},
        {2, 400, 10, 1000, 8, 2.5e-5, 0.5 * 2.5e-5 * 50 / 400, 1000.01, 1e8},
        // Out-of-range accuracies take the nearest one.
        {-3, 50, 100, 0, 5, 1e-4, 5e-5, 0.1, 1e5},
        {7, 50, 100, 0, 7, 2.5e-5, 1.25e-5, 0.1, 1e7},
    };
    for (const TCase& C : Cases) {
        // Accuracy differs in every row, so it is enough to identify the failing case.
        SCOPED_TRACE(C.Accuracy);
        TRunOptions O;
        O.Accuracy = C.Accuracy;
        O.MainsFrequency = C.Mains;
        O.RunLengthMs = C.LengthMs;
        O.ReportDelay = C.Delay;
        O.RectifierLeak = C.Leak;
        // The two flags follow different patterns over the cases, so a mix-up between them would
        // show.
        O.SoftStart = C.Accuracy == 1;
        O.AllowWarnings = C.Accuracy != 2;
        const TRunSettings S = RunSettingsFor(O);
        EXPECT_EQ(S.ReportInterval, C.Interval);
        // Compared exactly. The table spells the expected step out as a product, so its rounding
        // has to match the one in the code under test.
        EXPECT_EQ(S.Step, C.Step);
        EXPECT_EQ(S.EndTime, C.EndTime);
        EXPECT_EQ(S.ReportDelay, C.Delay);
        EXPECT_EQ(S.MainsFrequency, C.Mains);
        EXPECT_EQ(S.LeakResistance, C.LeakOhm);
        EXPECT_EQ(S.SoftStart, O.SoftStart);
        EXPECT_EQ(S.AllowWarnings, O.AllowWarnings);
    }
}

// The step is given in seconds and shown in microseconds. The percentage is rounded and padded to
// three characters, so 25 gets an extra space and 99.6 already reads 100.
TEST(RunProgress, TextOfTheStatusLine) {
    EXPECT_EQ(RunProgressText(0.25, 2.0833333e-5, 25), "Time=0.250, Step=20.833uS,  25% done");
    EXPECT_EQ(RunProgressText(12.5, 1e-7, 99.6), "Time=12.500, Step=0.100uS, 100% done");
}

TEST(ResultOrder, NumbersInCaptionsCompareByValue) {
    const struct {
        const char* A;
        const char* B;
    } Less[] = {{"I(C2)", "I(C10)"},  {"I(BR1)", "I(C1)"}, {"I(C10)", "I(D1)"},
                {"V(R9)", "V(R10)"},  {"I(R99)", "V(C1)"}, {"I(C1)", "I(C01x)"},
                {"I(C007)", "I(C8)"}, {"I(C1)", "I(C1)x"}};
    for (const auto& L : Less) {
        EXPECT_TRUE(NaturalLess(L.A, L.B)) << L.A << " " << L.B;
        // Checked in both directions, since a sort needs an order in which two captions are never
        // each less than the other.
        EXPECT_FALSE(NaturalLess(L.B, L.A)) << L.B << " " << L.A;
    }
    // Equal captions must not be less than each other, which std::sort also requires.
    EXPECT_FALSE(NaturalLess("I(C1)", "I(C1)"));
}

// Adds a scratch directory and a short simulation to the chain fixture, for tests that read
// results back from memory or from files.
class RunResultsTest : public TChainTest {
protected:
    // The process id is part of the name, so test processes running side by side do not share or
    // delete each other's files.
    fs::path Dir = fs::temp_directory_path() / ("rplx2-results-" + std::to_string(::getpid()));
    void SetUp() override {
        TChainTest::SetUp();
        fs::create_directories(Dir);
    }
    void TearDown() override {
        // With an error code, remove_all reports a failed cleanup there instead of throwing out of
        // TearDown.
        std::error_code Ec;
        fs::remove_all(Dir, Ec);
        TChainTest::TearDown();
    }
    // Builds the chain and simulates 20 ms at accuracy 0. The report interval is then 1e-4 s,
    // which makes about 200 samples, and the tests rely on more than 100.
    void Run(const std::string& Letters) {
        Build(Letters);
        TRunOptions O;
        O.RunLengthMs = 20;
        O.Accuracy = 0;
        Blocks.Simulate(RunSettingsFor(O));
    }
    // Reads in binary so that line ends arrive exactly as written. A file that cannot be opened
    // gives an empty string.
    static std::string Read(const fs::path& P) {
        std::ifstream In(P, std::ios::binary);
        std::ostringstream S;
        S << In.rdbuf();
        return S.str();
    }
};

TEST_F(RunResultsTest, RowsCarryEveryElementsStatisticsInNaturalOrder) {
    // Ten stages take the numbers to two digits, where plain text order would put C10 before C2.
    Run("SRRRRRRRRRRZ"); // R1..R10 and C1..C11
    const std::vector<TResultRow> Rows = ResultRows(Blocks);
    std::vector<std::string> Names;
    Blocks.GetElementNames(Names);
    // Two rows per element, one for its voltage and one for its current.
    ASSERT_EQ(Rows.size(), 2 * Names.size());
    for (size_t i = 1; i < Rows.size(); ++i)
        EXPECT_TRUE(NaturalLess(Rows[i - 1].Caption, Rows[i].Caption)) << Rows[i].Caption;
    for (const TResultRow& R : Rows) {
        SCOPED_TRACE(R.Caption);
        // Cuts the name out of the caption: I(C10) has six characters, so three are taken from
        // position 2, giving C10.
        const std::string Name = R.Caption.substr(2, R.Caption.size() - 3);
        EXPECT_EQ(R.Element, Blocks.FindElement(Name));
        EXPECT_EQ(R.Current, R.Caption[0] == 'I');
        EXPECT_EQ(R.Samples, R.Element->SampleCount);
        EXPECT_GT(R.Samples, 100);
        // The same figures are asked from the chain directly and must match exactly, as both come
        // from the same samples.
        TTraceStats S;
        if (R.Current)
            Blocks.GetCurrentStats(Name, nullptr, S.Min, S.Max, S.Diff, S.Mean, S.RMS);
        else
            Blocks.GetVoltageStats(Name, nullptr, S.Min, S.Max, S.Diff, S.Mean, S.RMS);
        EXPECT_EQ(R.Min, S.Min);
        EXPECT_EQ(R.Max, S.Max);
        EXPECT_EQ(R.Diff, S.Diff);
        EXPECT_EQ(R.Mean, S.Mean);
        EXPECT_EQ(R.RMS, S.RMS);
    }
    // Without statistics the rows are the same, in the same order.
    const std::vector<TResultRow> Bare = ResultRows(Blocks, false);
    // The sizes are asserted first because the loop below indexes both lists with one counter.
    ASSERT_EQ(Bare.size(), Rows.size());
    for (size_t i = 0; i < Rows.size(); ++i)
        EXPECT_EQ(Bare[i].Caption, Rows[i].Caption);
}

// A run's result holds everything it shows: it outlives the chain it came from, and later
// runs of that chain change nothing in it, whether its traces were copied or taken.
TEST_F(RunResultsTest, AResultOutlivesItsChainAndTheChainsLaterRuns) {
    // The design is passed through its saved bytes into a second chain held by pointer, so that
    // the test can destroy that chain while the fixture's own stays.
    Build("SCRLZ");
    auto Chain = std::make_unique<TBlocks>();
    LoadDesignBytes(*Chain, SaveDesignBytes(Blocks));
    TRunOptions O;
    O.RunLengthMs = 20;
    O.Accuracy = 0;
    Chain->Simulate(RunSettingsFor(O));
    // What the chain's own elements give, before anything is taken from them.
    const std::vector<TResultRow> Rows = ResultRows(*Chain);
    // The expected text is made now, while the elements still hold their samples. It is the
    // reference for both results below.
    std::string Csv;
    AppendStatisticsCsv(Csv, Rows);
    Csv += '\n';
    AppendTracesCsv(Csv, Rows);
    ASSERT_GT(Rows.front().Samples, 100);

    // The copy has to come first: the next call moves the samples out of the elements and would
    // leave nothing to copy.
    const std::shared_ptr<const TRunResult> Copied = CopyRunResult(*Chain);
    const std::shared_ptr<const TRunResult> Taken = MakeRunResult(*Chain, true);
    for (int b = 0; b < Chain->Count(); ++b)
        for (const auto& E : Chain->Block(b)->Elements) {
            // Taking the traces also resets the sample count, so an emptied element does not claim
            // samples it no longer has.
            EXPECT_EQ(E->SampleCount, 0) << E->Name;
            EXPECT_TRUE(E->SampleV.empty() && E->SampleI.empty() && E->SampleT.empty()) << E->Name;
        }
    // The chain runs again with other settings, then goes.
    O.RunLengthMs = 30;
    // At accuracy 1 the interval is 5e-5 s, so 30 ms gives about 600 samples against about 200
    // before. The two runs cannot be mistaken for each other.
    O.Accuracy = 1;
    Chain->Simulate(RunSettingsFor(O));
    // Shows that the emptied elements were filled again, so the second run really had a chance to
    // disturb the results.
    ASSERT_GT(Chain->Block(0)->Elements[0]->SampleCount, Rows.front().Samples);
    // The element pointers in Rows dangle from here on. The loop below reads just the keys and
    // sample counts from them, which are plain values.
    Chain.reset();

    for (const auto& R : {Copied, Taken}) {
        SCOPED_TRACE(R == Taken ? "taken" : "copied");
        std::string Out;
        AppendStatisticsCsv(Out, R->Rows);
        Out += '\n';
        // This overload takes the whole result, because its rows have no element to fetch samples
        // from.
        AppendTracesCsv(Out, *R);
        EXPECT_EQ(Out, Csv);
        ASSERT_EQ(R->Rows.size(), Rows.size());
        for (size_t i = 0; i < Rows.size(); ++i) {
            const TResultRow& Row = R->Rows[i];
            EXPECT_EQ(Row.Key, Rows[i].Key);
            // Rows of a stored result refer to an entry in the result's own Elements by index, not
            // to an element of the chain.
            EXPECT_EQ(Row.Element, nullptr);
            // Asserted before the cast below, where a negative index would turn into a huge one.
            ASSERT_GE(Row.Index, 0);
            EXPECT_EQ(R->Elements[static_cast<size_t>(Row.Index)].Name, Row.Key.Element);
            EXPECT_EQ(R->Values(Row).size(), static_cast<size_t>(Rows[i].Samples));
            // Compares addresses: the lookup returns the row inside the result, not a copy of it.
            EXPECT_EQ(R->Row(Row.Key), &Row);
        }
    }
}

// A valid name is a capital V or I, an opening bracket, at least one character and a closing
// bracket at the very end. Nothing is trimmed and lower case is refused. Just the outer brackets
// are removed, so V(C1)) gives the element C1) with its own bracket kept.
TEST(ResultKey, AUserGivenResultNameIsReadOnlyInItsOwnShape) {
    const struct {
        const char* Text;
        bool Valid;
        const char* Element;
        bool Current;
    } Cases[] = {
        {"V(C1)", true, "C1", false},
        {"I(BR12)", true, "BR12", true},
        {"V(T1)", true, "T1", false},
        // The shape only: whether such an element exists is the caller's question.
        {"I(X)", true, "X", true},
        {"V(C1))", true, "C1)", false},
        {"", false, "", false},
        {"V()", false, "", false},
        {"V(", false, "", false},
        {"v(C1)", false, "", false},
        {"i(C1)", false, "", false},
        {"P(C1)", false, "", false},
        {"VC1)", false, "", false},
        {"V(C1", false, "", false},
        {"V[C1]", false, "", false},
        {" V(C1)", false, "", false},
        {"V(C1) ", false, "", false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string("\"") + C.Text + "\"");
        const std::optional<TResultKey> Key = ParseResultName(C.Text);
        ASSERT_EQ(Key.has_value(), C.Valid);
        // The assertion above has confirmed that this case is meant to give no key, so there is
        // nothing more to compare.
        if (!Key) continue;
        EXPECT_EQ(Key->Element, C.Element);
        EXPECT_EQ(Key->Current, C.Current);
        // Parsing and captioning are inverses for every valid name.
        EXPECT_EQ(Key->Caption(), C.Text);
    }
    // A key without an element has an empty caption, not a pair of empty brackets.
    EXPECT_EQ(TResultKey{}.Caption(), "");
    EXPECT_EQ(TResultKey({"", true}).Caption(), "");
}

TEST_F(RunResultsTest, EveryRowCarriesTheKeyOfItsElementAndQuantity) {
    // Every element kind and both rectifier prefixes across the chains.
    for (const char* Letters : {"SRLCTI", "BCZ", "DRZ", "VLZ"}) {
        SCOPED_TRACE(Letters);
        // Without this the letters would be appended to the chain of the previous round.
        Blocks.Clear();
        Build(Letters);
        std::vector<std::string> Names;
        Blocks.GetElementNames(Names);
        // Statistics are left out, since just the identity of the rows matters here and the chain
        // has not been simulated.
        const std::vector<TResultRow> Rows = ResultRows(Blocks, false);
        ASSERT_EQ(Rows.size(), 2 * Names.size());
        for (const TResultRow& R : Rows) {
            SCOPED_TRACE(R.Caption);
            EXPECT_EQ(Blocks.FindElement(R.Key.Element), R.Element);
            EXPECT_EQ(R.Key.Current, R.Current);
            EXPECT_EQ(R.Key.Caption(), R.Caption);
            // Compares an optional with a key, so a caption that fails to parse counts as unequal.
            EXPECT_EQ(ParseResultName(R.Caption), R.Key);
        }
        // One row per element and quantity: no two rows share a key.
        for (const std::string& Name : Names)
            for (const bool Current : {false, true})
                EXPECT_EQ(std::count_if(Rows.begin(), Rows.end(),
                                        [&](const TResultRow& R) {
                                            // Exactly one match is required: zero would mean a
                                            // missing row and two an ambiguous key.
                                            return R.Key == TResultKey{Name, Current};
                                        }),
                          1)
                    << Name << " " << Current;
    }
}

TEST_F(RunResultsTest, PowerIsTheMeanOfVTimesIOnEachElementsCurrentRow) {
    // T1, D1, the series resistor R1 and C1 of the RC stage, L1 and C2, and the load R2.
    Run("SRLZ");
    const std::vector<TResultRow> Rows = ResultRows(Blocks);
    // Counts the rows with a power, so that the checks inside the conditions below cannot be
    // skipped unnoticed.
    int Powers = 0;
    for (const TResultRow& R : Rows) {
        SCOPED_TRACE(R.Caption);
        const TElement& E = *R.Element;
        ASSERT_GT(E.SampleCount, 100);
        double Sum = 0, SumI2 = 0, SumV2 = 0;
        for (int32_t i = 0; i < E.SampleCount; ++i) {
            // The product keeps its sign, so energy an element gives back lowers the mean.
            Sum += E.SampleV[i] * E.SampleI[i];
            SumI2 += E.SampleI[i] * E.SampleI[i];
            SumV2 += E.SampleV[i] * E.SampleV[i];
        }
        const double Irms = std::sqrt(SumI2 / E.SampleCount);
        const double Vrms = std::sqrt(SumV2 / E.SampleCount);
        // Power sits on the current row of every element. VA sits on the voltage row of a
        // transformer, so the two never share a row.
        EXPECT_EQ(R.HasPower, R.Current);
        EXPECT_EQ(R.HasVA, !R.Current && E.Kind == TElementKind::ekTransformer);
        if (R.HasPower) {
            ++Powers;
            // The tolerance is relative and uses the magnitude, since a mean power may be
            // negative.
            EXPECT_NEAR(R.Power, Sum / E.SampleCount, 1e-12 * std::fabs(Sum / E.SampleCount));
        }
        if (R.HasVA) {
            EXPECT_NEAR(R.VA, Vrms * Irms, 1e-12 * Vrms * Irms);
            // Power and VA of one transformer: the rectified load draws a poor power factor.
            const TResultRow& I = *std::find_if(Rows.begin(), Rows.end(), [&](const auto& X) {
                // Matched by element rather than by caption. A current row exists for each
                // element, so the search result can be used without checking for the end.
                return X.Current && X.Element == &E;
            });
            EXPECT_GT(I.Power, 0);
            EXPECT_LT(I.Power, R.VA);
        }
        // A resistor's power is Irms^2 x R.
        if (R.Current &&
            (E.Kind == TElementKind::ekSeriesResistor || E.Kind == TElementKind::ekLoadResistor)) {
            // The resistances that the letters Z and R stand for in Build.
            const double Ohms = E.Kind == TElementKind::ekLoadResistor ? 1000 : 100;
            // The next tolerance scales with the power, so this first makes sure there is real
            // power to compare.
            EXPECT_GT(R.Power, 1e-5);
            EXPECT_NEAR(R.Power, Irms * Irms * Ohms, 1e-9 * R.Power);
        }
    }
    // One row of each element's pair carries a power, hence half of them.
    EXPECT_EQ(Powers, static_cast<int>(Rows.size() / 2));
    // The run's figures are not touched by asking for the power.
    const std::vector<TResultRow> Again = ResultRows(Blocks);
    for (size_t i = 0; i < Rows.size(); ++i)
        EXPECT_EQ(Again[i].Power, Rows[i].Power);
}

TEST_F(RunResultsTest, PowerOfAnEmptyTraceIsZero) {
    // The chain is built but not simulated, so the samples added below are the only ones.
    Build("SCZ");
    TElement* R1 = Blocks.FindElement("R1");
    ASSERT_NE(R1, nullptr);
    // Makes room for four samples without adding any. The mean over zero samples must come out as
    // 0, not as a division by zero.
    R1->AllocateSamples(4);
    EXPECT_EQ(R1->MeanPower(), 0);
    // Two samples: 2 V x 3 A and -1 V x 4 A average to 1 W.
    R1->AddSample(0, 2, 3);
    R1->AddSample(1e-4, -1, 4);
    // (6 - 4) / 2 = 1. The divisor is the two samples added; dividing by the four allocated would
    // give 0.5.
    EXPECT_EQ(R1->MeanPower(), 1);
}

// A spreadsheet or a dataframe reads one table per file, its units in the header or in a row
// below it, and the statistics keep the transformer's VA the results table shows.
TEST_F(RunResultsTest, ExportedTablesStandOnePerFileWithTheirUnits) {
    Run("SCI");
    const std::shared_ptr<const TRunResult> Result = CopyRunResult(Blocks);
    const std::vector<TResultRow>& Rows = Result->Rows;
    // The transformer's voltage row is the one with a VA, which the statistics file has to keep.
    const auto Transformer =
        std::find_if(Rows.begin(), Rows.end(), [](const TResultRow& R) { return R.HasVA; });
    ASSERT_NE(Transformer, Rows.end());
    // Splits text into lines. The final line end adds no extra entry, but an empty line in the
    // middle is kept, so the width check below can catch it.
    const auto Lines = [](const std::string& Text) {
        std::vector<std::string> L;
        std::istringstream In(Text);
        for (std::string Line; std::getline(In, Line);)
            L.push_back(Line);
        return L;
    };
    const auto Current =
        std::find_if(Rows.begin(), Rows.end(), [](const TResultRow& R) { return R.Current; });
    ASSERT_NE(Current, Rows.end());

    // A single table goes to the path as given. With both, the table's name is added before the
    // extension, so out.csv becomes out-statistics.csv and out-traces.csv.
    const struct {
        TCsvTables Tables;
        TCsvUnits Units;
        std::vector<std::string> Files;
    } Cases[] = {
        {TCsvTables::Statistics, TCsvUnits::InHeader, {"out.csv"}},
        {TCsvTables::Traces, TCsvUnits::Row, {"out.csv"}},
        {TCsvTables::Both, TCsvUnits::InHeader, {"out-statistics.csv", "out-traces.csv"}},
        {TCsvTables::Both, TCsvUnits::Row, {"out-statistics.csv", "out-traces.csv"}},
    };
    for (const auto& C : Cases) {
        // Packs both options into one number, tables in the tens and units in the ones.
        SCOPED_TRACE(static_cast<int>(C.Tables) * 10 + static_cast<int>(C.Units));
        // Emptied for every case, so a file left by the one before cannot stand in for one that
        // was not written.
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        const std::vector<fs::path> Written =
            SaveRunTablesCsv(Dir / "out.csv", *Result, C.Tables, C.Units);
        ASSERT_EQ(Written.size(), C.Files.size());
        for (size_t F = 0; F < Written.size(); ++F) {
            EXPECT_EQ(Written[F], Dir / C.Files[F]);
            const std::vector<std::string> L = Lines(Read(Written[F]));
            // Even the shortest valid file has a header and two more lines, and the checks below
            // read L[0] and L[1].
            ASSERT_GE(L.size(), 3u);
            // One table: no empty line, every line as wide as the header.
            const auto Width = [](const std::string& Line) {
                // Counting commas is enough to compare widths, as the captions contain none.
                return std::count(Line.begin(), Line.end(), ',');
            };
            for (const std::string& Line : L)
                EXPECT_EQ(Width(Line), Width(L[0])) << Line;
            const bool Statistics = L[0].rfind("Result,", 0) == 0;
            const bool InHeader = C.Units == TCsvUnits::InHeader;
            if (Statistics) {
                EXPECT_EQ(L[0], InHeader
                                    ? "Result,Unit,Min,Max,Diff,Mean,RMS,Samples,Power [W],VA [VA]"
                                    : "Result,Unit,Min,Max,Diff,Mean,RMS,Samples,Power,VA");
                if (!InHeader) {
                    // Eight empty cells, from Result to Samples, come before the units of Power
                    // and VA. The other figures have their unit in the Unit column of their own
                    // row.
                    EXPECT_EQ(L[1], ",,,,,,,,W,VA");
                }
                // Index of the first data line, after the header and, where there is one, the
                // units row.
                const size_t First = InHeader ? 1 : 2;
                ASSERT_EQ(L.size(), First + Rows.size());
                // The file keeps the order of Rows, so a row's position there gives its line.
                const std::string& T = L[First + (Transformer - Rows.begin())];
                EXPECT_EQ(T.rfind(Transformer->Caption + ",V,", 0), 0u) << T;
                std::string VA;
                AppendDigits(VA, Transformer->VA);
                // VA is the last column, so the text after the last comma must be exactly the
                // digits that AppendDigits writes.
                EXPECT_EQ(T.substr(T.rfind(',') + 1), VA);
                const std::string& I = L[First + (Current - Rows.begin())];
                EXPECT_EQ(I.rfind(Current->Caption + ",A,", 0), 0u) << I;
            } else {
                const std::string Head = L[0];
                EXPECT_EQ(Head.rfind(InHeader ? "Time [s]," : "Time,", 0), 0u) << Head;
                const std::string Column = InHeader ? Current->Caption + " [A]" : Current->Caption;
                // The leading comma ties the match to the start of a column.
                EXPECT_NE(Head.find("," + Column), std::string::npos) << Head;
                if (!InHeader) {
                    EXPECT_EQ(L[1].rfind("s,", 0), 0u) << L[1];
                    EXPECT_NE(L[1].find(",A"), std::string::npos) << L[1];
                    EXPECT_NE(L[1].find(",V"), std::string::npos) << L[1];
                }
                // One line per sample below the one or two heading lines.
                EXPECT_EQ(L.size(), (InHeader ? 1 : 2) + static_cast<size_t>(Rows[0].Samples));
            }
        }
    }
}

TEST_F(RunResultsTest, CsvFilesHoldEveryDigitWhateverTheValues) {
    Run("SCI");
    // A copy that the test may alter. The samples stay in the elements, so the traces written
    // later are unaffected.
    std::vector<TResultRow> Rows = ResultRows(Blocks);
    // Transformer, rectifier, capacitor and load, with two rows each.
    ASSERT_EQ(Rows.size(), 8u);
    // Values that are no numbers are written as such, not as the locale's or as garbage.
    Rows[0].Min = std::numeric_limits<double>::quiet_NaN();
    Rows[0].Max = INFINITY;
    Rows[0].Diff = -INFINITY;
    // 0.1 must come out as 0.1, the shortest text that reads back to the same double, not as a
    // long string of digits.
    Rows[0].Mean = 0.1;
    Rows[0].RMS = 1e-300;
    Rows[0].Power = -0.25;
    std::string Stats;
    AppendStatisticsCsv(Stats, Rows);
    std::istringstream Lines(Stats);
    std::string Line;
    std::getline(Lines, Line);
    EXPECT_EQ(Line, "Result,Min,Max,Diff,Mean,RMS,Samples,Power,VA");
    std::getline(Lines, Line);
    ASSERT_TRUE(Rows[0].HasPower) << Rows[0].Caption;
    // Together with the check above, this fixes how the expected line ends: a power of -0.25, then
    // a comma and an empty VA cell.
    ASSERT_FALSE(Rows[0].HasVA) << Rows[0].Caption;
    EXPECT_EQ(Line, Rows[0].Caption + ",nan,inf,-inf,0.1,1e-300," +
                        std::to_string(Rows[0].Samples) + ",-0.25,");
    for (size_t i = 1; i < Rows.size(); ++i) {
        ASSERT_TRUE(std::getline(Lines, Line));
        std::istringstream Cells(Line);
        std::string Cell;
        std::getline(Cells, Cell, ',');
        EXPECT_EQ(Cell, Rows[i].Caption);
        for (double Want : {Rows[i].Min, Rows[i].Max, Rows[i].Diff, Rows[i].Mean, Rows[i].RMS}) {
            std::getline(Cells, Cell, ',');
            // Exact equality after reading the text back shows that no digit was lost in writing.
            EXPECT_EQ(std::stod(Cell), Want) << Line;
        }
        std::getline(Cells, Cell, ',');
        EXPECT_EQ(std::stoi(Cell), Rows[i].Samples);
        // The power comes before the VA, each empty on a row that carries none.
        const std::string Power =
            Line.substr(0, Line.rfind(',')).substr(Line.substr(0, Line.rfind(',')).rfind(',') + 1);
        // Cut from the end of the line, because an empty last cell would leave getline nothing to
        // read.
        const std::string VA = Line.substr(Line.rfind(',') + 1);
        if (Rows[i].HasVA) {
            EXPECT_EQ(std::stod(VA), Rows[i].VA) << Line;
        } else {
            EXPECT_EQ(VA, "") << Line;
        }
        if (Rows[i].HasPower) {
            EXPECT_EQ(std::stod(Power), Rows[i].Power) << Line;
        } else {
            EXPECT_EQ(Power, "") << Line;
        }
    }
    // Nothing follows the last row, neither a blank line nor a further table.
    EXPECT_FALSE(std::getline(Lines, Line));

    // The results file is the statistics, an empty line and the traces file's content.
    SaveResultsCsv(Dir / "results.csv", Rows);
    SaveTracesCsv(Dir / "traces.csv", Rows);
    const std::string Traces = Read(Dir / "traces.csv");
    // The altered figures of the first row appear here as well, since both the text and the file
    // were made from the same Rows.
    EXPECT_EQ(Read(Dir / "results.csv"), Stats + "\n" + Traces);
    std::istringstream T(Traces);
    std::getline(T, Line);
    std::string Header = "Time";
    for (const TResultRow& R : Rows)
        Header += "," + R.Caption;
    EXPECT_EQ(Line, Header);
    // The file has a single time column, checked against the first row's element.
    const TElement* E = Rows[0].Element;
    for (int32_t i = 0; i < Rows[0].Samples; ++i) {
        ASSERT_TRUE(std::getline(T, Line));
        std::istringstream Cells(Line);
        std::string Cell;
        std::getline(Cells, Cell, ',');
        ASSERT_EQ(std::stod(Cell), E->SampleT[i]);
        for (const TResultRow& R : Rows) {
            std::getline(Cells, Cell, ',');
            // A current row takes its column from the current samples and a voltage row from the
            // voltage samples, in the order of the header.
            ASSERT_EQ(std::stod(Cell), R.Current ? R.Element->SampleI[i] : R.Element->SampleV[i])
                << R.Caption << " sample " << i;
        }
    }
    EXPECT_FALSE(std::getline(T, Line));
}

TEST_F(RunResultsTest, FailedSaveRaisesAndKeepsTheOlderFile) {
    Run("SCI");
    const std::vector<TResultRow> Rows = ResultRows(Blocks);
    { std::ofstream(Dir / "kept.csv") << "older\n"; }
    // Takes away write permission, so that saving over this file fails.
    fs::permissions(Dir / "kept.csv", fs::perms::owner_read);
    // Both functions share one signature, so the same checks run on either through a pointer.
    for (auto Save : {&SaveResultsCsv, &SaveTracesCsv}) {
        try {
            Save(Dir / "kept.csv", Rows);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& E) {
            // Just the beginning is compared, as the reason after the colon may differ between
            // systems.
            EXPECT_EQ(std::string(E.what()).rfind(
                          "Unable to save " + (Dir / "kept.csv").string() + ": ", 0),
                      0u)
                << E.what();
        }
        // The failed save must leave the older content whole, neither emptied nor partly
        // overwritten.
        EXPECT_EQ(Read(Dir / "kept.csv"), "older\n");
        // A directory that does not exist is an error too; saving does not create it.
        EXPECT_THROW(Save(Dir / "missing" / "r.csv", Rows), std::runtime_error);
    }
    // Gives the permissions back before TearDown removes the directory.
    fs::permissions(Dir / "kept.csv", fs::perms::owner_all);
}

} // namespace
