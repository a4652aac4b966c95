// The shipped examples and the help's walk-through as a new user meets them: every example runs
// within its parts' ratings, and every figure the walk-through quotes is what a run gives.
#include "Globals.h"
#include "TextShape.h"
#include "uCoreBFilter.h"
#include "uCoreBLoad.h"
#include "uCoreBSource.h"
#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uInteraction.h"
#include "uJson.h"
#include "uRectFile.h"
#include "uRunResults.h"
#include "uRunSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path Source = RPLX2_SOURCE_DIR;

class ShippedExamples : public ::testing::Test {
protected:
    TSilentInteraction Silent;
    TBlocks Blocks;
    std::vector<std::string> Warned;

    void SetUp() override {
        ResetProcessWideValues();
        std::string Errors;
        LoadFromFolder(XMLRectList, Source / "data/rectifiers", Errors);
        ASSERT_EQ(Errors, "");
        Blocks.Context.Warnings.OnWarning = [this](TWarningKind, const std::string& Text, double) {
            Warned.push_back(Text);
        };
    }
    void TearDown() override {
        Blocks.Clear();
        XMLRectList.Clear();
        ResetProcessWideValues();
    }
    // A run as the designer starts it: medium accuracy, For M ms after a delay of S seconds.
    void Simulate(int M, int S, double Frequency, bool SoftStart = false) {
        Warned.clear();
        TRunOptions Options;
        Options.MainsFrequency = Frequency;
        Options.RunLengthMs = M;
        Options.ReportDelay = S;
        Options.SoftStart = SoftStart;
        Blocks.Simulate(RunSettingsFor(Options));
    }
    TTraceStats Stats(const std::string& Row) const {
        TTraceStats S;
        const std::string Name = Row.substr(2, Row.size() - 3);
        if (Row[0] == 'I')
            Blocks.GetCurrentStats(Name, nullptr, S.Min, S.Max, S.Diff, S.Mean, S.RMS);
        else
            Blocks.GetVoltageStats(Name, nullptr, S.Min, S.Max, S.Diff, S.Mean, S.RMS);
        return S;
    }
};

TEST_F(ShippedExamples, EveryExampleRunsWithinItsPartsRatings) {
    int Examples = 0;
    for (const auto& Entry : fs::directory_iterator(Source / "data/examples")) {
        const std::string Name = Entry.path().filename().string();
        // An example that means to show a warning says so in its name.
        if (Entry.path().extension() != ".rpx" || Name.find("warning") != std::string::npos)
            continue;
        ++Examples;
        for (double Frequency : {50.0, 60.0}) {
            SCOPED_TRACE(Name + " at " + std::to_string(int(Frequency)) + " Hz");
            LoadDesignFile(Blocks, Entry.path());
            // The designer's first run: 1000 ms from switch-on.
            Simulate(1000, 0, Frequency);
            EXPECT_FALSE(Blocks.Cancelled);
            for (const std::string& W : Warned)
                ADD_FAILURE() << W;
        }
    }
    EXPECT_GE(Examples, 6);
}

// The runs the walk-through asks for, by the name its figures give.
struct TWalkRun {
    std::function<void(TBlocks&)> Build;
    int M, S;
    bool SoftStart;
};

void BuildValveSupply(TBlocks& B) {
    // Fullwave 5AR4 at 300 V and 50 ohm, C1 47u/1, an LC stage 10 H/150 ohm with 100u/1, 3.3k.
    B.Clear();
    B.Add(std::make_unique<TBlockSourceFWT>(std::string("5AR4"), 300.0, 50.0));
    B.Add(std::make_unique<TBlockFilterC>(47e-6, 1.0));
    B.Add(std::make_unique<TBlockFilterLC>(10.0, 150.0, 100e-6, 1.0));
    B.Add(std::make_unique<TBlockLoadR>(3300.0));
    B.Link();
    B.RenumberElements();
}

