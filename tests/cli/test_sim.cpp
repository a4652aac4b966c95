// rplx2-sim and rplx2-mkexamples run as programs: formats, traces, JSON designs, refusals and
// exit codes, and the shipped examples.
#include "CliSupport.h"
#include "TextShape.h"
#include "uJson.h"
#include "uStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

using namespace cli_test;
using text_shape::ContainsShape;
using text_shape::HasShape;

namespace {

// Binary mode keeps bytes such as "\r\n" and zeros exactly as given, and an existing file is cut
// to nothing first. The stream is a temporary that closes at the end of the statement, so the data
// is on file before a program started on the next line reads it.
void WriteFile(const fs::path& P, const std::string& Data) {
    std::ofstream(P, std::ios::binary) << Data;
}

// Cuts a line at each separator and keeps empty cells: "a,,b" gives "a", "" and "b". An empty line
// gives no cells at all. Quoting is not interpreted, so it suits only cells that hold no separator
// themselves.
std::vector<std::string> Split(const std::string& Line, char Sep) {
    std::vector<std::string> Cells;
    std::string Cell;
    std::istringstream In(Line);
    while (std::getline(In, Cell, Sep))
        Cells.push_back(Cell);
    // std::getline does not deliver an empty cell after the last separator. Without this line
    // "a,b," would give two cells instead of three, and a CSV row with an empty VA would have
    // eight cells rather than nine.
    if (!Line.empty() && Line.back() == Sep) Cells.push_back("");
    return Cells;
}

// The order matters, because tests index the results by it: the four currents come first, then the
// voltages of the same elements in the same order. So row i - 4 is the current that belongs to
// voltage row i, Results[2] is I(I1) and Results[4] is V(C1).
const std::vector<std::string> DefaultRows = {"I(C1)", "I(D1)", "I(I1)", "I(T1)",
                                              "V(C1)", "V(D1)", "V(I1)", "V(T1)"};

class SimCli : public TCliTest {};

std::string Default() {
    return (Examples / "default.rpx").string();
}

} // namespace

TEST_F(SimCli, HelpAndVersion) {
    TRun R = Sim({"--help"}, false);
    EXPECT_EQ(R.Code, 0);
    EXPECT_NE(R.Out.find("Usage: rplx2-sim [options] DESIGN.rpx"), std::string::npos);
    EXPECT_NE(R.Out.find("--traces FILE"), std::string::npos);
    // Every option with its value's name, and the exit codes.
    for (const char* Option :
         {"-t,--time MS", "-d,--delay S", "--settle [MAX_S]", "-a,--accuracy A",
          "-f,--frequency HZ", "--leak K", "--soft-start", "--no-warnings", "--rectifiers DIR",
          "-o,--format F", "--to-json", "--from-json", "--save-as FILE", "--to-spice FILE",
          "-h,--help", "--version", "Exit status: 0 the run completed, 1 the run failed"})
        EXPECT_NE(R.Out.find(Option), std::string::npos) << Option;
    for (const char* Version : {"--version", "-V"}) {
        R = Sim({Version}, false);
        EXPECT_EQ(R.Code, 0) << Version;
        // Only the shape of the version is checked, so a new version number needs no change here.
        EXPECT_TRUE(HasShape(R.Out, "rplx2-sim *.*.*\n")) << Version << ": " << R.Out;
    }
}

TEST_F(SimCli, BadOptionsExitWith2) {
    // Each entry breaks one rule: an unknown option, a number out of range, a number with a letter
    // after it ("1e3x"), "nan", a word that is not a choice, a value given to a plain switch, an
    // option whose value is absent, no design at all, or two designs. Default() is present where
    // it can be, so that the option is the only thing to refuse.
    const std::vector<std::vector<std::string>> Cases = {
        {"--bogus", Default()},
        {"-t", "5", Default()},
        {"--time", "30001", Default()},
        {"--time", "1e3x", Default()},
        {"--time", "nan", Default()},
        {"-d", "-1", Default()},
        {"--delay=1001", Default()},
        {"-a", "max", Default()},
        {"-f", "55", Default()},
        {"--leak", "3", Default()},
        {"--leak", "9", Default()},
        {"-o", "xml", Default()},
        {"--soft-start=yes", Default()},
        {Default(), "--time"},
        {},
        {Default(), Default()},
    };
    for (const auto& Args : Cases) {
        // The joined arguments name the case when a check fails; the case without arguments shows
        // as an empty text.
        std::string Shown;
        for (const auto& A : Args)
            Shown += A + " ";
        SCOPED_TRACE(Shown);
        const TRun R = Sim(Args);
        EXPECT_EQ(R.Code, 2);
        // rfind with position 0 can match only at the very start, so a result of 0 means "begins
        // with". The same idiom serves for the other prefix checks below.
        EXPECT_EQ(R.Err.rfind("rplx2-sim: ", 0), 0u) << R.Err;
        // Nothing on standard output means that a refused command line cannot be taken for a
        // result by a program reading the pipe.
        EXPECT_TRUE(R.Out.empty());
    }
}

