// The shipped examples and the help's walk-through as a new user meets them: every example runs
// within its parts' ratings, and every figure the walk-through quotes is what a run gives.
#include "Globals.h"
#include "uCoreBFilter.h"
#include "uCoreBLoad.h"
#include "uCoreBSource.h"
#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uInteraction.h"
#include "uRectFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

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
        if (Row[0] == 'I') Blocks.GetCurrentStats(Name, nullptr, S.Min, S.Max, S.Diff, S.Mean, S.RMS);
        else Blocks.GetVoltageStats(Name, nullptr, S.Min, S.Max, S.Diff, S.Mean, S.RMS);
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
            for (const std::string& W : Warned) ADD_FAILURE() << W;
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
    std::string T = std::regex_replace(Text, std::regex("\xE2\x88\x92"), "-"); // minus sign
    std::smatch M;
    if (!std::regex_search(T, M, std::regex(R"((-?)(\d+)(?:\.(\d+))?\s*([mk]?))"))) return false;
    const std::string Digits = M[2].str() + (M[3].matched ? "." + M[3].str() : "");
    Value = std::stod(Digits) * (M[1].length() ? -1 : 1);
    Step = std::pow(10.0, -double(M[3].length()));
    const double Scale = M[4] == "m" ? 1e-3 : M[4] == "k" ? 1e3 : 1;
    Value *= Scale;
    Step *= Scale;
    return true;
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
    // <span class="figure" data-run="settled" data-row="V(C1)" data-column="Diff">about 0.38 V</span>
    const std::regex Figure(
        R"RE(<span class="figure" data-run="([a-z-]+)" data-row="([IV]\([A-Z]+\d+\))" data-column="(Min|Max|Diff|Mean|RMS)">([^<]*)</span>)RE");
    std::map<std::string, std::vector<std::smatch>> ByRun;
    int Figures = 0;
    for (std::sregex_iterator It(Html.begin(), Html.end(), Figure), End; It != End; ++It) {
        ByRun[(*It)[1]].push_back(*It);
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
            for (const std::string& W : Warned) ADD_FAILURE() << W;
        }
        for (const std::smatch& F : Quoted) {
            const TTraceStats S = Stats(F[2]);
            const std::string Column = F[3];
            const double Got = Column == "Min" ? S.Min : Column == "Max" ? S.Max
                             : Column == "Diff" ? S.Diff : Column == "Mean" ? S.Mean : S.RMS;
            double Value = 0, Step = 0;
            ASSERT_TRUE(QuotedNumber(F[4], Value, Step)) << F[4];
            // As close as the quoted digits say, or within 5 % for a rounded "about".
            const double Room = std::max(Step, 0.05 * std::fabs(Value));
            EXPECT_NEAR(Got, Value, Room) << F[2] << " " << Column << " quoted as \"" << F[4] << "\"";
        }
    }
}

} // namespace
