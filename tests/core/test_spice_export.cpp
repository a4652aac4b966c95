// The netlist export: the wiring of every source kind, the stages, the sinks' schedules, the
// rectifier law, the run settings, the measurements, and the reading of ngspice's output.
#include "Chains.h"
#include "uSpiceExport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Builds small power supply chains in memory, renders them as SPICE netlists and checks the text
// against the circuit and the model's own rules. SettingsOf turns plain numbers into run settings,
// and the SpiceExport fixture keeps such settings beside the inherited Blocks chain. Net() renders
// both as they stand at the call, so a test fills Blocks and adjusts Run or the rectifier entry
// first, then searches the returned string with LinesStarting and Has. Tests that build several
// chains clear Blocks in between. The last test needs no chain: it parses a piece of ngspice
// output held in the test.
TRunSettings SettingsOf(int Accuracy, double Mains, double LengthMs, double Delay, bool Soft,
                        int Leak) {
    TRunOptions O;
    O.Accuracy = Accuracy;
    O.MainsFrequency = Mains;
    O.RunLengthMs = LengthMs;
    O.ReportDelay = Delay;
    O.SoftStart = Soft;
    O.RectifierLeak = Leak;
    return RunSettingsFor(O);
}

class SpiceExport : public TChainTest {
protected:
    // 60 Hz, 200 ms reported after a 1 s delay, so the run ends at 1.2 s. Accuracy 1 gives a 5e-5
    // s interval and a step of 0.5 * 5e-5 * 50 / 60, about 2.08e-5 s. Expected strings below
    // depend on these values.
    TRunSettings Run = SettingsOf(1, 60, 200, 1, false, 6);

    std::string Net() { return SpiceNetlist(Blocks, Run, "test design"); }
    // Parent has to be set before the move, because B is empty afterwards.
    void Add(std::unique_ptr<TBlock> B) {
        B->Parent = &Blocks;
        Blocks.Add(std::move(B));
    }
};

// Returns the lines that begin with Prefix, in file order. The match is on the bare prefix, so
// ".end" also finds ".ends"; callers add a trailing space where a whole word is meant.
std::vector<std::string> LinesStarting(const std::string& Text, const std::string& Prefix) {
    std::vector<std::string> Found;
    std::istringstream In(Text);
    for (std::string L; std::getline(In, L);)
        if (L.rfind(Prefix, 0) == 0) Found.push_back(L);
    return Found;
}

bool Has(const std::string& Text, const std::string& Part) {
    return Text.find(Part) != std::string::npos;
}

TEST_F(SpiceExport, RunSettingsFollowTheMainWindowsRules) {
    // The step is half the report interval, scaled by 50 / Mains so that a mains period gets the
    // same number of steps at any frequency. At 400 Hz and accuracy 2 that is 0.5 * 2.5e-5 / 8 =
    // 1.5625e-6 s.
    struct {
        int Accuracy;
        double Mains, Interval, Step;
    } const Cases[] = {{0, 50, 1e-4, 5e-5},
                       {1, 60, 5e-5, 0.5 * 5e-5 * 50 / 60},
                       {2, 400, 2.5e-5, 0.5 * 2.5e-5 * 50 / 400}};
    for (const auto& C : Cases) {
        const TRunSettings R = SettingsOf(C.Accuracy, C.Mains, 300, 2, true, 5);
        // EXPECT_EQ on doubles tolerates no rounding, so the expected step is written as a product
        // rather than as a rounded decimal.
        EXPECT_EQ(R.ReportInterval, C.Interval);
        EXPECT_EQ(R.Step, C.Step);
        EXPECT_EQ(R.ReportDelay, 2);
        // The delay is in seconds and the length in milliseconds: 2 + 300 / 1000.
        EXPECT_EQ(R.EndTime, 2.3);
        EXPECT_TRUE(R.SoftStart);
        EXPECT_EQ(R.LeakResistance, 1e5);
    }
}