TEST_F(SimCli, DesignsThatCannotBeReadExitWith2) {
    const fs::path Missing = Dir / "missing.rpx";
    TRun R = Sim({Missing.string()});
    EXPECT_EQ(R.Code, 2);
    EXPECT_EQ(R.Err, "rplx2-sim: Unable to open " + Missing.string() + "\n");

    const fs::path Bad = Dir / "bad.rpx";
    // The text in this file reads RPLX2-01, where the hand-made designs that do load further down
    // carry RPLX2-00. The length 12 covers the two bytes before the text, its eight characters and
    // the two bytes after it.
    WriteFile(Bad, std::string("\x06\x08RPLX2-01\x02\x03", 12));
    R = Sim({Bad.string()});
    EXPECT_EQ(R.Code, 2);
    EXPECT_NE(R.Err.find("Cannot open the file - it is corrupt, or not compatible with this "
                         "version of the software"),
              std::string::npos);

    // An empty file, a text and a picture hold no design-file mark.
    for (const std::string& Data : {std::string(), std::string("hello, world\n"),
                                    std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)}) {
        // One path is overwritten for every content. The picture's length of 16 is passed
        // explicitly because a plain C string would end at its first zero byte, after only eight
        // bytes.
        WriteFile(Bad, Data);
        R = Sim({Bad.string()});
        EXPECT_EQ(R.Code, 2);
        EXPECT_EQ(R.Err, "rplx2-sim: Cannot open the file - it is corrupt, or not compatible with "
                         "this version of the software\n");
        EXPECT_TRUE(R.Out.empty());
    }

    // The shipped default needs 1N4007, which an empty library lacks: the design reads, and the
    // run is refused with the designer's message naming the rectifier and the folder.
    fs::create_directories(Dir / "empty");
    R = Sim({"--rectifiers", (Dir / "empty").string(), Default()}, false);
    EXPECT_EQ(R.Code, 2);
    EXPECT_NE(R.Err.find("rplx2-sim: The rectifier \"1N4007\" is not in the rectifier library"),
              std::string::npos)
        << R.Err;
    EXPECT_NE(R.Err.find((Dir / "empty").string()), std::string::npos) << R.Err;
    EXPECT_TRUE(R.Out.empty());
    // It still converts and saves unchanged.
    R = Sim({"--rectifiers", (Dir / "empty").string(), "--save-as", (Dir / "copy.rpx").string(),
             "--to-json", Default()},
            false);
    // The same empty library that stopped the run is no obstacle here: converting and saving look
    // up no rectifier, so a design can be handled without the parts it names.
    EXPECT_EQ(R.Code, 0) << R.Err;
    EXPECT_EQ(ReadAll(Dir / "copy.rpx"), ReadAll(Default()));

    // A library folder that does not exist is a different refusal from an empty one: the message
    // is about the folder, not about a rectifier.
    R = Sim({"--rectifiers", (Dir / "nowhere").string(), Default()}, false);
    EXPECT_EQ(R.Code, 2);
    EXPECT_NE(R.Err.find("Unable to open " + (Dir / "nowhere").string()), std::string::npos);
}

TEST_F(SimCli, TableCsvAndJsonAgree) {
    // The three runs differ only in the output format, so their rows can be compared value by
    // value. This relies on the simulation giving the same numbers each time.
    const TRun Table = Sim({"-t", "100", Default()});
    ASSERT_EQ(Table.Code, 0) << Table.Err;
    const auto TL = Lines(Table.Out);
    // One header line and the eight rows of DefaultRows. It is an ASSERT because the loops below
    // index TL[i + 1] without a check of their own.
    ASSERT_EQ(TL.size(), 9u);
    EXPECT_TRUE(HasShape(TL[0], "Result_Min_Max_Diff_Mean_RMS_Power")) << TL[0];
    for (size_t i = 0; i < DefaultRows.size(); ++i) {
        std::istringstream Row(TL[i + 1]);
        std::string Name;
        Row >> Name;
        EXPECT_EQ(Name, DefaultRows[i]);
    }

    const TRun Csv = Sim({"-t", "100", "-o", "csv", Default()});
    ASSERT_EQ(Csv.Code, 0) << Csv.Err;
    const auto CL = Lines(Csv.Out);
    ASSERT_EQ(CL.size(), 9u);
    EXPECT_EQ(CL[0], "Result,Min,Max,Diff,Mean,RMS,Samples,Power,VA");

    const TRun Json = Sim({"-t", "100", "--format=json", Default()});
    ASSERT_EQ(Json.Code, 0) << Json.Err;
    const TJson J = ParseJson(Json.Out);
    EXPECT_TRUE(J.at("completed").get<bool>());
    EXPECT_TRUE(J.at("error").is_null());
    EXPECT_NEAR(J.at("time").get<double>(), 0.1, 1e-3);
    // The step at medium accuracy is 0.5 * 50 us * 50 / 60 = 20.833 us, so 100 ms take 0.1 /
    // 20.833e-6 = 4800 steps. The 1 taken off allows for rounding at the end of the run.
    EXPECT_GT(J.at("steps").get<double>(), 0.1 / (0.5 * 5e-5 * 50 / 60) - 1);
    EXPECT_TRUE(J.at("warnings").is_array());
    const auto& Results = J.at("results");
    ASSERT_EQ(Results.size(), DefaultRows.size());
    for (size_t i = 0; i < Results.size(); ++i) {
        SCOPED_TRACE(DefaultRows[i]);
        const TJson& R = Results[i];
        EXPECT_EQ(R.at("name").get<std::string>(), DefaultRows[i]);
        // At 60 Hz the step is 5/12 of the report interval, so a sample falls on every third
        // step: 100 ms / 62.5 us at the medium accuracy.
        EXPECT_NEAR(R.at("samples").get<double>(), 1600, 2);
        // The CSV row carries the same digits as the JSON numbers.
        const auto Cells = Split(CL[i + 1], ',');
        // Nine cells are needed even in rows without a VA, which end in a comma; Split adds that
        // last empty cell.
        ASSERT_EQ(Cells.size(), 9u);
        // The transformer's VA, as the table shows it on its voltage row.
        if (R.contains("va"))
            EXPECT_EQ(ParseJson(Cells[8]).get<double>(), R.at("va").get<double>());
        else
            EXPECT_EQ(Cells[8], "");
        EXPECT_EQ(Cells[0], DefaultRows[i]);
        const char* Keys[] = {"min", "max", "diff", "mean", "rms", "samples"};
        // Cell 0 is the name, so key k sits in cell k + 1. Both texts are parsed to doubles and
        // compared without a tolerance, so a format that printed fewer digits than the other would
        // fail.
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(ParseJson(Cells[k + 1]).get<double>(), R.at(Keys[k]).get<double>())
                << Keys[k];
        // The power on the current rows, in both formats; the table shows it there too and the
        // transformer's VA on its voltage row.
        const bool Current = DefaultRows[i][0] == 'I';
        std::istringstream TableRow(TL[i + 1]);
        std::vector<std::string> Words;
        for (std::string W; TableRow >> W;)
            Words.push_back(W);
        // The table is checked by its count of words, since an absent power leaves blank space
        // rather than a cell. A current row has 7: the name, five statistics and the power. A
        // voltage row has 6, and V(T1) has 8 because its VA adds a number and the unit.
        if (Current) {
            ASSERT_TRUE(R.at("power").is_number());
            EXPECT_EQ(ParseJson(Cells[7]).get<double>(), R.at("power").get<double>());
            ASSERT_EQ(Words.size(), 7u) << TL[i + 1];
        } else {
            EXPECT_TRUE(R.at("power").is_null());
            EXPECT_EQ(Cells[7], "");
            EXPECT_EQ(R.contains("va"), DefaultRows[i] == "V(T1)");
            ASSERT_EQ(Words.size(), DefaultRows[i] == "V(T1)" ? 8u : 6u) << TL[i + 1];
            if (DefaultRows[i] == "V(T1)") {
                EXPECT_EQ(Words.back(), "VA");
                // V(T1) is row 7, so i - 4 = 3 is I(T1). The VA is the product of the two RMS
                // values, which unlike the power takes no account of phase.
                const double Irms = Results[i - 4].at("rms").get<double>();
                EXPECT_NEAR(R.at("va").get<double>(), R.at("rms").get<double>() * Irms,
                            1e-12 * R.at("va").get<double>());
            }
        }
        // Exact equality is meant: the difference is one subtraction of the two printed values, so
        // it holds only if JSON carries enough digits to give back the same doubles.
        EXPECT_EQ(R.at("diff").get<double>(),
                  R.at("max").get<double>() - R.at("min").get<double>());
    }
    // Physics in broad strokes: 12 V RMS rectified to roughly 15 V, 0.1 A drawn.
    const double VC1 = Results[4].at("mean").get<double>();
    // The upper bound is the peak of the sine, 12 * 1.414 = 16.97 V, which the rectifier's drop
    // keeps the capacitor from reaching. The lower bound is the RMS value itself.
    EXPECT_GT(VC1, 12);
    EXPECT_LT(VC1, 12 * 1.414);
    EXPECT_NEAR(Results[2].at("mean").get<double>(), 0.1, 0.01);
}

