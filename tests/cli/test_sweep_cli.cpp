// rplx2-sim's sweeps run as a user runs them: a record per run in every format, the same
// numbers as single runs of designs with the value set by hand, and the refusals.
#include "CliSupport.h"
#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uInteraction.h"
#include "uJson.h"
#include "uRectFile.h"
#include "uXMLRectList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

using namespace cli_test;

namespace {

// The tests here start rplx2-sim through Sim and judge the Code, Out and Err it hands back. Code 0
// goes with a sweep whose runs all completed, 1 with one whose runs failed, and 2 with a command
// line that was refused.
class SweepCli : public TCliTest {
protected:
    const std::string Design = (Examples / "default.rpx").string();
    const std::vector<std::string> Short = {"-a", "low", "-t", "30", "-f", "50"};
    // The six tokens of Short go in front, so a caller's own arguments start at index 6;
    // BadSweepsExitWith2AndSayWhy counts on that for its trace. Args is a copy, so the caller's
    // list stays as it was.
    std::vector<std::string> With(std::vector<std::string> Args) const {
        Args.insert(Args.begin(), Short.begin(), Short.end());
        return Args;
    }
};

TEST_F(SweepCli, EveryFormatHasARecordPerRunNamingItsValues) {
    const TRun Json =
        Sim(With({"--sweep", "C1=1m,4.7m", "--sweep", "T1=10:12:2", "-o", "json", Design}));
    ASSERT_EQ(Json.Code, 0) << Json.Err;
    const TJson J = ParseJson(Json.Out);
    ASSERT_EQ(J.at("sweep").size(), 2u);
    EXPECT_EQ(J.at("sweep")[0].at("name"), "C1");
    EXPECT_EQ(J.at("sweep")[1].at("values").size(), 2u);
    const TJson& Runs = J.at("runs");
    ASSERT_EQ(Runs.size(), 4u);
    // The first --sweep is the outer axis: C1 stays put while T1 goes through its values, which
    // gives (1m, 10), (1m, 12), (4.7m, 10), (4.7m, 12). The range 10:12:2 includes its end. The
    // doubles are compared exactly, so "4.7m" has to parse to the same double as 4.7e-3.
    const double C1[] = {1e-3, 1e-3, 4.7e-3, 4.7e-3};
    const double T1[] = {10, 12, 10, 12};
    for (size_t I = 0; I < 4; ++I) {
        SCOPED_TRACE(I);
        EXPECT_EQ(Runs[I].at("values").at("C1").get<double>(), C1[I]);
        EXPECT_EQ(Runs[I].at("values").at("T1").get<double>(), T1[I]);
        EXPECT_TRUE(Runs[I].at("completed").get<bool>());
        EXPECT_TRUE(Runs[I].at("error").is_null());
        EXPECT_EQ(Runs[I].at("results").size(), 8u); // V and I of T1, D1, C1 and I1
    }

    const TRun Csv =
        Sim(With({"--sweep", "C1=1m,4.7m", "--sweep", "T1=10:12:2", "-o", "csv", Design}));
    ASSERT_EQ(Csv.Code, 0) << Csv.Err;
    std::vector<std::string> Lines;
    std::istringstream In(Csv.Out);
    for (std::string L; std::getline(In, L);)
        Lines.push_back(L);
    // One header line and four runs. Lines[3] is therefore the third run, the first one with C1 at
    // 4.7m, and the CSV writes that value without its prefix, as 0.0047.
    ASSERT_EQ(Lines.size(), 5u);
    EXPECT_EQ(Lines[0].rfind("C1,T1,Status,", 0), 0u) << Lines[0];
    EXPECT_EQ(Lines[3].rfind("0.0047,10,completed,", 0), 0u) << Lines[3];

    const TRun Table = Sim(With({"--sweep", "D1=1N4007,1N5408", Design}));
    ASSERT_EQ(Table.Code, 0) << Table.Err;
    // In the table format a run is headed by the value as it was typed, with its figures starting
    // on the very next line.
    EXPECT_NE(Table.Out.find("D1=1N4007: completed\nResult"), std::string::npos) << Table.Out;
    EXPECT_NE(Table.Out.find("D1=1N5408: completed\nResult"), std::string::npos) << Table.Out;
}

// The design with the values set as the property dialogs set them, saved for a single run.
std::string DesignWith(const fs::path& From, const fs::path& To, const std::string& Element,
                       int Slot, double Value, const std::string& Rectifier = {}) {
    TSilentInteraction Quiet;
    TBlocks B;
    LoadDesignFile(B, From);
    TElement* E = B.FindElement(Element);
    // A misspelt element in a case ends the test with an exception here instead of a null pointer
    // being used below.
    if (!E) throw std::runtime_error("no " + Element);
    if (!Rectifier.empty()) {
        // The element holds both the rectifier's name and its library entry, so the two are set
        // together. Find searches this process's XMLRectList, which the caller must have filled
        // first.
        E->RectName = Rectifier;
        E->RectEntry = XMLRectList.Find(Rectifier);
    } else {
        // Slot counts from 1 to 4 and picks Value1 to Value4; C1.ESR, for example, is slot 4,
        // Refs[3]. Slot 0 goes with a rectifier name, which takes the other branch, and must not
        // come here.
        TValueRef Refs[] = {E->Value1, E->Value2, E->Value3, E->Value4};
        Refs[Slot - 1].Set(Value);
    }
    SaveDesignFile(B, To);
    return To.string();
}

TEST_F(SweepCli, EachRecordEqualsASingleRunWithTheValueSetByHand) {
    std::string Errors;
    // DesignWith looks rectifiers up in this process, not in the simulator it starts, so the
    // library has to be loaded here as well.
    LoadFromFolder(XMLRectList, Rectifiers, Errors);
    // A case fills either Values or Names, and the empty one tells the loop which kind of sweep it
    // has. Slot counts just for Values.
    struct TCase {
        const char* Sweep;
        const char* Element;
        int Slot;
        std::vector<double> Values;
        std::vector<std::string> Names;
    };
    // Each list holds the doubles the sweep is expected to reach, bit for bit. The third ESR is
    // 0.1 + 2 * 0.1, which in doubles is 0.30000000000000004 and not the literal 0.3. The 1/dec
    // range takes one value a decade: 0.01, 0.1, 1.
    const std::vector<TCase> Cases = {
        {"C1=1m 4.7m 10m", "C1", 1, {1e-3, 4.7e-3, 1e-2}, {}},
        {"C1.ESR=0.1:0.3:0.1", "C1", 4, {0.1, 0.2, 0.30000000000000004}, {}},
        {"T1=8:16:4", "T1", 1, {8, 12, 16}, {}},
        {"I1=10m:1:1/dec", "I1", 1, {0.01, 0.1, 1}, {}},
        {"D1=1N4007,1N5408", "D1", 0, {}, {"1N4007", "1N5408"}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Sweep);
        const TRun Swept = Sim(With({"--sweep", C.Sweep, "-o", "json", Design}));
        ASSERT_EQ(Swept.Code, 0) << Swept.Err;
        const TJson Runs = ParseJson(Swept.Out).at("runs");
        const size_t N = C.Names.empty() ? C.Values.size() : C.Names.size();
        // Guards the indexing of Runs below, and catches a range that drops or repeats its end
        // value.
        ASSERT_EQ(Runs.size(), N);
        for (size_t I = 0; I < N; ++I) {
            SCOPED_TRACE(I);
            // An empty rectifier name makes DesignWith set the number; with a name given, the 0
            // passed as the value is ignored.
            const std::string Path =
                DesignWith(Design, Dir / ("hand" + std::to_string(I) + ".rpx"), C.Element, C.Slot,
                           C.Names.empty() ? C.Values[I] : 0, C.Names.empty() ? "" : C.Names[I]);
            const TRun Single = Sim(With({"-o", "json", Path}));
            ASSERT_EQ(Single.Code, 0) << Single.Err;
            const TJson One = ParseJson(Single.Out);
            // Whole JSON values are compared with no tolerance, so state carried from one run of
            // the sweep into the next would show up as a difference.
            EXPECT_EQ(Runs[I].at("steps"), One.at("steps"));
            EXPECT_EQ(Runs[I].at("results"), One.at("results"));
        }
    }
    // The mains frequency of a record is that of a run with -f.
    const TRun Mains =
        Sim({"-a", "low", "-t", "30", "--sweep", "mains=50,400", "-o", "json", Design});
    ASSERT_EQ(Mains.Code, 0) << Mains.Err;
    const TJson MainsRuns = ParseJson(Mains.Out).at("runs");
    // These commands are spelled out rather than built by With, whose -f 50 would fix the very
    // value being swept.
    for (const auto& [I, F] : std::vector<std::pair<size_t, const char*>>{{0, "50"}, {1, "400"}}) {
        const TRun Single = Sim({"-a", "low", "-t", "30", "-f", F, "-o", "json", Design});
        EXPECT_EQ(MainsRuns[I].at("results"), ParseJson(Single.Out).at("results")) << F;
    }
    // XMLRectList outlives this test, so it is emptied again for whatever runs next in the same
    // process.
    XMLRectList.Clear();
}

TEST_F(SweepCli, AFailedRunHasNoFiguresInAnyFormat) {
    // A chain without a load: the file reader takes it, every run of the sweep fails.
    const std::string NoLoad = std::string("\x06\x08RPLX2-00\x02\x02", 12) +
                               "\x06\x0FTBlockSourceFWS" +
                               std::string("\x02\x0C\x02\x01\x06\x06", 6) + "1N4007" +
                               "\x06\x0DTBlockFilterC" + std::string("\x02\x01\x02\x00", 4);
    const std::string Path = (Dir / "noload.rpx").string();
    // Binary mode keeps the control bytes as they are. The stream is a temporary, so the file is
    // flushed and closed by the end of this statement, before Sim opens it.
    std::ofstream(Dir / "noload.rpx", std::ios::binary) << NoLoad;
    const char* Failure = "failed: Last block is not load in TBlocks::Simulate()";

    const TRun Json = Sim(With({"--sweep", "C1=1m,2m", "-o", "json", Path}));
    // A failed run is still reported: the exit status is 1, but the output remains a complete JSON
    // document with a record for each run.
    EXPECT_EQ(Json.Code, 1) << Json.Err;
    const TJson Runs = ParseJson(Json.Out).at("runs");
    ASSERT_EQ(Runs.size(), 2u);
    for (const TJson& R : Runs) {
        EXPECT_FALSE(R.at("completed").get<bool>());
        EXPECT_EQ(R.at("status"), Failure);
        // No figures at all rather than the statistics' reset placeholders.
        EXPECT_TRUE(R.at("results").is_null()) << R.at("results").dump();
    }

    const TRun Csv = Sim(With({"--sweep", "C1=1m,2m", "-o", "csv", Path}));
    EXPECT_EQ(Csv.Code, 1) << Csv.Err;
    std::vector<std::string> Lines;
    std::istringstream In(Csv.Out);
    for (std::string L; std::getline(In, L);)
        Lines.push_back(L);
    ASSERT_EQ(Lines.size(), 3u) << Csv.Out;
    // The header keeps its columns; each run's line says why it has no figures.
    const size_t Columns = std::count(Lines[0].begin(), Lines[0].end(), ',');
    // Columns is the number of commas in the header, one less than its fields. More than two means
    // there are figure columns beyond the value and the status.
    EXPECT_GT(Columns, 2u) << Lines[0];
    for (size_t L = 1; L < 3; ++L) {
        // One comma follows the value, so Columns - 1 are left to stand for the empty figures.
        // With 10 commas in the header a failed line has 1 + 9, and its fields still line up.
        // Failure has no comma of its own to upset the count.
        const std::string Start = std::string(L == 1 ? "0.001" : "0.002") + "," + Failure;
        EXPECT_EQ(Lines[L], Start + std::string(Columns - 1, ',')) << Lines[L];
    }

    const TRun Table = Sim(With({"--sweep", "C1=1m,2m", Path}));
    EXPECT_EQ(Table.Code, 1) << Table.Err;
    // The whole text is compared: a blank line between runs, none after the last, and the values
    // as typed, where the CSV has 0.001.
    EXPECT_EQ(Table.Out, std::string("C1=1m: ") + Failure + "\n\nC1=2m: " + Failure + "\n");
}

TEST_F(SweepCli, OneJobAndManyGiveTheSameOutput) {
    const TRun One = Sim(With({"-j", "1", "--sweep", "C1=1m:5m:1m", "-o", "csv", Design}));
    // Five runs on three jobs: there are more runs than jobs, so runs can finish out of order and
    // the output must still come in run order.
    const TRun Many = Sim(With({"--jobs", "3", "--sweep", "C1=1m:5m:1m", "-o", "csv", Design}));
    ASSERT_EQ(One.Code, 0) << One.Err;
    EXPECT_EQ(One.Out, Many.Out);
}

// Each run's record is written as soon as it and the runs before it are done: the first record
// is there to read while the sweep is still running and later records have yet to come.
TEST_F(SweepCli, RecordsArriveAsTheRunsFinish) {
    // The process is started by hand because the output has to be read while it is still running.
    // One job, "med" and -t 1000 make the 20 runs slow enough for the sweep to outlast the reading
    // of its first record.
    const std::vector<std::string> Args = {RPLX2_SIM,
                                           "--rectifiers",
                                           Rectifiers.string(),
                                           "-a",
                                           "med",
                                           "-t",
                                           "1000",
                                           "-f",
                                           "50",
                                           "-j",
                                           "1",
                                           "--sweep",
                                           "C1=1m:20m:1m",
                                           "-o",
                                           "csv",
                                           Design};
    int Pipe[2];
    ASSERT_EQ(pipe(Pipe), 0);
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        // From here the child's standard output is the pipe. Both original descriptors are then
        // closed, so the child holds the write end through stdout alone.
        dup2(Pipe[1], STDOUT_FILENO);
        close(Pipe[0]);
        close(Pipe[1]);
        // execv passes the current environment on, so the program gets an APPDATA inside the
        // test's own folder.
        setenv("APPDATA", (Dir / "appdata").c_str(), 1);
        std::vector<char*> Argv;
        for (const std::string& A : Args)
            Argv.push_back(const_cast<char*>(A.c_str()));
        // execv needs a null pointer after the last argument. The other pointers refer to strings
        // in Args, which must stay alive until the call.
        Argv.push_back(nullptr);
        execv(Argv[0], Argv.data());
        // Reached just when execv fails. _exit leaves without running the exit handlers or
        // flushing the buffers copied from the test process.
        _exit(127);
    }
    // The parent has to give up its write end: while any copy is open, read never reports the end,
    // and the draining loop below would hang.
    close(Pipe[1]);
    std::string Out;
    // Blocks until there is something to read, and returns false at the end of the stream or on an
    // error. One read may bring part of a line or several lines, so the callers count newlines in
    // Out.
    auto ReadSome = [&] {
        char Buf[4096];
        const ssize_t N = read(Pipe[0], Buf, sizeof Buf);
        if (N > 0) Out.append(Buf, static_cast<size_t>(N));
        return N > 0;
    };
    // The header and the first run's line; then the sweep is stopped dead. A sweep that writes
    // as its runs finish has written little more by then; one that writes at the end has
    // written everything.
    while (std::count(Out.begin(), Out.end(), '\n') < 2 && ReadSome()) {
    }
    int Status = 0;
    // With WNOHANG waitpid returns 0 while the child is still running and its pid once it has
    // ended. This has to be asked before the kill, since the check on Ended below rests on it.
    const pid_t Ended = waitpid(Child, &Status, WNOHANG);
    if (Ended == 0) {
        // The second waitpid collects the killed child. Both calls are skipped if the first one
        // already collected it, because its pid is then no longer ours.
        kill(Child, SIGKILL);
        waitpid(Child, &Status, 0);
    }
    // Takes in what was left in the pipe when the child ended; with no writer left, the loop
    // reaches the end of the stream.
    while (ReadSome()) {
    }
    close(Pipe[0]);
    EXPECT_EQ(Ended, 0) << "the sweep had ended when its first record arrived";
    const std::vector<std::string> L = Lines(Out);
    ASSERT_GE(L.size(), 2u);
    // At most the header and nine of the 20 records may have come, with room for those written
    // between the first read and the kill.
    EXPECT_LT(L.size(), 11u) << "the records came only once most runs had finished";
    // What came is the start of the whole output, in run order, whatever the number of jobs.
    const TRun Whole = Sim({"-a", "med", "-t", "1000", "-f", "50", "-j", "4", "--sweep",
                            "C1=1m:20m:1m", "-o", "csv", Design});
    ASSERT_EQ(Whole.Code, 0) << Whole.Err;
    // Comparing by length rather than by line allows for a last line that the kill cut short.
    EXPECT_EQ(Whole.Out.substr(0, Out.size()), Out);
    const std::vector<std::string> All = Lines(Whole.Out);
    ASSERT_EQ(All.size(), 21u);
    for (size_t I = 1; I < All.size(); ++I) {
        SCOPED_TRACE(All[I].substr(0, 20));
        EXPECT_DOUBLE_EQ(std::stod(All[I].substr(0, All[I].find(','))),
                         1e-3 * static_cast<double>(I));
    }
}