// The number a figure's text quotes, in SI units: "about 0.38 V" -> 0.38, "107 mA" -> 0.107,
// "34m" -> 0.034, "−800 V" -> -800; Step is the size of its last digit.
bool QuotedNumber(const std::string& Text, double& Value, double& Step) {
    const std::string T = text_shape::ReplaceAll(Text, "\xE2\x88\x92", "-"); // minus sign
    const auto Digit = [&](size_t i) { return i < T.size() && text_shape::IsDigit(T[i]); };
    size_t At = 0;
    while (At < T.size() && !Digit(At))
        ++At;
    if (At == T.size()) return false;
    const bool Negative = At > 0 && T[At - 1] == '-';
    size_t End = At;
    while (Digit(End))
        ++End;
    size_t Decimals = 0;
    if (End < T.size() && T[End] == '.' && Digit(End + 1)) {
        ++End;
        while (Digit(End))
            ++End, ++Decimals;
    }
    Value = std::stod(T.substr(At, End - At)) * (Negative ? -1 : 1);
    Step = std::pow(10.0, -double(Decimals));
    while (End < T.size() && std::isspace(static_cast<unsigned char>(T[End])))
        ++End;
    const char Prefix = End < T.size() ? T[End] : ' ';
    const double Scale = Prefix == 'm' ? 1e-3 : Prefix == 'k' ? 1e3 : 1;
    Value *= Scale;
    Step *= Scale;
    return true;
}

// A figure the walk-through quotes:
// <span class="figure" data-run="settled" data-row="V(C1)" data-column="Diff">about 0.38 V</span>
struct TQuotedFigure {
    std::string Run, Row, Column, Text;
};

std::vector<TQuotedFigure> QuotedFigures(const std::string& Html) {
    std::vector<TQuotedFigure> Figures;
    const std::string Open = "<span class=\"figure\"";
    for (size_t At = Html.find(Open); At != std::string::npos; At = Html.find(Open, At + 1)) {
        const size_t Close = Html.find("</span>", At);
        if (Close == std::string::npos) break;
        const std::string Span = Html.substr(At, Close - At);
        const auto Attribute = [&](const std::string& Name) {
            const std::string Mark = " " + Name + "=\"";
            const size_t From = Span.find(Mark);
            if (From == std::string::npos) return std::string();
            const size_t Start = From + Mark.size();
            return Span.substr(Start, Span.find('"', Start) - Start);
        };
        const size_t TextAt = Span.find('>');
        Figures.push_back({Attribute("data-run"), Attribute("data-row"), Attribute("data-column"),
                           TextAt == std::string::npos ? "" : Span.substr(TextAt + 1)});
    }
    return Figures;
}

TEST_F(ShippedExamples, HelpWalkThroughQuotesWhatTheRunsGive) {
    const fs::path Default = Source / "data/examples/default.rpx";
    const std::map<std::string, TWalkRun> Runs = {
        {"switch-on", {[&](TBlocks& B) { LoadDesignFile(B, Default); }, 1000, 0, false}},
        {"settled", {[&](TBlocks& B) { LoadDesignFile(B, Default); }, 1000, 1, false}},
        {"valve-settled", {BuildValveSupply, 1000, 2, true}},
    };
    std::ifstream In(Source / "data/help/html/modelling_your_first_power_supply.html");
    std::stringstream Page;
    Page << In.rdbuf();
    const std::string Html = Page.str();
    std::map<std::string, std::vector<TQuotedFigure>> ByRun;
    int Figures = 0;
    for (const TQuotedFigure& F : QuotedFigures(Html)) {
        ByRun[F.Run].push_back(F);
        ++Figures;
    }
    EXPECT_GE(Figures, 10);
    for (const auto& [RunName, Quoted] : ByRun) {
        SCOPED_TRACE(RunName);
        const auto Run = Runs.find(RunName);
        ASSERT_NE(Run, Runs.end()) << "the page names a run the test does not know";
        Run->second.Build(Blocks);
        // The walk-through's figures are for 50 Hz mains, as its ripple estimate says.
        Simulate(Run->second.M, Run->second.S, 50, Run->second.SoftStart);
        if (RunName != "switch-on") {
            for (const std::string& W : Warned)
                ADD_FAILURE() << W;
        }
        for (const TQuotedFigure& F : Quoted) {
            const TTraceStats S = Stats(F.Row);
            const std::string& Column = F.Column;
            ASSERT_TRUE(F.Row.size() > 3 && (F.Row[0] == 'I' || F.Row[0] == 'V') &&
                        (Column == "Min" || Column == "Max" || Column == "Diff" ||
                         Column == "Mean" || Column == "RMS"))
                << F.Row << " " << Column;
            const double Got = Column == "Min"    ? S.Min
                               : Column == "Max"  ? S.Max
                               : Column == "Diff" ? S.Diff
                               : Column == "Mean" ? S.Mean
                                                  : S.RMS;
            double Value = 0, Step = 0;
            ASSERT_TRUE(QuotedNumber(F.Text, Value, Step)) << F.Text;
            // As close as the quoted digits say, or within 5 % for a rounded "about".
            const double Room = std::max(Step, 0.05 * std::fabs(Value));
            EXPECT_NEAR(Got, Value, Room)
                << F.Row << " " << Column << " quoted as \"" << F.Text << "\"";
        }
    }
}

} // namespace