// Rectifier instances, sine sources and the element names RPLX2 gives, per source class.
TEST_F(SpiceExport, EverySourceKindIsWiredForItsTopology) {
    struct {
        // A plain function pointer, filled from lambdas without captures. They spell out the base
        // return type because a lambda returning a pointer to the derived block would not convert
        // to this type.
        std::unique_ptr<TBlock> (*Make)();
        // Rectifiers counts the "x_" instance lines and Sines the "v_t1" sources. Full wave needs
        // two of both, a bridge four rectifiers on one winding, a doubler two rectifiers on one
        // winding.
        int Rectifiers, Sines;
        const char* RectName;
        bool Doubler;
    } const Cases[] = {
        {[]() -> std::unique_ptr<TBlock> {
             return std::make_unique<TBlockSourceHWS>("1N4007", 12, 1);
         },
         1, 1, "D1", false},
        {[]() -> std::unique_ptr<TBlock> {
             return std::make_unique<TBlockSourceHWT>("5AR4", 300, 50);
         },
         1, 1, "D1", false},
        {[]() -> std::unique_ptr<TBlock> {
             return std::make_unique<TBlockSourceFWS>("1N4007", 12, 1);
         },
         2, 2, "D1", false},
        {[]() -> std::unique_ptr<TBlock> {
             return std::make_unique<TBlockSourceFWT>("5AR4", 300, 50);
         },
         2, 2, "D1", false},
        {[]() -> std::unique_ptr<TBlock> {
             return std::make_unique<TBlockSourceBRS>("1N4007", 12, 1);
         },
         4, 1, "BR1", false},
        {[]() -> std::unique_ptr<TBlock> {
             return std::make_unique<TBlockSourceBRT>("5AR4", 300, 50);
         },
         4, 1, "BR1", false},
        {[]() -> std::unique_ptr<TBlock> {
             return std::make_unique<TBlockSourceVDS>("1N4007", 12, 1, 1e-3, 0.1, 2e-3, 0.2);
         },
         2, 1, "D1", true},
        {[]() -> std::unique_ptr<TBlock> {
             return std::make_unique<TBlockSourceVDT>("5AR4", 300, 50, 1e-4, 1, 1e-4, 1);
         },
         2, 1, "D1", true},
    };
    for (const auto& C : Cases) {
        Blocks.Clear();
        Add(C.Make());
        Add(std::make_unique<TBlockFilterC>(4.7e-4, 0.1));
        Add(std::make_unique<TBlockLoadR>(1000));
        const std::string N = Net();
        SCOPED_TRACE(Blocks.Block(0)->ClassName() + "\n" + N);
        EXPECT_EQ(LinesStarting(N, "x_").size(), static_cast<size_t>(C.Rectifiers));
        EXPECT_EQ(LinesStarting(N, "v_t1").size(), static_cast<size_t>(C.Sines));
        // The four rectifiers of a bridge share one definition, so the count stays at one whatever
        // the topology.
        EXPECT_EQ(LinesStarting(N, ".subckt ").size(), 1u) << "one model per definition";
        // The peak is RMS times 1.414, not the square root of two.
        EXPECT_TRUE(Has(N, Blocks.Block(0)->ClassName() == "TBlockSourceHWS" ||
                                   Blocks.Block(0)->ClassName() == "TBlockSourceFWS" ||
                                   Blocks.Block(0)->ClassName() == "TBlockSourceBRS" ||
                                   Blocks.Block(0)->ClassName() == "TBlockSourceVDS"
                               ? "SIN(0 16.968 60 0 0 0)"
                               : "SIN(0 424.2 60 0 0 0)"));
        EXPECT_TRUE(Has(N, std::string("* T1: transformer")));
        EXPECT_TRUE(Has(N, std::string("* ") + C.RectName + ": "));
        // The doubler's own capacitors come first in the numbering; the filter's is C3.
        const char* Filter = C.Doubler ? "C3" : "C1";
        EXPECT_TRUE(Has(N, std::string("* ") + Filter + ": capacitor 0.00047 F, ESR 0.1 ohm"));
        if (C.Doubler) {
            // The doubler's capacitors are stacked: C1 ends at the node mid and C2 at ground. The
            // text stops before the values, which differ between the two doubler cases.
            EXPECT_TRUE(Has(N, "c_c1 c1_c mid "));
            EXPECT_TRUE(Has(N, "c_c2 c2_c 0 "));
            EXPECT_TRUE(Has(N, "* C1: capacitor ") && Has(N, "* C2: capacitor "));
        }
        // Every result of the model's table is measured four ways, exactly once.
        std::vector<std::string> Names;
        Blocks.GetElementNames(Names);
        for (const std::string& E : Names)
            for (const char* VI : {"V(", "I("})
                for (const char* Stat : {"avg", "min", "max", "rms"}) {
                    // For element C1 this asks for the name of "V(C1)" with "avg", which is
                    // v_c1_avg.
                    const std::string M = SpiceMeasureName(VI + E + ")", Stat);
                    EXPECT_EQ(LinesStarting(N, ".meas tran " + M + " ").size(), 1u) << M;
                }
        // Two quantities times four statistics make eight lines per element. The total rules out
        // extra measurements that the name by name search would not notice.
        EXPECT_EQ(LinesStarting(N, ".meas ").size(), Names.size() * 8);
    }
}

