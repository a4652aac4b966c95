// rplx2-sim's design summary and spectrum, as table, CSV and JSON.
#include "CliSupport.h"
#include "uFormat.h"
#include "uJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace cli_test;

namespace {

// Each test runs rplx2-sim, stops on a wrong exit code before it parses anything, and then looks
// for the same figures in the table, JSON or CSV output. Expected numbers come mostly from the
// run's own results array, so the tests check that the outputs agree rather than pin absolute
// values.
class SimAnalysisCli : public TCliTest {};

std::string Example(const char* Name) {
    return (Examples / Name).string();
}

// The result points into Items, so the parsed document must outlive it. With no match it is
// nullptr, which callers must rule out before they dereference it.
const TJson* FindItem(const TJson& Items, const std::string& Element) {
    for (const TJson& I : Items)
        if (I.at("element").get<std::string>() == Element) return &I;
    return nullptr;
}

} // namespace

TEST_F(SimAnalysisCli, SummaryAsTableAndJsonAgreeWithTheStatistics) {
    // One second at 60 Hz is sixty whole periods: the summary's window is the whole run, so
    // its figures are the results' own.
    const std::vector<std::string> Run = {"-f", "60", Example("default.rpx")};
    // The extra options go in front of the frequency and design, so every format reports the same
    // run and the design file stays the last argument.
    auto With = [&](std::vector<std::string> Extra) {
        Extra.insert(Extra.end(), Run.begin(), Run.end());
        return Sim(Extra);
    };
    const TRun Table = With({"--summary"});
    ASSERT_EQ(Table.Code, 0) << Table.Err;
    for (const char* Text :
         {"Figures over the last 60 whole mains periods at 60 Hz (0s to 1.0000s)", "has settled",
          "Transformer T1", "secondary RMS current", "secondary VA", "Rectifier D1",
          "repetitive peak current", "The window starts at switch-on", "% of IFRM", "% of IFSM",
          "% of PIV", "Capacitor C1", "RMS ripple current", "Load I1", "mean voltage",
          "peak-to-peak ripple", "RMS ripple below the mean"})
        EXPECT_NE(Table.Out.find(Text), std::string::npos) << Text << "\n" << Table.Out;
    // The summary replaces the statistics table.
    EXPECT_EQ(Table.Out.find("Result "), std::string::npos) << Table.Out;

    const TRun Json = With({"--summary", "-o", "json"});
    ASSERT_EQ(Json.Code, 0) << Json.Err;
    const TJson J = ParseJson(Json.Out);
    // S refers into J, which is why the parsed document is kept in a named local.
    const TJson& S = J.at("summary");
    EXPECT_EQ(S.at("periods").get<double>(), 60);
    EXPECT_TRUE(S.at("settled").get<bool>());
    EXPECT_EQ(S.at("mains_frequency").get<double>(), 60);
    // Key picks any statistic of the result, not just its mean. A lambda that returns a value
    // cannot use ASSERT, so an unknown caption records a failure and returns 0.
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
    // The VA figure is the product of the two RMS values, not the average of the instantaneous
    // product.
    EXPECT_NEAR(T->at("figures").at("va").at("value").get<double>(), Irms * Vrms, 1e-9);
    const TJson* D = FindItem(S.at("items"), "D1");
    ASSERT_NE(D, nullptr);
    const TJson& Peak = D->at("figures").at("peak_current");
    EXPECT_EQ(Peak.at("rating_name").get<std::string>(), "IFRM");
    EXPECT_NEAR(Peak.at("value").get<double>(), Mean("I(D1)", "max"), 1e-9);
    // The percentage is recomputed from the printed value and rating: 3 A against a 30 A rating
    // would have to read 10.
    EXPECT_NEAR(Peak.at("percent").get<double>(),
                Peak.at("value").get<double>() / Peak.at("rating").get<double>() * 100, 1e-9);

    const TRun Csv = With({"--summary", "-o", "csv"});
    ASSERT_EQ(Csv.Code, 0) << Csv.Err;
    EXPECT_EQ(Lines(Csv.Out).at(0), "Element,Kind,Figure,Value,Unit,Rating,Percent");
    // The leading newline ties the match to the start of a row.
    EXPECT_NE(Csv.Out.find("\nI1,load,mean_voltage,"), std::string::npos) << Csv.Out;
}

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
    size_t Header = 0;
    // Skips whatever precedes the harmonic table. If no header is found, Header ends at L.size()
    // and the next assertion fails.
    while (Header < L.size() && L[Header].rfind("Harmonic", 0) != 0)
        ++Header;
    // The header, the DC row and twenty harmonics make 22 lines, so the last index read below is
    // Header + 21. The assertion is fatal to keep those reads in range.
    ASSERT_LT(Header + 22, L.size() + 1) << Table.Out;
    EXPECT_NE(L[Header].find("dBV"), std::string::npos);
    EXPECT_NE(L[Header + 1].find("DC"), std::string::npos);
    for (int H = 1; H <= 20; ++H) {
        // DC occupies Header + 1, so harmonic H is one row further down. Extraction stops at white
        // space, so number and unit must be joined, as in 50Hz.
        std::istringstream Row(L[Header + 1 + H]);
        int N = 0;
        std::string Frequency;
        Row >> N >> Frequency;
        EXPECT_EQ(N, H);
        EXPECT_EQ(Frequency, FormatEngineering(50.0 * H) + "Hz"); // 50Hz .. 1kHz
    }
    EXPECT_EQ(L.size(), Header + 22) << Table.Out;
    EXPECT_NE(Table.Out.find("20*log10(peak/sqrt(2)) dBV"), std::string::npos);

    const TRun Json = Sim({"-f", "50", "--spectrum", "V(C2)", "-o", "json", Design});
    ASSERT_EQ(Json.Code, 0) << Json.Err;
    // This is a copy, because the parsed document is a temporary that ends with this statement.
    const TJson S = ParseJson(Json.Out).at("spectrum");
    EXPECT_EQ(S.at("result").get<std::string>(), "V(C2)");
    EXPECT_EQ(S.at("unit").get<std::string>(), "dBV");
    const TJson& H = S.at("harmonics");
    ASSERT_EQ(H.size(), 20u);
    // A bridge's ripple repeats every half period: the second harmonic leads.
    double Strongest = -1e9;
    int At = 0;
    for (const TJson& Row : H) {
        // The level is relative to 1 V RMS: 1 V gives 0 dBV and 0.01 V gives -40 dBV.
        EXPECT_NEAR(Row.at("level").get<double>(), 20 * std::log10(Row.at("rms").get<double>()),
                    1e-9);
        if (Row.at("level").get<double>() > Strongest) {
            Strongest = Row.at("level").get<double>();
            At = static_cast<int>(Row.at("harmonic").get<double>());
        }
    }
    EXPECT_EQ(At, 2);
    // Twenty decibels is a factor of ten in amplitude, so the 50 Hz component must stay below a
    // tenth of the 100 Hz one.
    EXPECT_LT(H[0].at("level").get<double>(), Strongest - 20);
    // The statistics still come with it.
    EXPECT_TRUE(ParseJson(Json.Out).at("results").is_array());
}

TEST_F(SimAnalysisCli, SpectrumOfACurrentReadsDbaAndAnUnknownResultExitsWith2) {
    const TRun R = Sim({"--spectrum", "I(C1)", "-o", "csv", Example("default.rpx")});
    ASSERT_EQ(R.Code, 0) << R.Err;
    // The column header is the second line here, unlike the summary's CSV, where it is the first.
    EXPECT_EQ(Lines(R.Out).at(1), "Harmonic,Frequency,RMS,dBA");
    // The cases are an element the design lacks, a name without V() or I(), a wrong letter and an
    // empty name.
    for (const char* Bad : {"V(C9)", "C1", "X(C1)", "V()"}) {
        const TRun B = Sim({"--spectrum", Bad, Example("default.rpx")});
        EXPECT_EQ(B.Code, 2) << Bad;
        EXPECT_NE(B.Err.find("no result"), std::string::npos) << B.Err;
        EXPECT_TRUE(B.Out.empty()) << Bad;
    }
}