// The seeds of the sweep fuzz target, one axis a line: a "refused-" one is refused by
// rplx2-sim, every other one runs, against the design its rectifiers belong to.
TEST_F(SweepCli, FuzzSeedsAreRefusedOrRunAsTheirNamesSay) {
    const fs::path Seeds = SourceDir / "tests" / "fixtures" / "fuzz" / "sweep";
    int Seen = 0;
    for (const auto& E : fs::directory_iterator(Seeds)) {
        const std::string Name = E.path().filename().string();
        SCOPED_TRACE(Name);
        ++Seen;
        std::vector<std::string> Args = {"-a", "low", "-t", "10", "-f", "50", "-o", "csv"};
        // A file with two lines gives two --sweep options, hence a sweep over two axes.
        for (const std::string& Axis : Lines(ReadAll(E.path()))) {
            Args.push_back("--sweep");
            Args.push_back(Axis);
        }
        // A name with "valve" in it runs on the valve design, unless it also has
        // "for-solid-state", which keeps it on the default one.
        const bool Valve = Name.find("valve") != std::string::npos &&
                           Name.find("for-solid-state") == std::string::npos;
        Args.push_back(Valve ? (Examples / "valve-fullwave-choke-input-pushpull.rpx").string()
                             : Design);
        const TRun R = Sim(Args);
        if (Name.rfind("refused-", 0) == 0) {
            EXPECT_EQ(R.Code, 2) << R.Err;
            EXPECT_NE(R.Err.find("invalid sweep"), std::string::npos) << R.Err;
        } else {
            EXPECT_EQ(R.Code, 0) << R.Err;
        }
    }
    // An empty folder would otherwise pass without a single seed having been tried.
    EXPECT_GE(Seen, 10);
}