TEST_F(SimCli, TracesHoldEverySampleOfEveryRow) {
    const fs::path Traces = Dir / "traces.csv";
    // The JSON summary and the trace file come from a single run, so the summary can be recomputed
    // from the exported samples.
    const TRun R = Sim({"-t", "20", "-d", "0.01", "-a", "low", "-o", "json", "--traces",
                        Traces.string(), Default()});
    ASSERT_EQ(R.Code, 0) << R.Err;
    const TJson J = ParseJson(R.Out);
    const auto& Results = J.at("results");
    const auto L = Lines(ReadAll(Traces));
    ASSERT_FALSE(L.empty());
    std::string Header = "Time";
    for (const auto& Row : DefaultRows)
        Header += "," + Row;
    EXPECT_EQ(L[0], Header);
    // 20 ms after a 10 ms delay, a sample every third 41.667 us step at the low accuracy.
    const size_t Samples = static_cast<size_t>(Results[0].at("samples").get<double>());
    // Three steps of 41.667 us are 125 us, and 20 ms / 125 us = 160. The delay adds no samples;
    // with it the count would be 240.
    EXPECT_NEAR(static_cast<double>(Samples), 160, 2);
    // The tolerance above is for the predicted count only. The file must hold exactly one line per
    // reported sample, plus the header.
    ASSERT_EQ(L.size(), Samples + 1);
    std::vector<double> Sum(DefaultRows.size(), 0);
    double LastTime = 0;
    for (size_t i = 1; i < L.size(); ++i) {
        const auto Cells = Split(L[i], ',');
        ASSERT_EQ(Cells.size(), DefaultRows.size() + 1);
        const double T = ParseJson(Cells[0]).get<double>();
        // Times in the trace count from the start of the simulation, not from the end of the
        // delay, so the first sample is at 10 ms or later.
        EXPECT_GE(T, 0.01 - 1e-9);
        // Samples are at least one report interval apart.
        if (i > 1) {
            EXPECT_GE(T - LastTime, 1e-4 - 1e-12);
        }
        LastTime = T;
        for (size_t k = 0; k < DefaultRows.size(); ++k)
            Sum[k] += ParseJson(Cells[k + 1]).get<double>();
    }
    // The tolerance has a fixed part and a relative one: the 1 keeps it from shrinking to zero for
    // a mean near 0, and the other term lets it grow with large values.
    for (size_t k = 0; k < DefaultRows.size(); ++k)
        EXPECT_NEAR(Sum[k] / Samples, Results[k].at("mean").get<double>(),
                    1e-9 * (1 + std::fabs(Sum[k] / Samples)))
            << DefaultRows[k];
}

// The power column against the samples a user gets: mean(V x I) over the exported traces of
// every shipped example, element by element.
TEST_F(SimCli, PowerIsTheMeanOfVTimesIOfTheExportedSamples) {
    std::vector<fs::path> Designs;
    for (const auto& E : fs::directory_iterator(Examples))
        Designs.push_back(E.path());
    // Directory order is not defined, so the paths are sorted to take the designs in the same
    // order on every machine.
    std::sort(Designs.begin(), Designs.end());
    ASSERT_FALSE(Designs.empty());
    for (const fs::path& Design : Designs) {
        SCOPED_TRACE(Design.filename().string());
        const fs::path Traces = Dir / "traces.csv";
        // At 50 Hz the 40 ms cover two whole mains periods. The trace file is written anew for
        // each design, so one path serves them all.
        const TRun R = Sim({"-t", "40", "-a", "low", "-f", "50", "--no-warnings", "-o", "csv",
                            "--traces", Traces.string(), Design.string()});
        ASSERT_EQ(R.Code, 0) << R.Err;
        const auto L = Lines(ReadAll(Traces));
        ASSERT_GT(L.size(), 100u);
        const auto Header = Split(L[0], ',');
        // One vector per header cell, so that a caption's index in the header is also its index
        // here. Columns[0], the time, stays empty because the loop below starts at 1.
        std::vector<std::vector<double>> Columns(Header.size());
        for (size_t i = 1; i < L.size(); ++i) {
            const auto Cells = Split(L[i], ',');
            ASSERT_EQ(Cells.size(), Header.size());
            for (size_t k = 1; k < Cells.size(); ++k)
                Columns[k].push_back(ParseJson(Cells[k]).get<double>());
        }
        int Checked = 0;
        for (const std::string& Row : Lines(R.Out)) {
            const auto Cells = Split(Row, ',');
            ASSERT_EQ(Cells.size(), 9u) << Row;
            // Only current rows carry a power, so the header line and the voltage rows are passed
            // over.
            if (Cells[0] == "Result" || Cells[0][0] != 'I') continue;
            // Takes the element out of the caption: "I(C1)" has 5 characters, and 5 - 3 = 2 of
            // them from position 2 on give "C1".
            const std::string Element = Cells[0].substr(2, Cells[0].size() - 3);
            // A caption that is not found gives Header.size(), one past the last column, which the
            // two ASSERT_LT checks below catch before Columns is indexed.
            const auto Column = [&](const std::string& Caption) {
                return static_cast<size_t>(std::find(Header.begin(), Header.end(), Caption) -
                                           Header.begin());
            };
            const size_t Vk = Column("V(" + Element + ")"), Ik = Column(Cells[0]);
            ASSERT_LT(Vk, Header.size());
            ASSERT_LT(Ik, Header.size());
            double P = 0;
            for (size_t i = 0; i < Columns[Vk].size(); ++i)
                P += Columns[Vk][i] * Columns[Ik][i];
            P /= static_cast<double>(Columns[Vk].size());
            const double Shown = ParseJson(Cells[7]).get<double>();
            // The small fixed part of the tolerance matters for an element with a power of 0,
            // where the relative part would ask for an exact match.
            EXPECT_NEAR(Shown, P, 1e-12 * std::fabs(P) + 1e-15) << Cells[0];
            ++Checked;
        }
        // Without the time column the header holds one voltage and one current per element, so
        // half of it is the number of powers: (9 - 1) / 2 = 4 for the default design. This keeps
        // the test from passing because rows were skipped.
        EXPECT_EQ(Checked, static_cast<int>(Header.size() - 1) / 2);
    }
}