TEST_F(SpiceExport, StagesAndTheTranLine) {
    Build("S");
    Add(std::make_unique<TBlockFilterLC>(10, 150, 4.7e-5, 2));
    Add(std::make_unique<TBlockFilterT>(0.01, 0.01, 0));
    Add(std::make_unique<TBlockFilterRC>(100, 1e-4, 0.5));
    Add(std::make_unique<TBlockLoadR>(1000));
    const std::string N = Net();
    SCOPED_TRACE(N);
    // Inductor with its DCR in series, then the capacitor with its ESR to ground.
    EXPECT_TRUE(Has(N, "vs_l1 n0 l1_s 0\nl_l1 l1_s l1_m 10\nr_l1 l1_m n1 150\n"));
    EXPECT_TRUE(Has(N, "vs_c1 n1 c1_s 0\nr_c1 c1_s c1_c 2\nc_c1 c1_c 0 4.7e-05\n"));
    // Equal currents before and after the step, without soft start, leave nothing to schedule, so
    // a constant source is enough.
    EXPECT_TRUE(Has(N, "v_i1_set i1_set 0 DC 0.01\n"));
    // Nodes are numbered by the block's place in the chain. The sink at place 2 hangs on n1 and
    // adds no node of its own, so the RC stage runs from n1 to n3. The 0 V source in series
    // carries the element's current without changing the circuit.
    EXPECT_TRUE(Has(N, "vs_r1 n1 r1_s 0\nr_r1 r1_s n3 100\n"));
    EXPECT_TRUE(Has(N, "vs_r2 n3 r2_s 0\nr_r2 r2_s 0 1000\n"));
    // The run's step is the largest step; the window is the reporting window.
    const auto Tran = LinesStarting(N, ".tran ");
    ASSERT_EQ(Tran.size(), 1u);
    std::istringstream T(Tran[0]);
    std::string Word;
    double Print = 0, Stop = 0, Start = 0, Max = 0;
    // The order on a .tran line is print step, stop time, start of recording, largest step, then
    // the option word.
    T >> Word >> Print >> Stop >> Start >> Max >> Word;
    EXPECT_EQ(Print, 5e-5);
    EXPECT_DOUBLE_EQ(Stop, 1.2);
    EXPECT_EQ(Start, 1);
    EXPECT_EQ(Max, Run.Step) << "written so it reads back exactly";
    EXPECT_EQ(Word, "uic") << "capacitors discharged and inductors still at the start";
    EXPECT_TRUE(Has(N, ".meas tran v_r2_avg AVG v(n3) from=1 to=1.2\n"));
}

