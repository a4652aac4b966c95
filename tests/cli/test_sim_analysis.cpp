// rplx2-sim's design summary and spectrum, as table, CSV and JSON.
#include "CliSupport.h"
#include "uFormat.h"
#include "uJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace cli_test;

namespace {

// Runs the simulator on shipped example designs and checks the text it prints against numbers
// worked out independently. Each test starts the runs through Sim and looks at the exit code
// before it reads the output, because the later lookups depend on a complete report. The reference
// numbers come from the results statistics of the same JSON report, or from the trace CSV, which
// ReadTraces loads and HandFrom reduces to minimum, maximum and mean. The tests share no data:
// each makes its own runs and parses its own reports.
class SimAnalysisCli : public TCliTest {};

std::string Example(const char* Name) {
    return (Examples / Name).string();
}

// Returns a pointer into Items, not a copy, so the parsed document has to stay alive in a named
// variable while the result is in use. The first item with a matching element wins; null means
// there is none, and callers that dereference the result directly rely on the element being
// present.
const TJson* FindItem(const TJson& Items, const std::string& Element) {
    for (const TJson& I : Items)
        if (I.at("element").get<std::string>() == Element) return &I;
    return nullptr;
}

// A missing element is recorded as a failure that doesn't stop the test, and 0 stands in for the
// value. An ASSERT macro can't be used here, since it returns without a value and this function
// must return a double.
double FigureValue(const TJson& Summary, const std::string& Element, const char* Key) {
    const TJson* Item = FindItem(Summary.at("items"), Element);
    if (!Item) {
        ADD_FAILURE() << "no item " << Element;
        return 0;
    }
    return Item->at("figures").at(Key).at("value").get<double>();
}

// The --traces CSV: a time column, then one column per trace by its caption.
struct TTraces {
    // Names[i] is the caption of Columns[i]; the two vectors are matched by index alone, so they
    // must keep the same length and order.
    std::vector<std::string> Names;
    std::vector<std::vector<double>> Columns;
    // An unknown caption fails the test and falls back to the first column, which lets the caller
    // carry on with a valid reference. The reference points into this object and lives no longer
    // than it does.
    const std::vector<double>& operator[](const std::string& Name) const {
        for (size_t i = 0; i < Names.size(); ++i)
            if (Names[i] == Name) return Columns[i];
        ADD_FAILURE() << "no trace " << Name;
        return Columns.at(0);
    }
};
TTraces ReadTraces(const fs::path& File) {
    TTraces T;
    std::ifstream In(File);
    std::string Line;
    // Cuts at each comma with no regard for quotes, so a caption must not contain one. A trailing
    // comma adds no empty cell: "a,b," gives two cells.
    auto Split = [](const std::string& L) {
        std::vector<std::string> Cells;
        std::stringstream S(L);
        for (std::string Cell; std::getline(S, Cell, ',');)
            Cells.push_back(Cell);
        return Cells;
    };
    std::getline(In, Line);
    T.Names = Split(Line);
    // The header alone fixes the number of columns, so this must come before the rows are read;
    // cells beyond that number are dropped below.
    T.Columns.resize(T.Names.size());
    while (std::getline(In, Line)) {
        const auto Cells = Split(Line);
        for (size_t i = 0; i < Cells.size() && i < T.Columns.size(); ++i)
            T.Columns[i].push_back(std::stod(Cells[i]));
    }
    return T;
}

// Min, max and mean of a trace over the samples from time From on (half a spacing early
// for the steps' jitter), worked by hand.
struct THand {
    // The extremes start beyond any real sample, so the first one taken replaces both.
    double Min = 1e300, Max = -1e300, Mean = 0;
};
// The window has no upper bound: it runs from From to the end of the trace. A From before the
// first sample, such as the -1 the callers pass, takes the whole trace. At least one sample must
// fall in the window, or the mean is zero divided by zero.
THand HandFrom(const TTraces& T, const std::string& Name, double From) {
    const std::vector<double>& Time = T["Time"];
    const std::vector<double>& X = T[Name];
    // The average step, which needs at least two samples: five samples from 0 to 0.4 s give 0.1 s,
    // so a From of 0.2 takes samples from 0.15 s on. A sample meant for 0.2 but stamped 0.1999 is
    // therefore still counted.
    const double Spacing = (Time.back() - Time.front()) / double(Time.size() - 1);
    THand H;
    size_t Count = 0;
    for (size_t i = 0; i < X.size(); ++i)
        if (Time[i] >= From - Spacing / 2) {
            H.Min = std::min(H.Min, X[i]);
            H.Max = std::max(H.Max, X[i]);
            // Mean holds the running sum until the division after the loop.
            H.Mean += X[i];
            ++Count;
        }
    H.Mean /= double(Count);
    return H;
}

} // namespace