TEST_F(SimCli, RunSettingsFollowTheOptions) {
    // Adds the JSON format and the default design behind the options under test and gives the
    // parsed report. The exit code is checked with EXPECT because the ASSERT macros can be used
    // only in functions that return void.
    auto Run = [&](std::vector<std::string> Args) {
        Args.insert(Args.end(), {"-o", "json", Default()});
        const TRun R = Sim(Args);
        EXPECT_EQ(R.Code, 0) << R.Err;
        return ParseJson(R.Out);
    };
    auto Samples = [](const TJson& J) { return J.at("results")[0].at("samples").get<double>(); };
    // At 60 Hz a sample falls on every third step, 1.25 report intervals apart.
    const TJson High = Run({"-t", "10", "-a", "high"});
    // 320 samples in 10 ms are 31.25 us apart, a quarter of the 125 us at low accuracy.
    EXPECT_NEAR(Samples(High), 320, 2);
    EXPECT_NEAR(High.at("time").get<double>(), 0.01, 1e-4);
    // The accuracy is given as a number here. The 80 samples, 10 ms / 125 us, show that 0 means
    // the same as "low".
    const TJson Low = Run({"-t", "10", "-a", "0"});
    EXPECT_NEAR(Samples(Low), 80, 2);
    // Medium halves the step of low, so the same time takes twice the steps, within a tenth of the
    // low count.
    EXPECT_NEAR(Run({"-t", "10", "--accuracy=med"}).at("steps").get<double>(),
                2 * Low.at("steps").get<double>(), 0.1 * Low.at("steps").get<double>());
    // The step scales with 50 / frequency: 400 Hz takes eight times the steps of 50 Hz.
    const double Steps50 = Run({"-t", "10", "-a", "low", "-f", "50"}).at("steps").get<double>();
    const double Steps400 = Run({"-t", "10", "-a", "low", "-f", "400"}).at("steps").get<double>();
    EXPECT_NEAR(Steps400 / Steps50, 8, 1);
    const TJson Delayed = Run({"-t", "10", "-d", "0.02"});
    EXPECT_NEAR(Delayed.at("time").get<double>(), 0.03, 1e-4);
    // The reported time includes the delay, but the samples cover only the 10 ms after it: 10 ms /
    // 62.5 us = 160. Sampling through the delay as well would give 480.
    EXPECT_NEAR(Samples(Delayed), 160, 2);
    // An option given twice takes its last value; a long option takes it after "=" too.
    EXPECT_NEAR(Run({"-t", "50", "--time=10", "-a", "low"}).at("time").get<double>(), 0.01, 1e-4);
    // Soft start ramps the mains up, so the capacitor charges more slowly.
    auto MeanV = [](const TJson& J) { return J.at("results")[4].at("mean").get<double>(); };
    // Both runs last 50 ms, short enough for the ramp to show in the mean of V(C1). Over a long
    // run the two means would draw together and the factor 0.8 would no longer hold.
    EXPECT_LT(MeanV(Run({"-t", "50", "--soft-start"})), 0.8 * MeanV(Run({"-t", "50"})));
}

TEST_F(SimCli, DesignJsonRoundTripAndSaveAs) {
    for (const auto& E : fs::directory_iterator(Examples)) {
        SCOPED_TRACE(E.path().filename().string());
        const TRun ToJson = Sim({"--to-json", E.path().string()});
        ASSERT_EQ(ToJson.Code, 0) << ToJson.Err;
        EXPECT_NO_THROW(ParseJson(ToJson.Out));
        const fs::path Json = Dir / "design.json", Rpx = Dir / "design.rpx";
        WriteFile(Json, ToJson.Out);
        // One call reads the JSON and writes both forms again. The text must equal the first
        // conversion, and the saved design must equal the shipped file byte for byte, so a value
        // lost or rounded on either way shows up.
        const TRun Back =
            Sim({"--from-json", "--save-as", Rpx.string(), "--to-json", Json.string()});
        ASSERT_EQ(Back.Code, 0) << Back.Err;
        EXPECT_EQ(Back.Out, ToJson.Out);
        EXPECT_EQ(ReadAll(Rpx), ReadAll(E.path()));
    }
    const fs::path Json = Dir / "hand.json";
    // This is the default design typed by hand. The comparison with default.rpx below ties the two
    // together: whoever changes the shipped default must change these values as well.
    WriteFile(Json, R"({"blocks": [
        {"class": "TBlockSourceFWS", "RectName": "1N4007", "TransformerVoltage": 12,
         "SourceResistance": 1},
        {"class": "TBlockFilterC", "Capacitance": 0.0047, "ESR": 0.3},
        {"class": "TBlockLoadI", "Current1": 0.1, "Current2": 0.1, "StepTime": 0}]})");
    // Without --to-json, saving does not replace the run: the design is saved and then simulated,
    // which gives the usual nine lines of table.
    const TRun R =
        Sim({"--from-json", "--save-as", (Dir / "hand.rpx").string(), "-t", "10", Json.string()});
    EXPECT_EQ(R.Code, 0) << R.Err;
    EXPECT_EQ(Lines(R.Out).size(), 9u);
    EXPECT_EQ(ReadAll(Dir / "hand.rpx"), ReadAll(Examples / "default.rpx"));

    // Two folders of this path do not exist, and the program is expected to refuse rather than to
    // create them.
    const TRun NoSave = Sim({"--save-as", (Dir / "no" / "such" / "x.rpx").string(), Default()});
    EXPECT_EQ(NoSave.Code, 2);
    EXPECT_NE(NoSave.Err.find("Unable to save"), std::string::npos);
}