namespace {

// Everything a run leaves that a user can see, bit for bit: steps, end time, every statistic
// and every sample of every row.
std::vector<uint64_t> Fingerprint(const TBlocks& Chain) {
    std::vector<uint64_t> Bits;
    auto Add = [&Bits](double V) { Bits.push_back(std::bit_cast<uint64_t>(V)); };
    Bits.push_back(static_cast<uint64_t>(Chain.TotalSteps));
    Add(Chain.Time);
    for (const TResultRow& R : ResultRows(Chain)) {
        for (double V : {R.Min, R.Max, R.Diff, R.Mean, R.RMS})
            Add(V);
        Bits.push_back(static_cast<uint64_t>(R.Samples));
        for (int32_t i = 0; i < R.Samples; ++i) {
            Add(R.Element->SampleT[i]);
            Add(R.Current ? R.Element->SampleI[i] : R.Element->SampleV[i]);
        }
    }
    return Bits;
}

} // namespace

// Chains keep everything a run changes to themselves: two of them simulated at the same time
// on two threads, with different settings, give exactly what each gives alone.
TEST_F(ShippedExamples, TwoChainsOnTwoThreadsGiveWhatEachGivesAlone) {
    std::vector<fs::path> Designs;
    for (const auto& Entry : fs::directory_iterator(Source / "data/examples"))
        if (Entry.path().extension() == ".rpx") Designs.push_back(Entry.path());
    std::sort(Designs.begin(), Designs.end());
    ASSERT_GE(Designs.size(), 2u);

    // Settings as far apart as the options allow: mains, accuracy, leak, soft start, delay.
    TRunOptions A;
    A.Accuracy = 2;
    A.MainsFrequency = 50;
    A.RunLengthMs = 150;
    A.RectifierLeak = 4;
    A.SoftStart = true;
    TRunOptions B;
    B.Accuracy = 0;
    B.MainsFrequency = 400;
    B.RunLengthMs = 100;
    B.ReportDelay = 0.05;
    B.RectifierLeak = 8;
    B.AllowWarnings = false;
    const TRunSettings SA = RunSettingsFor(A), SB = RunSettingsFor(B);

    for (size_t i = 0; i < Designs.size(); ++i) {
        const fs::path& First = Designs[i];
        const fs::path& Second = Designs[(i + 1) % Designs.size()];
        SCOPED_TRACE(First.filename().string() + " with " + Second.filename().string());
        auto Alone = [](const fs::path& Design, const TRunSettings& S) {
            TBlocks Chain;
            LoadDesignFile(Chain, Design);
            Chain.Simulate(S);
            return Fingerprint(Chain);
        };
        const std::vector<uint64_t> WantA = Alone(First, SA), WantB = Alone(Second, SB);

        TBlocks ChainA, ChainB;
        LoadDesignFile(ChainA, First);
        LoadDesignFile(ChainB, Second);
        std::exception_ptr ErrorA, ErrorB;
        auto RunOn = [](TBlocks& Chain, const TRunSettings& S, std::exception_ptr& Error) {
            try {
                Chain.Simulate(S);
            } catch (...) {
                Error = std::current_exception();
            }
        };
        std::thread ThreadA(RunOn, std::ref(ChainA), std::cref(SA), std::ref(ErrorA));
        std::thread ThreadB(RunOn, std::ref(ChainB), std::cref(SB), std::ref(ErrorB));
        ThreadA.join();
        ThreadB.join();
        ASSERT_FALSE(ErrorA);
        ASSERT_FALSE(ErrorB);
        EXPECT_TRUE(Fingerprint(ChainA) == WantA);
        EXPECT_TRUE(Fingerprint(ChainB) == WantB);
        // Each chain kept the settings it was given.
        EXPECT_EQ(ChainA.Context.MainsFrequency, 50);
        EXPECT_EQ(ChainB.Context.MainsFrequency, 400);
        EXPECT_EQ(ChainA.Context.RectifierLeakResistance, 1e4);
        EXPECT_EQ(ChainB.Context.RectifierLeakResistance, 1e8);
    }
}