// The sink's PWL schedule, read back and interpolated, is the model's current at every time:
// min(2t, 1) with soft start, Current1 before the step time and Current2 from it on.
TEST_F(SpiceExport, SinkSchedulesFollowSoftStartAndTheStep) {
    // The ramp reaches full current at 0.5 s, so a step at 0.2 s falls inside it and one at 0.8 s
    // after it. With soft start the 0.2 s step goes from 0.4 * 0.1 = 0.04 A to 0.4 * 0.3 = 0.12 A.
    // A step time of 0 means Current2 applies from the start.
    struct {
        double I1, I2, StepTime;
        bool Soft;
    } const Cases[] = {{0.1, 0.3, 0.2, false}, {0.1, 0.3, 0.2, true}, {0.5, 0.2, 0.8, true},
                       {0.1, 0.1, 0, true},    {0.1, 0.1, 0, false},  {0.2, 0.4, 0, false}};
    for (const auto& C : Cases) {
        Blocks.Clear();
        Build("SC");
        Add(std::make_unique<TBlockLoadI>(C.I1, C.I2, C.StepTime));
        Run.SoftStart = C.Soft;
        const std::string N = Net();
        SCOPED_TRACE(N);
        const auto Set = LinesStarting(N, "v_i1_set ");
        ASSERT_EQ(Set.size(), 1u);
        // Time and current pairs. A constant source becomes a single point, so both forms go
        // through the same comparison.
        std::vector<std::pair<double, double>> Points;
        if (const size_t Pwl = Set[0].find("PWL("); Pwl != std::string::npos) {
            const size_t Close = Set[0].find(')', Pwl);
            ASSERT_NE(Close, std::string::npos);
            std::istringstream P(Set[0].substr(Pwl + 4, Close - Pwl - 4));
            for (double T, V; P >> T >> V;)
                Points.emplace_back(T, V);
        } else if (const size_t Dc = Set[0].find("DC "); Dc != std::string::npos) {
            std::istringstream P(Set[0].substr(Dc + 3));
            double V = 0;
            if (P >> V) Points.emplace_back(0, V);
        }
        ASSERT_FALSE(Points.empty());
        EXPECT_TRUE(std::is_sorted(Points.begin(), Points.end()));
        // Interpolates linearly and holds the end values outside the points, as a PWL source does.
        // A segment is reached only when T lies after its first time and not after its second, so
        // T1 - T0 cannot be zero even if two points share a time.
        const auto At = [&](double T) {
            if (T <= Points.front().first) return Points.front().second;
            for (size_t i = 1; i < Points.size(); ++i)
                if (T <= Points[i].first) {
                    const auto [T0, V0] = Points[i - 1];
                    const auto [T1, V1] = Points[i];
                    return V0 + (V1 - V0) * (T - T0) / (T1 - T0);
                }
            return Points.back().second;
        };
        for (double T = 0; T < 1.5; T += 0.01) {
            // Away from the step's edge, which the netlist draws a hundredth of a step wide.
            if (std::abs(T - C.StepTime) < Run.Step) continue;
            const double Model =
                (C.Soft ? std::min(2 * T, 1.0) : 1.0) * (C.StepTime > T ? C.I1 : C.I2);
            EXPECT_NEAR(At(T), Model, 1e-12) << "t=" << T;
        }
        // The sink draws only while its node is above zero.
        EXPECT_TRUE(Has(N, "b_i1 i1_s 0 I=v(i1_set)*0.5*(1+tanh(100*v(n0)))\n"));
    }
}