TEST_F(SimCli, JsonDesignRefusalsExitWith2) {
    struct Case {
        std::string Json, Message;
    };
    // Each message must point to the spot to mend: the class, the key, the absent value or the
    // position. The last text breaks off after 12 characters, so its error is at column 13, just
    // past the end.
    const Case Cases[] = {
        {R"({"blocks": [{"class": "TBlockSourceQQ"}]})", "unknown class \"TBlockSourceQQ\""},
        {R"({"blocks": [{"class": "TBlockLoadR", "Resistance": 1, "Ohms": 2}]})",
         "unknown key \"Ohms\""},
        {R"({"blocks": [{"class": "TBlockLoadI", "Current1": 1, "Current2": 1}]})",
         "missing value \"StepTime\""},
        {R"({"blocks": [)", "line 1, column 13"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Json);
        WriteFile(Dir / "d.json", C.Json);
        const TRun R = Sim({"--from-json", (Dir / "d.json").string()});
        EXPECT_EQ(R.Code, 2);
        EXPECT_NE(R.Err.find(C.Message), std::string::npos) << R.Err;
        EXPECT_TRUE(R.Out.empty());
    }
}

TEST_F(SimCli, ARunThatRaisesExitsWith1AndStillReports) {
    // A chain without a load: the file reader takes it, the driver refuses it.
    const std::string NoLoad = std::string("\x06\x08RPLX2-00\x02\x02", 12) +
                               "\x06\x0FTBlockSourceFWS" +
                               std::string("\x02\x0C\x02\x01\x06\x06", 6) + "1N4007" +
                               "\x06\x0DTBlockFilterC" + std::string("\x02\x01\x02\x00", 4);
    // The pieces with zero bytes or many escapes are built with an explicit byte count, since a
    // plain C string would lose a final "\x00". The name 1N4007 is a literal of its own because
    // its leading 1 is a hex digit and would be drawn into the escape before it.
    WriteFile(Dir / "noload.rpx", NoLoad);
    TRun R = Sim({"-t", "10", (Dir / "noload.rpx").string()});
    // Exit code 1 rather than 2, because the design was read and the failure came from the run.
    EXPECT_EQ(R.Code, 1);
    EXPECT_NE(R.Err.find("Error occurred Last block is not load in TBlocks::Simulate()"),
              std::string::npos)
        << R.Err;
    EXPECT_EQ(Lines(R.Out).size(), 7u); // header and the rows of T1, D1, C1

    R = Sim({"-t", "10", "-o", "json", (Dir / "noload.rpx").string()});
    EXPECT_EQ(R.Code, 1);
    const TJson J = ParseJson(R.Out);
    // The JSON report stays complete when the run fails: "completed" is false, "error" holds the
    // bare message without the "Error occurred" that stderr shows, and the six rows of the three
    // elements are there.
    EXPECT_FALSE(J.at("completed").get<bool>());
    EXPECT_EQ(J.at("error").get<std::string>(), "Last block is not load in TBlocks::Simulate()");
    EXPECT_EQ(J.at("results").size(), 6u);
}

TEST_F(SimCli, WarningsGoToStderrAndJson) {
    // 800 V on a full-wave 1N4007 pair: the reverse voltage passes its 1000 V rating.
    WriteFile(Dir / "piv.json", R"({"blocks": [
        {"class": "TBlockSourceFWS", "RectName": "1N4007", "TransformerVoltage": 800,
         "SourceResistance": 50},
        {"class": "TBlockFilterC", "Capacitance": 1e-4, "ESR": 1},
        {"class": "TBlockLoadR", "Resistance": 10000}]})");
    // 800 V RMS has a peak of 800 * 1.414 = 1131 V, which is above 1000 V even before the
    // capacitor's voltage is added. A warning does not count as a failure, so the exit code stays
    // 0.
    TRun R = Sim({"--from-json", "-t", "50", "-o", "json", (Dir / "piv.json").string()});
    ASSERT_EQ(R.Code, 0) << R.Err;
    EXPECT_NE(R.Err.find("Warning: The rectifier PIV of 1000"), std::string::npos) << R.Err;
    const TJson J = ParseJson(R.Out);
    const auto& W = J.at("warnings");
    ASSERT_FALSE(W.empty());
    EXPECT_EQ(W[0].at("kind").get<std::string>(), "PIV");
    // In JSON the text starts with the message itself; the word "Warning:" belongs to the stderr
    // form only.
    EXPECT_EQ(W[0].at("text").get<std::string>().rfind("The rectifier PIV of 1000", 0), 0u);
    EXPECT_GT(W[0].at("time").get<double>(), 0);
    EXPECT_LT(W[0].at("time").get<double>(), 0.05);

    R = Sim(
        {"--from-json", "--no-warnings", "-t", "50", "-o", "json", (Dir / "piv.json").string()});
    ASSERT_EQ(R.Code, 0) << R.Err;
    EXPECT_EQ(R.Err.find("Warning:"), std::string::npos);
    // The option silences both places, but the "warnings" key must still be there: at() throws if
    // it is absent.
    EXPECT_TRUE(ParseJson(R.Out).at("warnings").empty());
}