TEST_F(SimAnalysisCli, SummaryAsTableAndJsonAgreeWithTheStatistics) {
    // One second at 60 Hz after a second's delay is sixty whole periods, all of them settled:
    // the summary's window is the whole run, so its figures are the results' own.
    const std::vector<std::string> Run = {"-f", "60", "-d", "1", Example("default.rpx")};
    // Extra is taken by value, so each call extends its own copy and Run stays unchanged for the
    // next output format. The extra options end up ahead of the design's path.
    auto With = [&](std::vector<std::string> Extra) {
        Extra.insert(Extra.end(), Run.begin(), Run.end());
        return Sim(Extra);
    };
    const TRun Table = With({"--summary"});
    ASSERT_EQ(Table.Code, 0) << Table.Err;
    for (const char* Text :
         {"Figures over the last 60 whole mains periods at 60 Hz (1.0000s to 2.0000s)",
          "The supply has settled", "Transformer T1", "secondary RMS current", "secondary VA",
          "Rectifier D1", "repetitive peak current", "% of IFRM", "% of IFSM", "% of PIV",
          "Capacitor C1", "RMS ripple current", "Load I1", "mean voltage", "peak-to-peak ripple",
          "RMS ripple below the mean"})
        EXPECT_NE(Table.Out.find(Text), std::string::npos) << Text << "\n" << Table.Out;
    // The summary replaces the statistics table.
    EXPECT_EQ(Table.Out.find("Result "), std::string::npos) << Table.Out;

    const TRun Json = With({"--summary", "-o", "json"});
    ASSERT_EQ(Json.Code, 0) << Json.Err;
    const TJson J = ParseJson(Json.Out);
    const TJson& S = J.at("summary");
    EXPECT_EQ(S.at("periods").get<double>(), 60);
    EXPECT_EQ(S.at("window_periods").get<double>(), 60);
    EXPECT_EQ(S.at("left_out_periods").get<double>(), 0);
    EXPECT_TRUE(S.at("settled").get<bool>());
    EXPECT_FALSE(S.at("trend_removed").get<bool>());
    EXPECT_TRUE(S.at("suggested_delay").is_null());
    EXPECT_EQ(S.at("mains_frequency").get<double>(), 60);
    // Key selects the statistic, so despite its name this also fetches "rms", "max" or "diff". The
    // fallback is written 0.0 because both returns of the lambda must deduce to double.
    auto Mean = [&](const std::string& Caption, const char* Key) {
        for (const TJson& R : J.at("results"))
            if (R.at("name").get<std::string>() == Caption) return R.at(Key).get<double>();
        ADD_FAILURE() << Caption;
        return 0.0;
    };
    const TJson* Load = FindItem(S.at("items"), "I1");
    ASSERT_NE(Load, nullptr);
    EXPECT_EQ(Load->at("kind").get<std::string>(), "load");
    const TJson& LF = Load->at("figures");
    EXPECT_NEAR(LF.at("mean_voltage").at("value").get<double>(), Mean("V(I1)", "mean"), 1e-9);
    EXPECT_NEAR(LF.at("ripple_pp").at("value").get<double>(), Mean("V(I1)", "diff"), 1e-9);
    EXPECT_EQ(LF.at("ripple_db").at("unit").get<std::string>(), "dB");
    const TJson* T = FindItem(S.at("items"), "T1");
    ASSERT_NE(T, nullptr);
    const double Irms = Mean("I(T1)", "rms"), Vrms = Mean("V(T1)", "rms");
    EXPECT_NEAR(T->at("figures").at("rms_current").at("value").get<double>(), Irms, 1e-9);
    // Apparent power is the product of the two RMS values, not the mean of the instantaneous
    // product, which would be the real power.
    EXPECT_NEAR(T->at("figures").at("va").at("value").get<double>(), Irms * Vrms, 1e-9);
    const TJson* D = FindItem(S.at("items"), "D1");
    ASSERT_NE(D, nullptr);
    const TJson& Peak = D->at("figures").at("peak_current");
    EXPECT_EQ(Peak.at("rating_name").get<std::string>(), "IFRM");
    EXPECT_NEAR(Peak.at("value").get<double>(), Mean("I(D1)", "max"), 1e-9);
    // The percentage must follow from the value and rating printed beside it: 2 A against a rating
    // of 10 A would read 20.
    EXPECT_NEAR(Peak.at("percent").get<double>(),
                Peak.at("value").get<double>() / Peak.at("rating").get<double>() * 100, 1e-9);

    const TRun Csv = With({"--summary", "-o", "csv"});
    ASSERT_EQ(Csv.Code, 0) << Csv.Err;
    EXPECT_EQ(Lines(Csv.Out).at(0), "Element,Kind,Figure,Value,Unit,Rating,Percent");
    // The leading newline pins the match to the start of a row.
    EXPECT_NE(Csv.Out.find("\nI1,load,mean_voltage,"), std::string::npos) << Csv.Out;
}