TEST_F(SpiceExport, RectifierLawLeakAndBreakdown) {
    XMLRectList.Clear();
    TXMLRectEntry* E = AddRectifier("R1X", "SS", 20, 9.353, 0.042, 1000, 30, 6);
    Add(std::make_unique<TBlockSourceHWS>("R1X", 12, 1));
    Add(std::make_unique<TBlockLoadR>(1000));
    Run.LeakResistance = 1e5;
    std::string N = Net();
    SCOPED_TRACE(N);
    EXPECT_TRUE(Has(N, ".subckt rect1 a k\nr_dres a x 0.042\n"));
    // The law up to twice the surge rating, where the model's search stops, then its tangent.
    const double VCap = std::pow(60 / 9.353, 1 / 20.0);
    // b_law x k I=9.353*pow(min(max(v(x,k),0),CAP),20)+SLOPE*max(v(x,k)-CAP,0)
    const std::vector<std::string> LawText = {"b_law x k I=9.353*pow(min(max(v(x,k),0),", "),20)+",
                                              "*max(v(x,k)-", ",0)"};
    const size_t Law = N.find(LawText[0]);
    ASSERT_NE(Law, std::string::npos);
    std::vector<double> Law3;
    // Walks the law from left to right: a fixed piece of text must match at At, then stod reads
    // the number behind it and Used moves At past its digits. The three numbers are the cap, the
    // slope and the cap again, and can so be compared by value instead of by spelling.
    size_t At = Law;
    for (size_t i = 0; i < LawText.size(); ++i) {
        ASSERT_EQ(N.compare(At, LawText[i].size(), LawText[i]), 0) << N.substr(At);
        At += LawText[i].size();
        // No number follows the last piece of text.
        if (i + 1 == LawText.size()) break;
        size_t Used = 0;
        Law3.push_back(std::stod(N.substr(At), &Used));
        At += Used;
    }
    EXPECT_DOUBLE_EQ(Law3[0], VCap);
    EXPECT_DOUBLE_EQ(Law3[2], VCap);
    // The derivative of k * V^n is n * I / V, here 20 * 60 / 1.097 or about 1093.5 A/V. With this
    // slope the tangent continues the curve without a kink.
    EXPECT_NEAR(Law3[1], 20 * 60 / VCap, 1e-9) << "slope of the law at the cap";
    EXPECT_NEAR(9.353 * std::pow(VCap, 20), 60, 1e-9);
    // Leak across the whole rectifier; below -1.1 x PIV the slope is 10/leak ohm in all.
    EXPECT_TRUE(Has(N, "r_leak a k 1e+05\n"));
    // 10 / 1e5 ohm is a conductance of 1e4. The leak resistor in parallel already supplies 1e-5 of
    // it, which leaves 9999.99999 for this source.
    EXPECT_TRUE(Has(N, "b_breakdown a k I=9999.99999*min(v(a,k)-(-1100),0)\n"));
    EXPECT_EQ(E->BreakdownVoltage(), -1100);

    // Without dres the law sits directly across the rectifier.
    E->dres = 0;
    N = Net();
    EXPECT_FALSE(Has(N, "r_dres"));
    EXPECT_TRUE(Has(N, "b_law a k I=9.353*pow(min(max(v(a,k),0),"));
}

TEST_F(SpiceExport, SoftStartRampsTheMains) {
    Build("BCZ");
    Run.SoftStart = true;
    const std::string N = Net();
    // The ramp needs a product of two functions of time, so a behavioural source takes the place
    // of the SIN source. 16.968 is 12 * 1.414, 376.99 is 2 * pi * 60, and the factor reaches one
    // at 0.5 s.
    EXPECT_TRUE(Has(N, "b_t1 t1_e t1b V=16.968*sin(376.99111843077515*time)*min(2*time,1)\n")) << N;
    EXPECT_TRUE(LinesStarting(N, "v_t1 ").empty());
}

TEST_F(SpiceExport, NumbersIgnoreTheLocale) {
    const char* Old = std::setlocale(LC_ALL, nullptr);
    // A copy is needed because a later setlocale call may overwrite the string that Old points to.
    const std::string Saved = Old ? Old : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale";
    Build("SCI");
    const std::string N = Net();
    // The locale belongs to the whole process, so it is put back before the checks and the tests
    // that follow.
    std::setlocale(LC_ALL, Saved.c_str());
    EXPECT_TRUE(Has(N, "c_c1 c1_c 0 0.0047\n")) << N;
    EXPECT_FALSE(Has(N, "0,0047"));
}