TEST_F(SimCli, ProgressLineOnATerminal) {
    int Master = -1;
    // forkpty starts a child whose standard streams are a new terminal and gives the parent its
    // other end. An ordinary pipe would not do, because the progress line is shown only on a
    // terminal.
    const pid_t Pid = forkpty(&Master, nullptr, nullptr, nullptr);
    ASSERT_GE(Pid, 0);
    if (Pid == 0) {
        // Only stderr stays on the terminal.
        const int Null = open("/dev/null", O_WRONLY);
        dup2(Null, STDOUT_FILENO);
        // The argument list of execl must end in a null pointer, and the cast gives it pointer
        // type in a variadic call. If the program cannot be started, _exit leaves the child at
        // once, so that it does not run on as a second copy of the test program.
        execl(RPLX2_SIM, RPLX2_SIM, "--rectifiers", Rectifiers.c_str(), "-t", "300",
              Default().c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string Err;
    char Buf[4096];
    // Reads until the child is gone. On Linux the last read from a terminal's master side fails
    // with an error instead of giving 0, so the loop ends on either. It must come before waitpid:
    // a child blocked on a full terminal buffer would never exit.
    for (ssize_t N; (N = read(Master, Buf, sizeof Buf)) > 0;)
        Err.append(Buf, N);
    int Status = 0;
    waitpid(Pid, &Status, 0);
    close(Master);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Err;
    // 0.3 s at the medium accuracy's 20.833 us step passes 5000 steps more than once.
    EXPECT_TRUE(ContainsShape(Err, "\rTime=#.###, Step=*.###uS,_*% done")) << Err;
}

namespace {

// Runs rplx2-sim with standard output to /dev/null and stderr on a terminal (a pty) or on a
// pipe, in an environment of Env entries only; gives what reached stderr.
TRun SimWithStderrOn(bool Terminal, const std::vector<std::string>& Args,
                     const std::vector<std::string>& Env) {
    // Words owns the argument texts and Argv only points into them, so Words must not change once
    // the pointers are taken. The copy of Env serves the same end: execve wants pointers to
    // non-const characters, and Env is const.
    std::vector<std::string> Words = {RPLX2_SIM};
    Words.insert(Words.end(), Args.begin(), Args.end());
    std::vector<char*> Argv, Envp;
    for (std::string& W : Words)
        Argv.push_back(W.data());
    Argv.push_back(nullptr);
    std::vector<std::string> EnvCopy = Env;
    for (std::string& E : EnvCopy)
        Envp.push_back(E.data());
    Envp.push_back(nullptr);

    int Reader = -1;
    pid_t Pid = -1;
    if (Terminal) {
        Pid = forkpty(&Reader, nullptr, nullptr, nullptr);
    } else {
        int Pipe[2];
        // A code of -1 cannot come from a program that exited, whose codes are 0 to 255, so
        // callers that compare with 0 also fail on a setup error.
        if (pipe(Pipe) != 0) return {-1, "", "pipe failed"};
        Pid = fork();
        if (Pid == 0) {
            // Stderr now refers to the pipe, so the child needs neither of the original
            // descriptors.
            dup2(Pipe[1], STDERR_FILENO);
            close(Pipe[0]);
            close(Pipe[1]);
        } else {
            // The parent must give up its own write end. As long as it is open the read loop below
            // would never see the end of the data, even after the child has exited.
            close(Pipe[1]);
            Reader = Pipe[0];
        }
    }
    if (Pid < 0) return {-1, "", "fork failed"};
    if (Pid == 0) {
        // Both ways of starting the child come through here. On the terminal it leaves stderr as
        // the only stream still attached, and O_RDWR lets one descriptor serve for input and
        // output.
        const int Null = open("/dev/null", O_RDWR);
        dup2(Null, STDOUT_FILENO);
        dup2(Null, STDIN_FILENO);
        // The given environment replaces the inherited one completely, and no search of PATH takes
        // place, so the program must be named by its path.
        execve(Argv[0], Argv.data(), Envp.data());
        _exit(127);
    }
    std::string Err;
    char Buf[4096];
    // As in the test above, everything is read before waitpid, so that a child with much to say
    // cannot block on a full buffer while the parent waits for it.
    for (ssize_t N; (N = read(Reader, Buf, sizeof Buf)) > 0;)
        Err.append(Buf, N);
    close(Reader);
    int Status = 0;
    waitpid(Pid, &Status, 0);
    // A child ended by a signal has no exit code and is reported as -1. The output is always
    // empty, since it went to /dev/null.
    return {WIFEXITED(Status) ? WEXITSTATUS(Status) : -1, "", Err};
}

} // namespace

// On a terminal a long run and a sweep show how far they are and the time they still take;
// on a pipe (a log, another program) nothing but messages reaches stderr.
TEST_F(SimCli, ProgressWithTimeLeftOnATerminalOnly) {
    const std::string Rect = Rectifiers.string();
    // As the only entry of the environment, this keeps the program's user folder inside the test's
    // own directory.
    const std::vector<std::string> Env = {"APPDATA=" + (Dir / "appdata").string()};
    struct Case {
        std::vector<std::string> Args;
        const char* Shape; // of the progress line on a terminal
    };
    // The first case is one long run, the second a sweep whose four values of C1 give the "of 4"
    // in the shape.
    const std::vector<Case> Cases = {
        {{"--rectifiers", Rect, "-t", "1000", Default()},
         "\rTime=#.###, Step=*.###uS,_*% done, *:## left"},
        {{"--rectifiers", Rect, "-t", "600", "-j", "1", "--sweep", "C1=1m,2m,4m,8m", Default()},
         "\rRun # of 4 finished,_*% done, *:## left"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Shape);
        const TRun OnTerminal = SimWithStderrOn(true, C.Args, Env);
        EXPECT_EQ(OnTerminal.Code, 0) << OnTerminal.Err;
        EXPECT_TRUE(ContainsShape(OnTerminal.Err, C.Shape)) << OnTerminal.Err;
        // The line is gone at the end: the last thing written wipes it and returns.
        ASSERT_FALSE(OnTerminal.Err.empty());
        EXPECT_EQ(OnTerminal.Err.back(), '\r') << OnTerminal.Err;
        // The line is redrawn in place with carriage returns only; a single newline would leave a
        // stale copy of it on the screen.
        EXPECT_EQ(OnTerminal.Err.find('\n'), std::string::npos) << OnTerminal.Err;

        const TRun OnPipe = SimWithStderrOn(false, C.Args, Env);
        EXPECT_EQ(OnPipe.Code, 0) << OnPipe.Err;
        EXPECT_EQ(OnPipe.Err, "");
    }
}

// A home folder that cannot hold the user's library (read-only, or missing where it cannot be
// made) still runs the shipped designs: the shipped rectifiers serve, read-only, with a note.
TEST_F(SimCli, UnusableHomeFallsBackToTheShippedRectifiers) {
    // Permissions bind a user, not root: as root the program runs as nobody.
    const bool Root = getuid() == 0;
    const fs::path ReadOnly = Dir / "read-only";
    const fs::path Holder = Dir / "holder";
    fs::create_directories(ReadOnly);
    fs::create_directories(Holder);
    const auto ReadAndEnter = fs::perms::owner_read | fs::perms::owner_exec |
                              fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;
    // Nobody gets the right to write, the owner included. Read and enter are given to others as
    // well, because the program may run as a different user from the one who made the folders.
    fs::permissions(ReadOnly, ReadAndEnter);
    fs::permissions(Holder, ReadAndEnter);
    struct Case {
        const char* What;
        fs::path Home;
    };
    // The second home does not exist and lies in a folder that cannot be written, so the program
    // cannot make it either.
    for (const Case& C :
         {Case{"read-only home", ReadOnly}, Case{"missing home", Holder / "gone"}}) {
        SCOPED_TRACE(C.What);
        // The library's place under a home folder when APPDATA is not set, which "env -i" makes
        // sure of. It is needed only for the message expected below.
        const fs::path User = C.Home / ".local" / "share" / "rplx" / "rectifiers";
        // The shell opens the two output files before it starts setpriv, so they are created with
        // the rights of the test, even though the program itself may then run as a user who cannot
        // write to Dir.
        const std::string Cmd =
            std::string(Root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "") +
            "env -i HOME=" + Quote(C.Home.string()) + " " + Quote(RPLX2_SIM) + " -t 10 " +
            Quote(Default()) + " >" + Quote((Dir / "out").string()) + " 2>" +
            Quote((Dir / "err").string());
        // std::system gives a wait status, not an exit code, which is why the checks take it apart
        // with WIFEXITED and WEXITSTATUS.
        const int Status = std::system(Cmd.c_str());
        const std::string Out = ReadAll(Dir / "out"), Err = ReadAll(Dir / "err");
        ASSERT_TRUE(WIFEXITED(Status)) << Err;
        EXPECT_EQ(WEXITSTATUS(Status), 0) << Err;
        EXPECT_NE(Out.find("\nV(C1) "), std::string::npos) << Out;
        const std::string Shipped = (fs::path(RPLX2_SIM).parent_path() / "rectifiers").string();
        // The whole of stderr is compared, so the note must appear exactly once and with no other
        // complaint beside it.
        EXPECT_EQ(Err, "rplx2-sim: note: the rectifier library " + User.string() +
                           " cannot be used; using the shipped rectifiers in " + Shipped +
                           ", read-only\n");
        // A failed attempt must leave nothing behind, not even the first folder of the path.
        EXPECT_FALSE(fs::exists(C.Home / ".local"));
    }
    // The owner's rights are given back so that no read-only folder stays behind in Dir.
    fs::permissions(ReadOnly, fs::perms::owner_all);
    fs::permissions(Holder, fs::perms::owner_all);
}

TEST_F(SimCli, StartupStepsProvideTheDefaultLibrary) {
    const TRun R = Sim({"-t", "10", Default()}, false);
    ASSERT_EQ(R.Code, 0) << R.Err;
    // The run above had to fill this folder itself: the test puts nothing there, yet the library
    // and the examples are expected in it afterwards.
    const fs::path User = Dir / "appdata" / "rplx";
    EXPECT_TRUE(fs::exists(User / "rectifiers" / "1n4007.rect"));
    EXPECT_EQ(ReadAll(User / "examples" / "default.rpx"), ReadAll(Default()));
    // The user's copy of the default design runs too.
    const TRun Again = Sim({"-t", "10", (User / "examples" / "default.rpx").string()}, false);
    EXPECT_EQ(Again.Code, 0) << Again.Err;
    // Equal text shows that the copied design and the shipped one give the same results, and also
    // that the table does not mention the path of its design.
    EXPECT_EQ(Again.Out, R.Out);
}

TEST_F(SimCli, ShippedExamplesLoadAndRegenerateIdentically) {
    std::set<std::string> Shipped;
    for (const auto& E : fs::directory_iterator(Examples)) {
        Shipped.insert(E.path().filename().string());
        const TRun R = Sim({"-t", "10", "-o", "csv", E.path().string()});
        EXPECT_EQ(R.Code, 0) << E.path() << R.Err;
    }
    EXPECT_GE(Shipped.size(), 6u);
    EXPECT_TRUE(Shipped.count("default.rpx"));

    const fs::path Out = Dir / "generated";
    // The generator gets the rectifier library and a target folder, which the test has not created
    // beforehand.
    const TRun Gen = Exec(RPLX2_MKEXAMPLES, {Rectifiers.string(), Out.string()});
    ASSERT_EQ(Gen.Code, 0) << Gen.Err;
    std::set<std::string> Made;
    for (const auto& E : fs::directory_iterator(Out)) {
        Made.insert(E.path().filename().string());
        EXPECT_EQ(ReadAll(E.path()), ReadAll(Examples / E.path().filename()))
            << E.path().filename();
    }
    // The loop above looks only at files that were made, so it would pass if one were left out.
    // Comparing the sets of names finds both a shipped example that the generator does not make
    // and a new one that is not shipped.
    EXPECT_EQ(Made, Shipped);
}

TEST_F(SimCli, OutputThatCannotBeWrittenExitsWith2) {
    // On Linux every write to this device fails as if the disk were full, while opening it
    // succeeds. The setting holds for all the calls below.
    StdoutTo = "/dev/full";
    // The table, the JSON report, the design as JSON and the help text are each tried, so that
    // none of them can end with exit code 0 when its output was lost.
    for (const std::vector<std::string>& Args :
         {std::vector<std::string>{"-t", "10", Default()},
          std::vector<std::string>{"-t", "10", "-o", "json", Default()},
          std::vector<std::string>{"--to-json", Default()}, std::vector<std::string>{"--help"}}) {
        SCOPED_TRACE(Args.front());
        const TRun R = Sim(Args);
        EXPECT_EQ(R.Code, 2);
        EXPECT_NE(R.Err.find("rplx2-sim: Unable to write to standard output: "), std::string::npos)
            << R.Err;
    }
}

TEST_F(SimCli, TracesAreSavedLikeDesignFiles) {
    const fs::path Traces = Dir / "traces.csv";
    WriteFile(Traces, "older traces\n");
    TRun R = Sim({"-t", "10", "--traces", Traces.string(), Default()});
    ASSERT_EQ(R.Code, 0) << R.Err;
    // The file starts with the new header, so the older text was replaced and not added to.
    EXPECT_EQ(ReadAll(Traces).rfind("Time,I(C1),", 0), 0u);
    // Nothing but the traces is left in the folder: no temporary file.
    int Files = 0;
    // Counts by part of the name, so a leftover whose name is built from the target's, with
    // something before or after it, is found too.
    for (const auto& E : fs::directory_iterator(Dir))
        Files += E.path().filename().string().find("traces") != std::string::npos;
    EXPECT_EQ(Files, 1);

    // A read-only file is not replaced, and says so after the run.
    WriteFile(Traces, "kept\n");
    fs::permissions(Traces, fs::perms::owner_read);
    R = Sim({"-t", "10", "--traces", Traces.string(), Default()});
    // Write access returns before the checks, so it is restored even when one of them fails.
    fs::permissions(Traces, fs::perms::owner_all);
    EXPECT_EQ(R.Code, 2);
    EXPECT_EQ(R.Err, "rplx2-sim: Unable to save " + Traces.string() + ": the file is read-only\n");
    EXPECT_EQ(ReadAll(Traces), "kept\n");

    // Paths that can never be saved cost no run.
    for (const fs::path& P : {Dir, Dir / "nowhere" / "t.csv"}) {
        // The first path is a folder and the second lies in a folder that does not exist. Only the
        // start of the message is compared, as the reason after it differs between the two.
        R = Sim({"-t", "10", "--traces", P.string(), Default()});
        EXPECT_EQ(R.Code, 2) << P;
        EXPECT_EQ(R.Err.rfind("rplx2-sim: Unable to save " + P.string() + ": ", 0), 0u) << R.Err;
        EXPECT_TRUE(R.Out.empty());
    }
}

TEST_F(SimCli, EchoedNamesAreCutAndEscaped) {
    // A design path that is a folder, or that does not exist, is named in the message.
    TRun R = Sim({Dir.string()});
    EXPECT_EQ(R.Code, 2);
    EXPECT_EQ(R.Err, "rplx2-sim: Unable to open " + Dir.string() + "\n");
    R = Sim({"--from-json", Dir.string()});
    EXPECT_EQ(R.Code, 2);
    EXPECT_EQ(R.Err, "rplx2-sim: Unable to open " + Dir.string() + "\n");

    // A long name with control characters: escaped, then cut to 64 characters.
    const std::string Name = "/no\x1b[2J" + std::string(200, 'x') + ".rpx";
    R = Sim({Name});
    EXPECT_EQ(R.Code, 2);
    // The escaped start counts 10 characters: "/no" is 3, "\x1B" is 4 and "[2J" is 3. With 64 - 3
    // - 10 = 51 times x and the three dots the name is exactly 64 long. Cutting before escaping
    // would give a longer text.
    const std::string Shown = "/no\\x1B[2J" + std::string(64 - 3 - 10, 'x') + "...";
    EXPECT_EQ(R.Err, "rplx2-sim: Unable to open " + Shown + "\n");
    R = Sim({"--frequency", "5\n0", Default()});
    EXPECT_EQ(R.Code, 2);
    EXPECT_NE(R.Err.find("invalid frequency '5\\x0A0'"), std::string::npos) << R.Err;
}

TEST_F(SimCli, UnstableAndImpossibleDesigns) {
    // A run whose values overflow fails with exit 1 and still prints the results so far. A
    // JSON design keeps the dialogs' ranges; a design file may hold any value not negative.
    std::ostringstream Huge;
    // Writes the values in the order in which a design file holds them: the mark, the number of
    // blocks, then each block's class name followed by its values. Order and number types must
    // match what the reader expects, so a line moved here changes the design or spoils it.
    TValueWriter W(Huge);
    W.WriteString("RPLX2-00");
    W.WriteInteger(3);
    W.WriteString("TBlockSourceFWS");
    // 1e300 is still a valid double, but the largest is about 1.8e308, so the product of two such
    // values overflows.
    W.WriteFloat(1e300);
    W.WriteFloat(30);
    W.WriteString("1N4007");
    W.WriteString("TBlockFilterC");
    W.WriteFloat(1e-4);
    W.WriteFloat(2);
    W.WriteString("TBlockLoadR");
    W.WriteFloat(2000);
    WriteFile(Dir / "huge.rpx", Huge.str());
    TRun R = Sim({"-t", "20", "-o", "json", (Dir / "huge.rpx").string()});
    EXPECT_EQ(R.Code, 1);
    EXPECT_TRUE(ContainsShape(R.Err, "Error occurred Simulation became unstable at time 0.######S"))
        << R.Err;
    const TJson J = ParseJson(R.Out);
    EXPECT_FALSE(J.at("completed").get<bool>());
    // JSON has no notation for infinity or NaN, so numbers in all four places mean that the
    // statistics were kept to finite values although the run broke down.
    for (const auto& Row : J.at("results"))
        for (const char* Key : {"min", "max", "mean", "rms"})
            EXPECT_TRUE(Row.at(Key).is_number()) << Key;

    // A value the simulation would divide by zero is refused when the design is read, by the
    // range its dialog allows.
    WriteFile(Dir / "zero.json", R"({"blocks": [{"class": "TBlockSourceFWS", "RectName": "1N4007",)"
                                 R"( "TransformerVoltage": 100, "SourceResistance": 30},)"
                                 R"( {"class": "TBlockFilterC", "Capacitance": 1e-4, "ESR": 0},)"
                                 R"( {"class": "TBlockLoadR", "Resistance": 0}]})");
    R = Sim({"--from-json", (Dir / "zero.json").string()});
    EXPECT_EQ(R.Code, 2);
    // The load's resistance is 0 as well, but the message names the first value refused. Blocks
    // are counted from 1 along the chain: the source is block 1 and the filter block 2.
    EXPECT_NE(R.Err.find("\"ESR\" in block 2 (TBlockFilterC) is 0: Resistor value must be"),
              std::string::npos)
        << R.Err;
    EXPECT_TRUE(R.Out.empty());
}