TEST_F(SimAnalysisCli, FromSwitchOnTheSteadyFiguresLeaveTheChargeUpOut) {
    // The default design with no delay: the first periods are the capacitor charging through
    // a surge of about 9 A. The repetitive peak and the ripple are the settled periods' alone.
    const fs::path Traces = Dir / "traces.csv";
    const TRun R = Sim({"--summary", "-o", "json", "--traces", Traces.string(), "-d", "0",
                        Example("default.rpx")});
    ASSERT_EQ(R.Code, 0) << R.Err;
    const TJson J = ParseJson(R.Out);
    const TJson& S = J.at("summary");
    const std::string Note = S.at("note").get<std::string>();
    ASSERT_TRUE(S.at("settled").get<bool>()) << Note;
    EXPECT_GT(S.at("left_out_periods").get<double>(), 0) << Note;
    // Periods kept and periods left out must add up to the window: 60 periods with 6 left out
    // leave 54.
    EXPECT_EQ(S.at("periods").get<double>() + S.at("left_out_periods").get<double>(),
              S.at("window_periods").get<double>());
    const double Start = S.at("start").get<double>();
    EXPECT_GT(Start, 0);
    EXPECT_NE(Note.find("left out"), std::string::npos) << Note;

    const TTraces T = ReadTraces(Traces);
    // Start comes from the report itself, so the hand figures cover the same samples as the
    // summary's steady part. The second figure of each pair covers the charge-up as well.
    const THand D = HandFrom(T, "I(D1)", Start), DAll = HandFrom(T, "I(D1)", -1);
    const THand V = HandFrom(T, "V(I1)", Start), VAll = HandFrom(T, "V(I1)", -1);
    EXPECT_NEAR(FigureValue(S, "D1", "peak_current"), D.Max, 1e-9);
    EXPECT_NEAR(FigureValue(S, "D1", "surge_current"), DAll.Max, 1e-9);
    EXPECT_NEAR(FigureValue(S, "I1", "ripple_pp"), V.Max - V.Min, 1e-9);
    EXPECT_NEAR(FigureValue(S, "I1", "mean_voltage"), V.Mean, 1e-9);
    // The surge stays in its own line; the repetitive peak is far below it and within IFRM.
    EXPECT_LT(D.Max, DAll.Max / 4);
    const TJson& Peak = FindItem(S.at("items"), "D1")->at("figures").at("peak_current");
    EXPECT_LT(Peak.at("percent").get<double>(), 100);
    EXPECT_LT(V.Max - V.Min, (VAll.Max - VAll.Min) / 10);

    // The table says the same.
    const TRun Table = Sim({"--summary", "-d", "0", Example("default.rpx")});
    ASSERT_EQ(Table.Code, 0) << Table.Err;
    EXPECT_NE(Table.Out.find("The supply has settled"), std::string::npos) << Table.Out;
    EXPECT_NE(Table.Out.find("left out"), std::string::npos) << Table.Out;
    // Ties the table to the peak found in the JSON run's traces, formatted with the shared
    // formatter so that the rounding agrees.
    EXPECT_NE(Table.Out.find(FormatEngineering(D.Max) + "A"), std::string::npos) << Table.Out;
}