namespace {

// The double a CSV cell or a JSON number reads back as, through the readers other tools use.
double CellValue(const std::string& Cell) {
    double V = 0;
    const auto R = std::from_chars(Cell.data(), Cell.data() + Cell.size(), V);
    EXPECT_TRUE(R.ec == std::errc() && R.ptr == Cell.data() + Cell.size()) << Cell;
    return V;
}

std::vector<std::string> CsvLine(const std::string& Line) {
    std::vector<std::string> Cells(1);
    for (const char C : Line)
        if (C == ',')
            Cells.emplace_back();
        else
            Cells.back().push_back(C);
    return Cells;
}

} // namespace

// Every number the outputs write reads back to the very double of the run, though each is
// written with no more digits than that takes.
TEST_F(ShippedExamples, EveryNumberOfTheOutputsReadsBackToTheSameDouble) {
    const auto Same = [](double Read, double Value) {
        return std::bit_cast<uint64_t>(Read) == std::bit_cast<uint64_t>(Value);
    };
    int Examples = 0;
    for (const auto& Entry : fs::directory_iterator(Source / "data/examples")) {
        if (Entry.path().extension() != ".rpx") continue;
        SCOPED_TRACE(Entry.path().filename().string());
        ++Examples;
        LoadDesignFile(Blocks, Entry.path());
        Simulate(300, 0, 50);
        const std::vector<TResultRow> Rows = ResultRows(Blocks);
        ASSERT_FALSE(Rows.empty());

        std::string Stats;
        AppendStatisticsCsv(Stats, Rows);
        std::istringstream StatLines(Stats);
        std::string Line;
        std::getline(StatLines, Line);
        for (const TResultRow& R : Rows) {
            ASSERT_TRUE(std::getline(StatLines, Line));
            const std::vector<std::string> Cells = CsvLine(Line);
            ASSERT_EQ(Cells.size(), CsvFigures.size() + 1) << Line;
            for (size_t F = 0; F < CsvFigures.size(); ++F) {
                if (!HasFigure(R, CsvFigures[F]) || CsvFigures[F] == TFigure::Samples) continue;
                const double V = FigureValue(R, CsvFigures[F]);
                EXPECT_TRUE(Same(CellValue(Cells[F + 1]), V)) << Cells[F + 1];
                EXPECT_TRUE(Same(ParseJson(JsonNumber(V)).get<double>(), V)) << JsonNumber(V);
            }
        }

        std::string Traces;
        AppendTracesCsv(Traces, Rows);
        std::istringstream TraceLines(Traces);
        std::getline(TraceLines, Line);
        int32_t Sample = 0;
        while (std::getline(TraceLines, Line)) {
            const std::vector<std::string> Cells = CsvLine(Line);
            ASSERT_EQ(Cells.size(), Rows.size() + 1) << Line;
            const TElement& First = *Rows.front().Element;
            ASSERT_LT(Sample, First.SampleCount);
            EXPECT_TRUE(Same(CellValue(Cells[0]), First.SampleT[Sample])) << Cells[0];
            for (size_t R = 0; R < Rows.size(); ++R) {
                const TElement& E = *Rows[R].Element;
                const double V = Rows[R].Current ? E.SampleI[Sample] : E.SampleV[Sample];
                EXPECT_TRUE(Same(CellValue(Cells[R + 1]), V)) << Cells[R + 1];
            }
            ++Sample;
        }
        EXPECT_EQ(Sample, Rows.front().Element->SampleCount);
    }
    EXPECT_GE(Examples, 6);
}
