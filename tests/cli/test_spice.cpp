// rplx2-sim --to-spice, and the exported netlists run in ngspice: every shipped example and
// every source kind must simulate there without error, give every measurement, and agree with
// the model's mean load voltage within the difference measured for it.
#include "CliSupport.h"
#include "uJson.h"
#include "uSpiceExport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <functional>
#include <sys/wait.h>

namespace fs = std::filesystem;

using namespace cli_test;

namespace {

class SpiceCli : public TCliTest {
protected:
    // The design's run in both simulators; returns the model's and ngspice's mean of Result
    // over the reporting window, after checking that ngspice ran cleanly and measured every
    // result of the model's table.
    std::pair<double, double> Compare(const std::vector<std::string>& Design,
                                      const std::string& Result, double Delay, double TimeMs,
                                      const std::vector<std::string>& Settings = {}) {
        std::vector<std::string> Run = {"-d", std::to_string(Delay), "-t", std::to_string(TimeMs)};
        Run.insert(Run.end(), Settings.begin(), Settings.end());
        const fs::path Cir = Dir / "design.cir";
        std::vector<std::string> Args = Run;
        Args.insert(Args.end(), {"--to-spice", Cir.string()});
        Args.insert(Args.end(), Design.begin(), Design.end());
        const TRun Export = Sim(Args);
        EXPECT_EQ(Export.Code, 0) << Export.Err;

        const TRun Spice = Exec("ngspice", {"-b", Cir.string()});
        EXPECT_EQ(Spice.Code, 0) << Spice.Out << Spice.Err;
        for (const char* Bad : {"rror", "too small", "aborted", "singular"}) {
            EXPECT_EQ(Spice.Out.find(Bad), std::string::npos) << Spice.Out;
            EXPECT_EQ(Spice.Err.find(Bad), std::string::npos) << Spice.Err;
        }
        const auto Measures = ReadSpiceMeasures(Spice.Out);

        Args = Run;
        Args.insert(Args.end(), {"-o", "json", "--no-warnings"});
        Args.insert(Args.end(), Design.begin(), Design.end());
        const TRun Model = Sim(Args);
        EXPECT_EQ(Model.Code, 0) << Model.Err;
        const TJson J = ParseJson(Model.Out);
        double ModelMean = NAN;
        for (const TJson& R : J.at("results")) {
            const std::string Name = R.at("name").get<std::string>();
            for (const char* Stat : {"avg", "min", "max", "rms"})
                EXPECT_TRUE(Measures.count(SpiceMeasureName(Name, Stat)))
                    << SpiceMeasureName(Name, Stat);
            if (Name == Result) ModelMean = R.at("mean").get<double>();
        }
        const auto It = Measures.find(SpiceMeasureName(Result, "avg"));
        return {ModelMean, It == Measures.end() ? NAN : It->second};
    }
    // The step calls of a JSON design's run.
    double StepsOf(const fs::path& Json, double Delay, double TimeMs) {
        const TRun R = Sim({"-d", std::to_string(Delay), "-t", std::to_string(TimeMs), "-o", "json",
                            "--no-warnings", "--from-json", Json.string()});
        EXPECT_EQ(R.Code, 0) << R.Err;
        return ParseJson(R.Out).at("steps").get<double>();
    }
    // Checks that the JSON design agrees with ngspice on Result's mean within Percent.
    void ExpectAgrees(const char* What, const fs::path& Json, const std::string& Result,
                      double Delay, double TimeMs, double Percent);
};

// Difference of the means in percent of the model's.
double PercentOff(const std::pair<double, double>& M) {
    return 100 * (M.second - M.first) / M.first;
}

void SpiceCli::ExpectAgrees(const char* What, const fs::path& Json, const std::string& Result,
                            double Delay, double TimeMs, double Percent) {
    const auto M = Compare({"--from-json", Json.string()}, Result, Delay, TimeMs);
    ASSERT_TRUE(std::isfinite(M.first) && std::isfinite(M.second));
    std::printf("%s: RPLX2 %.6g V, ngspice %.6g V, %+.3f %%\n", What, M.first, M.second,
                PercentOff(M));
    EXPECT_LT(std::abs(PercentOff(M)), Percent);
}

TEST_F(SpiceCli, WritesTheNetlistAndRefusesWhatItCannot) {
    const fs::path Cir = Dir / "default.cir";
    const TRun R =
        Sim({"-f", "50", "-a", "high", "-d", "2", "-t", "300", "--leak", "7", "--soft-start",
             "--to-spice", Cir.string(), (Examples / "default.rpx").string()});
    ASSERT_EQ(R.Code, 0) << R.Err;
    EXPECT_TRUE(R.Out.empty()) << "no run, no table";
    const std::string Net = ReadAll(Cir);
    EXPECT_EQ(Net.rfind("* RPLX2 design default.rpx\n", 0), 0u)
        << "the title line names the design";
    // The run's step (half of 2.5e-5 s at 50 Hz) is the largest step; the window 2 s to 2.3 s.
    EXPECT_NE(Net.find("\n.tran 2.5e-05 2.3 2 1.25e-05 uic\n"), std::string::npos) << Net;
    EXPECT_NE(Net.find("r_leak a k 1e+07\n"), std::string::npos);
    EXPECT_NE(Net.find("*min(2*time,1)"), std::string::npos) << "soft start ramps the mains";
    EXPECT_NE(Net.find("\n.meas tran v_i1_avg AVG v(n0) from=2 to=2.3\n"), std::string::npos);

    // A path that cannot be written, and a design that cannot be read, write nothing.
    const TRun NoDir = Sim({"--to-spice", (Dir / "no" / "such" / "x.cir").string(),
                            (Examples / "default.rpx").string()});
    EXPECT_EQ(NoDir.Code, 2);
    EXPECT_NE(NoDir.Err.find("Unable to save"), std::string::npos) << NoDir.Err;
    const TRun NoDesign =
        Sim({"--to-spice", (Dir / "y.cir").string(), (Dir / "none.rpx").string()});
    EXPECT_EQ(NoDesign.Code, 2);
    EXPECT_FALSE(fs::exists(Dir / "y.cir"));
}

// Reporting delays long enough for every stage to settle (the slow RC chains of the half-wave
// bias supply and the decoupled preamp take about three seconds), then 200 ms of reporting.
// The tolerance is the difference measured at 60 Hz, medium accuracy, 1 Mohm leak, rounded up
// with some room: the model takes the rectifier's resistance at the current the whole driving
// voltage would pass, which is lower than the resistance at the current that flows, so its
// solid-state supplies come out higher by about one diode drop's share (two in a bridge).
struct TExampleCase {
    const char* File;
    const char* Load;
    double Delay;
    double Tolerance; // percent
};
const TExampleCase ExampleCases[] = {
    {"default.rpx", "V(I1)", 1, 5},                               // measured -3.4 %
    {"half-wave-bias-supply.rpx", "V(R2)", 3, 1},                 // measured -0.4 %
    {"solid-state-bridge-crc.rpx", "V(R2)", 1, 6},                // measured -4.2 %
    {"solid-state-voltage-doubler.rpx", "V(R2)", 1, 1},           // measured -0.3 %
    {"stepped-load-test.rpx", "V(I1)", 1, 5},                     // measured -3.6 %
    {"valve-cap-input-rc-decoupling-preamp.rpx", "V(I3)", 3, 4},  // measured -2.6 %
    {"valve-fullwave-choke-input-pushpull.rpx", "V(R1)", 1, 0.5}, // measured -0.02 %
};

TEST_F(SpiceCli, ShippedExamplesAgreeWithNgspice) {
    size_t Seen = 0;
    for (const TExampleCase& C : ExampleCases) {
        SCOPED_TRACE(C.File);
        ASSERT_TRUE(fs::exists(Examples / C.File));
        ++Seen;
        const auto M = Compare({(Examples / C.File).string()}, C.Load, C.Delay, 200);
        ASSERT_TRUE(std::isfinite(M.first) && std::isfinite(M.second));
        std::printf("%s %s: RPLX2 %.4g V, ngspice %.4g V, %+.2f %%\n", C.File, C.Load, M.first,
                    M.second, PercentOff(M));
        EXPECT_LT(std::abs(PercentOff(M)), C.Tolerance);
    }
    // A newly shipped example needs its row here.
    size_t Shipped = 0;
    for (const auto& E : fs::directory_iterator(Examples))
        Shipped += E.path().extension() == ".rpx";
    EXPECT_EQ(Seen, Shipped);
}

// Soft start (a ramped sine, ramped sink schedules), 50 Hz, low accuracy and the largest leak.
TEST_F(SpiceCli, OtherRunSettingsAgreeWithNgspice) {
    for (const char* File : {"default.rpx", "stepped-load-test.rpx"}) {
        SCOPED_TRACE(File);
        const auto M = Compare({(Examples / File).string()}, "V(I1)", 1, 200,
                               {"--soft-start", "-f", "50", "-a", "low", "--leak", "8"});
        ASSERT_TRUE(std::isfinite(M.first) && std::isfinite(M.second));
        std::printf("%s, soft start, 50 Hz: RPLX2 %.4g V, ngspice %.4g V, %+.2f %%\n", File,
                    M.first, M.second, PercentOff(M));
        EXPECT_LT(std::abs(PercentOff(M)), 5); // measured -3.4 % and -3.6 %
    }
}

// Each of the eight source classes with a capacitor and a resistor: the wiring of the
// half-wave, full-wave, bridge and doubler netlists, solid state and valve.
struct TKindCase {
    const char* Source;
    const char* Tail; // the source's values after the rectifier name
    const char* Rect;
    const char* Load;
    double Tolerance; // percent
};
const TKindCase KindCases[] = {
    {"TBlockSourceHWS", "\"TransformerVoltage\": 12, \"SourceResistance\": 1", "1N4007", "1000",
     2}, // -1.3 %
    {"TBlockSourceHWT", "\"TransformerVoltage\": 300, \"SourceResistance\": 50", "5AR4", "10000",
     3}, // -2.2 %
    {"TBlockSourceFWS", "\"TransformerVoltage\": 12, \"SourceResistance\": 1", "1N4007", "1000",
     2}, // -0.9 %
    {"TBlockSourceFWT", "\"TransformerVoltage\": 300, \"SourceResistance\": 50", "5AR4", "10000",
     2}, // -1.1 %
    {"TBlockSourceBRS", "\"TransformerVoltage\": 12, \"SourceResistance\": 1", "1N4007", "1000",
     2}, // -0.9 %
    {"TBlockSourceBRT", "\"TransformerVoltage\": 300, \"SourceResistance\": 50", "5AR4", "10000",
     2}, // -1.4 %
    {"TBlockSourceVDS",
     "\"TransformerVoltage\": 12, \"SourceResistance\": 1, \"Capacitance1\": 0.001, \"ESR1\": 0.1, "
     "\"Capacitance2\": 0.001, \"ESR2\": 0.1",
     "1N4007", "1000", 4}, // -3.0 %
    {"TBlockSourceVDT",
     "\"TransformerVoltage\": 300, \"SourceResistance\": 50, \"Capacitance1\": 0.0001, \"ESR1\": "
     "1, "
     "\"Capacitance2\": 0.0001, \"ESR2\": 1",
     "5AR4", "20000", 8}, // -7.1 %: the model's second rectifier has no drop
};

TEST_F(SpiceCli, EverySourceKindAgreesWithNgspice) {
    for (const TKindCase& C : KindCases) {
        SCOPED_TRACE(C.Source);
        const fs::path Json = Dir / "kind.json";
        std::ofstream(Json) << "{\"blocks\": [{\"class\": \"" << C.Source << "\", \"RectName\": \""
                            << C.Rect << "\", " << C.Tail
                            << "}, {\"class\": \"TBlockFilterC\", \"Capacitance\": 0.00047, "
                               "\"ESR\": 0.1}, {\"class\": \"TBlockLoadR\", \"Resistance\": "
                            << C.Load << "}]}";
        const auto M = Compare({"--from-json", Json.string()}, "V(R1)", 0.5, 100);
        ASSERT_TRUE(std::isfinite(M.first) && std::isfinite(M.second));
        std::printf("%s: RPLX2 %.4g V, ngspice %.4g V, %+.2f %%\n", C.Source, M.first, M.second,
                    PercentOff(M));
        EXPECT_LT(std::abs(PercentOff(M)), C.Tolerance);
    }
}

} // namespace