TEST_F(SimAnalysisCli, ASlowChargeUpIsNotSettledAndSaysHowFastAndHowLong) {
    // The half-wave bias supply, 10 k / 47 uF into 100 k: a time constant near 0.43 s, so a
    // second after switch-on its load still climbs by volts though one period changes it by
    // 0.04 %.
    const std::string Design = Example("half-wave-bias-supply.rpx");
    const fs::path Traces = Dir / "traces.csv";
    const TRun R = Sim({"--summary", "-o", "json", "--traces", Traces.string(), "-d", "1", Design});
    ASSERT_EQ(R.Code, 0) << R.Err;
    const TJson Parsed = ParseJson(R.Out);
    const TJson& S = Parsed.at("summary");
    const std::string Note = S.at("note").get<std::string>();
    EXPECT_FALSE(S.at("settled").get<bool>()) << Note;
    EXPECT_TRUE(S.at("trend_removed").get<bool>());
    EXPECT_NE(Note.find("The supply has not settled yet"), std::string::npos) << Note;
    EXPECT_NE(Note.find("V/s"), std::string::npos) << Note;
    EXPECT_NE(Note.find("reporting delay of about"), std::string::npos) << Note;
    // "has settled" is not contained in "has not settled yet", so this can't trip over the message
    // expected above.
    EXPECT_EQ(Note.find("has settled"), std::string::npos) << Note;

    // The rate against the traces: the last two periods' means, by hand.
    const TTraces T = ReadTraces(Traces);
    // No -f is given for this run, and the hand calculation takes the mains as 60 Hz.
    const double Period = 1.0 / 60, End = S.at("end").get<double>();
    const double Last = HandFrom(T, "V(R2)", End - Period).Mean;
    const std::vector<double>& Time = T["Time"];
    const std::vector<double>& V = T["V(R2)"];
    double Prev = 0;
    int Count = 0;
    // HandFrom has no upper bound, so the period before the last is summed here. Both edges sit 30
    // us early, so a sample stamped just ahead of a boundary counts for the period that follows
    // it. With End at 2 s the range is 1.966637 s to 1.983303 s.
    for (size_t i = 0; i < V.size(); ++i)
        if (Time[i] >= End - 2 * Period - 3e-5 && Time[i] < End - Period - 3e-5) {
            Prev += V[i];
            ++Count;
        }
    Prev /= Count;
    // The two means lie one period apart, so their difference over the period is the slope: 0.01 V
    // per period would be 0.6 V/s.
    const double Rate = (Last - Prev) / Period;
    EXPECT_LT(std::fabs(Last - Prev) / Prev, 0.001); // what one period's change showed
    EXPECT_NEAR(S.at("drift_per_second").get<double>(), Rate, 0.05 * Rate);
    // The capacitor sees 10 k in parallel with 100 k, about 9.09 k, and 9.09 k times 47 uF is
    // 0.427 s.
    EXPECT_NEAR(S.at("time_constant").get<double>(), 0.43, 0.03);
    // What is left: the settled mean (ten seconds on) less the last period's.
    const TRun Settled = Sim({"--summary", "-o", "json", "-d", "10", Design});
    ASSERT_EQ(Settled.Code, 0) << Settled.Err;
    const TJson Parsed10 = ParseJson(Settled.Out);
    const TJson& S10 = Parsed10.at("summary");
    EXPECT_TRUE(S10.at("settled").get<bool>()) << S10.at("note").get<std::string>();
    EXPECT_FALSE(S10.at("trend_removed").get<bool>());
    // Ten seconds is over 23 time constants, so what remains of the climb by then is negligible
    // and this can serve as the final value.
    const double Final = FigureValue(S10, "R2", "mean_voltage");
    EXPECT_NEAR(S.at("remaining_drift").get<double>(), Final - Last, 0.1 * (Final - Last));

    // The ripple with the trend removed is the ripple, not the climb: near the settled
    // ripple, where the plain swing of the window is ten thousand times more.
    const TJson& Pp = FindItem(S.at("items"), "R2")->at("figures").at("ripple_pp");
    EXPECT_TRUE(Pp.at("trend_removed").get<bool>());
    const double SettledPp = FigureValue(S10, "R2", "ripple_pp");
    // The band is the same ratio both ways: a settled ripple of 3 mV allows 2 mV to 4.5 mV.
    EXPECT_GT(Pp.at("value").get<double>(), SettledPp / 1.5);
    EXPECT_LT(Pp.at("value").get<double>(), SettledPp * 1.5);
    const THand Whole = HandFrom(T, "V(R2)", -1);
    EXPECT_GT(Whole.Max - Whole.Min, 1000 * SettledPp);

    // The suggested delay settles the same run.
    const double Delay = S.at("suggested_delay").get<double>();
    EXPECT_GT(Delay, 2);
    EXPECT_LT(Delay, 20);
    // Feeds the suggestion back as the delay of a new run, which shows that the number works and
    // not just that it lies in a plausible range.
    const TRun Later = Sim({"--summary", "-o", "json", "-d", FormatGeneral(Delay), Design});
    ASSERT_EQ(Later.Code, 0) << Later.Err;
    EXPECT_TRUE(ParseJson(Later.Out).at("summary").at("settled").get<bool>());

    // The table.
    const TRun Table = Sim({"--summary", "-d", "1", Design});
    ASSERT_EQ(Table.Code, 0) << Table.Err;
    for (const char* Text : {"The supply has not settled yet", "V/s", "reporting delay of about",
                             "peak-to-peak ripple, trend removed", "RMS ripple, trend removed",
                             "repetitive peak current, not settled"})
        EXPECT_NE(Table.Out.find(Text), std::string::npos) << Text << "\n" << Table.Out;
}