TEST_F(SpiceExport, RefusesChainsItCannotWrite) {
    Build("SC");
    EXPECT_THROW(Net(), std::runtime_error) << "no load last";
    Blocks.Clear();
    Build("CZ");
    EXPECT_THROW(Net(), std::runtime_error) << "no source first";
    Blocks.Clear();
    Build("SZ");
    // The cast relies on "S" having put a source first. Its rectifier keeps its name but loses the
    // definition, so the error can still say which one is meant.
    static_cast<TBlockSource*>(Blocks.Block(0))->Rectifier->RectEntry = nullptr;
    try {
        Net();
        // Reached when Net() returns normally; the test then fails instead of passing without a
        // check.
        FAIL() << "a rectifier without its definition";
    } catch (const std::runtime_error& E) {
        EXPECT_TRUE(Has(E.what(), "1N4007")) << E.what();
    }
}

// Names come from design and rectifier files; in a comment a line break would start a netlist
// line of the file's choosing, and a control block can run shell commands.
TEST_F(SpiceExport, NamesCannotBreakOutOfTheirComments) {
    // Holds both a bare line feed and a carriage return pair, and ends in a line that would finish
    // the netlist early.
    const std::string Evil = "X\n.control\nshell touch pwned\n.endc\r\n.end";
    AddRectifier(Evil, "SS", 20, 9.353, 0.042, 1000, 30, 6);
    Add(std::make_unique<TBlockSourceBRS>(Evil, 12, 1));
    Add(std::make_unique<TBlockLoadR>(1000));
    // Calls SpiceNetlist directly because the title must carry a line break too, and Net() has a
    // fixed one.
    const std::string N = SpiceNetlist(Blocks, Run, "title\n.control");
    SCOPED_TRACE(N);
    EXPECT_TRUE(LinesStarting(N, ".control").empty());
    EXPECT_TRUE(LinesStarting(N, "shell").empty());
    // The prefix also matches ".ends", hence two. A third match would mean that a name had begun a
    // line.
    EXPECT_EQ(LinesStarting(N, ".end").size(), 2u) << "the subcircuit's .ends and the last line";
    EXPECT_EQ(N.find('\r'), std::string::npos);
}

TEST(SpiceMeasures, ReadsNgspiceOutput) {
    EXPECT_EQ(SpiceMeasureName("V(C1)", "avg"), "v_c1_avg");
    EXPECT_EQ(SpiceMeasureName("I(BR1)", "RMS"), "i_br1_rms");
    // The sample mixes result lines with "from" and "at" tails, an upper case name, headings, an
    // error message, a failed measurement and a nan. The value taken is the number right after the
    // equals sign, and names are stored in lower case.
    const auto M = ReadSpiceMeasures(
        "Circuit: * design\n"
        "\n"
        "  Measurements for Transient Analysis\n"
        "\n"
        "v_c1_avg            =  1.504338e+01 from=  1.000000e+00 to=  1.200000e+00\n"
        "v_c1_min            =  -1.487e+01 at=  1.012e+00\n"
        "V_C1_RMS            =   1.50437e+01 from=  1.00000e+00 to=  1.20000e+00\n"
        "Error: measure  v_d1_avg  avg(TRIG) : no such vector as 'v(x)'\n"
        "i_d1_max = failed\n"
        "note = nan\n");
    // Three entries in all, so the nan line was dropped as well as the two failures checked by
    // name below.
    EXPECT_EQ(M.size(), 3u);
    EXPECT_EQ(M.at("v_c1_avg"), 15.04338);
    EXPECT_EQ(M.at("v_c1_min"), -14.87);
    EXPECT_EQ(M.at("v_c1_rms"), 15.0437);
    EXPECT_FALSE(M.count("v_d1_avg"));
    EXPECT_FALSE(M.count("i_d1_max"));
}

} // namespace