namespace {

// A half-wave valve source into a choke: while the rectifier is off, the choke's path is the
// leak resistance, far faster than the step. The exact update of that path keeps the run
// within a small multiple of the same source into a capacitor, which no choke path limits
// (the choke's current limit still quarters steps at the rectifier's switching; refusing
// every stiff step made it 11 times), and agrees with ngspice on the load.
TEST_F(SpiceCli, StiffChokePathNeedsFewStepsAndAgreesWithNgspice) {
    const char* Source = "{\"blocks\": [{\"class\": \"TBlockSourceHWT\", \"RectName\": \"5AR4\", "
                         "\"TransformerVoltage\": 375, \"SourceResistance\": 60}, ";
    const char* Tail = ", {\"class\": \"TBlockLoadR\", \"Resistance\": 5000}]}";
    const fs::path Choke = Dir / "choke.json", Cap = Dir / "cap.json";
    std::ofstream(Choke) << Source
                         << "{\"class\": \"TBlockFilterLC\", \"Inductance\": 5, \"DCR\": 100, "
                            "\"Capacitance\": 4.7e-05, \"ESR\": 1}"
                         << Tail;
    std::ofstream(Cap) << Source
                       << "{\"class\": \"TBlockFilterC\", \"Capacitance\": 4.7e-05, "
                          "\"ESR\": 1}"
                       << Tail;
    const double ChokeSteps = StepsOf(Choke, 0.5, 500), CapSteps = StepsOf(Cap, 0.5, 500);
    std::printf("choke %.0f steps, capacitor %.0f steps\n", ChokeSteps, CapSteps);
    EXPECT_LE(ChokeSteps, 2.5 * CapSteps);
    ExpectAgrees("half-wave choke", Choke, "V(R1)", 0.5, 500, 0.05);
}

} // namespace