// At 50 Hz a period lasts 20 ms, so the 60 ms window holds just three of them.
TEST_F(SimAnalysisCli, ShortRunSaysTheSupplyHasNotSettled) {
    // The choke-input valve supply swings for much longer than 60 ms.
    const TRun R = Sim(
        {"--summary", "-f", "50", "-t", "60", Example("valve-fullwave-choke-input-pushpull.rpx")});
    ASSERT_EQ(R.Code, 0) << R.Err;
    EXPECT_NE(R.Out.find("The supply has not settled yet"), std::string::npos) << R.Out;
    const TRun J = Sim({"--summary", "-o", "json", "-f", "50", "-t", "60",
                        Example("valve-fullwave-choke-input-pushpull.rpx")});
    ASSERT_EQ(J.Code, 0) << J.Err;
    EXPECT_FALSE(ParseJson(J.Out).at("summary").at("settled").get<bool>());
}

TEST_F(SimAnalysisCli, SpectrumPrintsTheFirstTwentyHarmonics) {
    const std::string Design = Example("solid-state-bridge-crc.rpx");
    const TRun Table = Sim({"-f", "50", "--spectrum", "V(C2)", Design});
    ASSERT_EQ(Table.Code, 0) << Table.Err;
    const auto L = Lines(Table.Out);
    // Other lines may come before the spectrum, so its header is searched for by its first word.
    // If it is missing, Header ends at the line count and the assertion below stops the test
    // before anything is indexed.
    size_t Header = 0;
    while (Header < L.size() && L[Header].rfind("Harmonic", 0) != 0)
        ++Header;
    // The header, the DC row and twenty harmonics make 22 lines, so with Header at 5 there must be
    // at least 27 lines. This guards the indexing that follows.
    ASSERT_LT(Header + 22, L.size() + 1) << Table.Out;
    EXPECT_NE(L[Header].find("dBV"), std::string::npos);
    EXPECT_NE(L[Header + 1].find("DC"), std::string::npos);
    for (int H = 1; H <= 20; ++H) {
        // The DC row sits between the header and harmonic 1, hence the extra 1: harmonic 1 is at
        // Header + 2.
        std::istringstream Row(L[Header + 1 + H]);
        int N = 0;
        std::string Frequency;
        Row >> N >> Frequency;
        EXPECT_EQ(N, H);
        EXPECT_EQ(Frequency, FormatEngineering(50.0 * H) + "Hz"); // 50Hz .. 1kHz
    }
    // Nothing may follow the twentieth harmonic.
    EXPECT_EQ(L.size(), Header + 22) << Table.Out;
    EXPECT_NE(Table.Out.find("20*log10(peak/sqrt(2)) dBV"), std::string::npos);

    const TRun Json = Sim({"-f", "50", "--spectrum", "V(C2)", "-o", "json", Design});
    ASSERT_EQ(Json.Code, 0) << Json.Err;
    // Copied rather than bound by reference, because the parsed document is a temporary that is
    // gone after this statement.
    const TJson S = ParseJson(Json.Out).at("spectrum");
    EXPECT_EQ(S.at("result").get<std::string>(), "V(C2)");
    EXPECT_EQ(S.at("unit").get<std::string>(), "dBV");
    const TJson& H = S.at("harmonics");
    ASSERT_EQ(H.size(), 20u);
    // A bridge's ripple repeats every half period: the second harmonic leads.
    double Strongest = -1e9;
    int At = 0;
    for (const TJson& Row : H) {
        // The level is taken from the RMS value against 1 V: 0.01 V gives -40 dBV.
        EXPECT_NEAR(Row.at("level").get<double>(), 20 * std::log10(Row.at("rms").get<double>()),
                    1e-9);
        if (Row.at("level").get<double>() > Strongest) {
            Strongest = Row.at("level").get<double>();
            At = static_cast<int>(Row.at("harmonic").get<double>());
        }
    }
    // On 50 Hz mains this is the 100 Hz line.
    EXPECT_EQ(At, 2);
    // Twenty decibels is a factor of ten in voltage, so the mains frequency itself must stay below
    // a tenth of the leading ripple.
    EXPECT_LT(H[0].at("level").get<double>(), Strongest - 20);
    // The statistics still come with it.
    EXPECT_TRUE(ParseJson(Json.Out).at("results").is_array());
}

TEST_F(SimAnalysisCli, SpectrumOfACurrentReadsDbaAndAnUnknownResultExitsWith2) {
    const TRun R = Sim({"--spectrum", "I(C1)", "-o", "csv", Example("default.rpx")});
    ASSERT_EQ(R.Code, 0) << R.Err;
    // The header is the second line, as one line comes before it. The last column's unit follows
    // the quantity asked for, dBA for a current where a voltage has dBV.
    EXPECT_EQ(Lines(R.Out).at(1), "Harmonic,Frequency,RMS,dBA");
    // The names fail in different ways: an element the design lacks, an element without a
    // quantity, an unknown quantity and an empty element.
    for (const char* Bad : {"V(C9)", "C1", "X(C1)", "V()"}) {
        const TRun B = Sim({"--spectrum", Bad, Example("default.rpx")});
        EXPECT_EQ(B.Code, 2) << Bad;
        EXPECT_NE(B.Err.find("no result"), std::string::npos) << B.Err;
        // A refused name must leave standard output empty, so a script reading it never gets a
        // partial table.
        EXPECT_TRUE(B.Out.empty()) << Bad;
    }
}