TEST_F(SweepCli, BadSweepsExitWith2AndSayWhy) {
    struct TCase {
        std::vector<std::string> Args;
        const char* Message;
    };
    // Message is a part of the expected text, not all of it. In the case over the limit,
    // 1m:1000m:1m has 1000 values and 2:100:1 has 99, so the product is 99000 runs.
    const std::vector<TCase> Cases = {
        {{"--sweep", "C1=2"},
         "invalid sweep 'C1=2': C1 = 2: Capacitor value must be in the range 0.001uF to "
         "1,000,000uF"},
        {{"--sweep", "T1=1:5:1"}, "Transformer voltage must be in the range 2V to 50kV"},
        {{"--sweep", "X7=1"}, "The design has no element X7"},
        {{"--sweep", "D1=NOPE"}, "The rectifier \"NOPE\" is not in the rectifier library"},
        {{"--sweep", "C1=1m,,2m"}, "An empty value in the list"},
        {{"--sweep", "C1=10K"}, "\"10K\" is an invalid float"},
        {{"--sweep", "C1"}, "A sweep is NAME=VALUES"},
        {{"--sweep", "mains=55"}, "The mains frequency is 50, 60 or 400 Hz, not 55"},
        {{"--sweep", "C1=1m", "--sweep", "C1=2m"}, "the two sweeps must name different values"},
        {{"--sweep", "C1=1m", "--sweep", "T1=10", "--sweep", "I1=1"},
         "at most two --sweep options"},
        {{"--sweep", "C1=1m", "--traces", "t.csv"}, "--traces cannot be used with --sweep"},
        {{"-j", "0", "--sweep", "C1=1m"}, "for --jobs"},
        {{"-j", "1.5", "--sweep", "C1=1m"}, "for --jobs (a whole number)"},
        // One value under two names is one target, whatever the text.
        {{"--sweep", "mains=50", "--sweep", "MAINS=60"},
         "invalid sweep 'MAINS=60': \"mains\" and \"MAINS\" name the same value"},
        {{"--sweep", "C1=1m", "--sweep", "C1.C=2m"}, "\"C1\" and \"C1.C\" name the same value"},
        {{"--sweep", "T1=10", "--sweep", "T1.V=12"}, "\"T1\" and \"T1.V\" name the same value"},
        {{"--sweep", "D1=1N4007,5AR4"},
         "The rectifier \"5AR4\" is a vacuum tube rectifier and D1 is in a solid state source"},
        {{"--sweep", "C1=1m:1000m:1m", "--sweep", "T1=2:100:1"},
         "A sweep takes at most 10000 runs; this one would take 99000"},
        {{"--sweep", "C1=nan"}, "\"nan\" is an invalid float"},
        {{"--sweep", "C1=1m,inf"}, "\"inf\" is an invalid float"},
    };
    for (const TCase& C : Cases) {
        std::vector<std::string> Args = With(C.Args);
        Args.push_back(Design);
        // Index 6 is the first argument after those With puts in front, so the trace names the
        // case's own option and value.
        SCOPED_TRACE(Args[6] + " " + Args[7]);
        const TRun R = Sim(Args);
        EXPECT_EQ(R.Code, 2);
        EXPECT_NE(R.Err.find(C.Message), std::string::npos) << R.Err;
        // Standard output must stay empty: a bad sweep is refused before any header or record is
        // written.
        EXPECT_TRUE(R.Out.empty()) << R.Out;
    }
}

} // namespace