namespace {

// Paths far faster than the step advance exactly instead of quartering it, so a design with
// one takes the steps of the same design with a slow path, and agrees with ngspice on the load:
// a choke right of a tap, fed through the tap's left neighbour (10 mH behind 3 k, 3.3 us,
// against 301 ohm, 33 us), and a doubler whose capacitors charge through 60 mohm (0.6 us,
// where refusing took 85 times the steps) against 9 ohm.
TEST_F(SpiceCli, FastPathsTakeTheStepsOfSlowOnesAndAgreeWithNgspice) {
    const auto TapChoke = [](double DCR) {
        std::ostringstream S;
        S << "{\"blocks\": [{\"class\": \"TBlockSourceFWS\", \"RectName\": \"1N4007\", "
             "\"TransformerVoltage\": 300, \"SourceResistance\": 10}, "
             "{\"class\": \"TBlockFilterC\", \"Capacitance\": 1e-4, \"ESR\": 0.1}, "
             "{\"class\": \"TBlockFilterT\", \"Current1\": 0.05, \"Current2\": 0.05, "
             "\"StepTime\": 0}, {\"class\": \"TBlockFilterLC\", \"Inductance\": 0.01, \"DCR\": "
          << DCR
          << ", \"Capacitance\": 1e-5, \"ESR\": 1}, "
             "{\"class\": \"TBlockLoadR\", \"Resistance\": 5000}]}";
        return S.str();
    };
    const auto Doubler = [](double Ohms) {
        std::ostringstream S;
        S << "{\"blocks\": [{\"class\": \"TBlockSourceVDS\", \"RectName\": \"1N4007\", "
             "\"TransformerVoltage\": 100, \"SourceResistance\": "
          << Ohms << ", \"Capacitance1\": 1e-5, \"ESR1\": " << Ohms / 5
          << ", \"Capacitance2\": 1e-5, \"ESR2\": " << Ohms / 5
          << "}, {\"class\": \"TBlockFilterRC\", \"Resistance\": 100, \"Capacitance\": 1e-4, "
             "\"ESR\": 0.1}, {\"class\": \"TBlockLoadR\", \"Resistance\": 2000}]}";
        return S.str();
    };
    struct TCase {
        const char* Name;
        std::function<std::string(double)> Design;
        double Fast, Slow; // the value that makes the path fast, and slow
        const char* Load;
        double Delay, TimeMs, Percent;
    };
    const TCase Cases[] = {{"tap choke", TapChoke, 3000, 300, "V(R1)", 0.2, 100, 0.5},
                           {"doubler", Doubler, 0.05, 7.5, "V(R2)", 0.3, 200, 1}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const fs::path Fast = Dir / "fast-path.json", Slow = Dir / "slow-path.json";
        std::ofstream(Fast) << C.Design(C.Fast);
        std::ofstream(Slow) << C.Design(C.Slow);
        const double FastSteps = StepsOf(Fast, C.Delay, C.TimeMs),
                     SlowSteps = StepsOf(Slow, C.Delay, C.TimeMs);
        std::printf("%s: %.0f steps with the fast path, %.0f with the slow one\n", C.Name,
                    FastSteps, SlowSteps);
        EXPECT_LE(FastSteps, 1.5 * SlowSteps);
        ExpectAgrees(C.Name, Fast, C.Load, C.Delay, C.TimeMs, C.Percent);
    }
}

// A capacitor behind an ESR of ten times its load resistor or more barely holds the node they
// share: the load takes about what the rectifier passes, as in ngspice. Giving the load only
// the capacitor's EMF over ESR and load, and the rectifier the ESR alone, left the load's mean
// 43 % low behind a C, 30 % behind an RC, 10 % high behind an LC, and a doubler's some 70
// times too high.
TEST_F(SpiceCli, LoadBehindALargeESRAgreesWithNgspice) {
    const std::string Source =
        "{\"blocks\": [{\"class\": \"TBlockSourceFWS\", \"RectName\": "
        "\"1N4007\", \"TransformerVoltage\": 100, \"SourceResistance\": 1}, ";
    const std::string Load = "{\"class\": \"TBlockLoadR\", \"Resistance\": 100}]}";
    struct TCase {
        const char* Name;
        std::string Design;
    };
    const TCase Cases[] = {
        {"C",
         Source + "{\"class\": \"TBlockFilterC\", \"Capacitance\": 1e-4, \"ESR\": 1000}, " + Load},
        {"RC", Source +
                   "{\"class\": \"TBlockFilterC\", \"Capacitance\": 1e-4, \"ESR\": 0.1}, "
                   "{\"class\": \"TBlockFilterRC\", \"Resistance\": 10, \"Capacitance\": 1e-4, "
                   "\"ESR\": 1000}, " +
                   Load},
        {"LC", Source +
                   "{\"class\": \"TBlockFilterLC\", \"Inductance\": 1, \"DCR\": 10, "
                   "\"Capacitance\": 1e-4, \"ESR\": 1000}, " +
                   Load},
        {"doubler", "{\"blocks\": [{\"class\": \"TBlockSourceVDS\", \"RectName\": \"1N4007\", "
                    "\"TransformerVoltage\": 100, \"SourceResistance\": 1, \"Capacitance1\": "
                    "1e-4, \"ESR1\": 1000, \"Capacitance2\": 1e-4, \"ESR2\": 1000}, "
                    "{\"class\": \"TBlockLoadR\", \"Resistance\": 10}]}"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const fs::path Json = Dir / "esr.json";
        std::ofstream(Json) << C.Design;
        const std::string Result = std::string(C.Name) == "RC" ? "V(R2)" : "V(R1)";
        ExpectAgrees(C.Name, Json, Result, 0.5, 200, 2);
    }
}

// Capacitors far faster than the step with their source and ESR charge exactly over each step
// instead of refusing it down to the step threshold, stay below the crest and agree with
// ngspice on the load.
TEST_F(SpiceCli, CapacitorFasterThanTheStepAgreesWithNgspice) {
    const double Capacitances[] = {1e-6, 1e-7};
    for (const double Capacitance : Capacitances) {
        SCOPED_TRACE(Capacitance);
        const fs::path Json = Dir / "fast.json";
        std::ofstream(Json)
            << "{\"blocks\": [{\"class\": \"TBlockSourceFWS\", \"RectName\": "
               "\"1N4007\", \"TransformerVoltage\": 12, \"SourceResistance\": 0.1}, "
               "{\"class\": \"TBlockFilterC\", \"Capacitance\": "
            << Capacitance
            << ", \"ESR\": 0.001}, {\"class\": \"TBlockLoadR\", \"Resistance\": "
               "1000}]}";
        const TRun R =
            Sim({"-t", "200", "-o", "json", "--no-warnings", "--from-json", Json.string()});
        ASSERT_EQ(R.Code, 0) << R.Out << R.Err;
        const TJson J = ParseJson(R.Out);
        for (const TJson& Result : J.at("results")) {
            if (Result.at("name").get<std::string>() == "V(C1)") {
                EXPECT_LE(Result.at("max").get<double>(), 1.02 * 12 * 1.414);
            }
        }
        const auto M = Compare({"--from-json", Json.string()}, "V(R1)", 0.1, 100);
        ASSERT_TRUE(std::isfinite(M.first) && std::isfinite(M.second));
        std::printf("%g F: RPLX2 %.5g V, ngspice %.5g V, %+.2f %%\n", Capacitance, M.first,
                    M.second, PercentOff(M));
        EXPECT_LT(std::abs(PercentOff(M)), 2);
    }
}

} // namespace
