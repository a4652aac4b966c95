// Every help keyword the program can open names a page that ships with it, and the figures the
// pages give for the sampling are those of a real run.
#include "Fakes.h"
#include "Globals.h"
#include "uCoreBFilter.h"
#include "uCoreBLoad.h"
#include "uCoreBSource.h"
#include "uCoreBlocks.h"
#include "uRunSettings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(HelpPages, EveryKeywordInTheCodeHasItsPage) {
    const fs::path Root = RPLX2_SOURCE_DIR;
    // Every "rplx2help/<name>.html" the code names; the name is letters, digits and '_'.
    const auto AddKeywords = [](const std::string& S, std::set<std::string>& Into) {
        const std::string Mark = "rplx2help/";
        for (size_t At = S.find(Mark); At != std::string::npos; At = S.find(Mark, At + 1)) {
            size_t End = At + Mark.size();
            while (End < S.size() &&
                   (std::isalnum(static_cast<unsigned char>(S[End])) || S[End] == '_'))
                ++End;
            const std::string Name = S.substr(At + Mark.size(), End - At - Mark.size());
            if (!Name.empty() && S.compare(End, 5, ".html") == 0) Into.insert(Name + ".html");
        }
    };
    std::set<std::string> Pages;
    for (const char* Folder : {"core", "ui", "app", "settings", "rectifiers", "cli"}) {
        if (!fs::exists(Root / Folder)) continue;
        for (const auto& Entry : fs::recursive_directory_iterator(Root / Folder)) {
            const auto Ext = Entry.path().extension();
            if (Ext != ".cpp" && Ext != ".h") continue;
            std::ifstream In(Entry.path());
            std::stringstream Text;
            Text << In.rdbuf();
            const std::string S = Text.str();
            AddKeywords(S, Pages);
        }
    }
    // The keywords of the main screen, dialogs, pickers, warnings and calculators at least.
    EXPECT_GE(Pages.size(), 21u);
    for (const auto& Page : Pages)
        EXPECT_TRUE(fs::exists(Root / "data/help/html" / Page)) << Page;
    // And the index links every page that ships.
    std::ifstream In(Root / "data/help/html/index.html");
    std::stringstream Index;
    Index << In.rdbuf();
    for (const auto& Entry : fs::directory_iterator(Root / "data/help/html")) {
        const std::string Name = Entry.path().filename().string();
        if (Entry.path().extension() != ".html" || Name == "index.html") continue;
        EXPECT_NE(Index.str().find(Name), std::string::npos) << Name;
    }
}

// The figures of the sampling tables: the cells marked data-hz, data-accuracy and data-figure.
struct TStated {
    double Hz;
    int Accuracy;
    std::string Figure;
    double Value;
};

std::vector<TStated> StatedFigures(const std::string& Page) {
    std::vector<TStated> Out;
    const std::regex Cell("<td data-hz=\"(\\d+)\" data-accuracy=\"(low|med|high)\" "
                          "data-figure=\"(gap|samples)\">([0-9.,]+)");
    for (auto It = std::sregex_iterator(Page.begin(), Page.end(), Cell);
         It != std::sregex_iterator(); ++It) {
        const std::smatch& M = *It;
        std::string Number = M[4];
        std::erase(Number, ',');
        const int Accuracy = M[2] == "low" ? 0 : M[2] == "med" ? 1 : 2;
        Out.push_back({std::stod(M[1]), Accuracy, M[3], std::stod(Number)});
    }
    return Out;
}

// The default run of the designer and rplx2-sim (1000 ms, no delay) of a plain supply; its
// samples' count and their most common gap, in microseconds.
struct TRunSampling {
    int Samples = 0;
    double UsualGapUs = 0;
};

TRunSampling SampleRun(double Hz, int Accuracy) {
    TFakeInteraction Fake;
    ResetProcessWideValues();
    AddRectifier("1N4007", "SS", 20, 9.353, 0.042, 1000, 30, 6);
    TBlocks Chain;
    const auto Add = [&](std::unique_ptr<TBlock> B) {
        B->Parent = &Chain;
        Chain.Add(std::move(B));
    };
    Add(std::make_unique<TBlockSourceFWS>("1N4007", 12.0, 1.0));
    Add(std::make_unique<TBlockFilterC>(0.0047, 0.3));
    Add(std::make_unique<TBlockLoadI>(0.1, 0.1, 0.0));
    TRunOptions Options;
    Options.MainsFrequency = Hz;
    Options.Accuracy = Accuracy;
    Chain.Simulate(RunSettingsFor(Options));
    const TElement& E = *Chain.Block(2)->Elements[0];
    TRunSampling R;
    R.Samples = E.SampleCount;
    std::map<long long, int> Gaps; // in nanoseconds
    for (int32_t k = 1; k < E.SampleCount; ++k)
        ++Gaps[std::llround((E.SampleT[k] - E.SampleT[k - 1]) * 1e9)];
    int Most = 0;
    for (const auto& [Gap, Count] : Gaps)
        if (Count > Most) {
            Most = Count;
            R.UsualGapUs = Gap / 1000.0;
        }
    Chain.Clear();
    XMLRectList.Clear();
    return R;
}

TEST(HelpPages, SamplingFiguresAreThoseOfARealRun) {
    std::ifstream In(fs::path(RPLX2_SOURCE_DIR) / "data/help/html/simulation_toolbar.html");
    std::stringstream Page;
    Page << In.rdbuf();
    const std::vector<TStated> Stated = StatedFigures(Page.str());
    // A gap and a count for each of three frequencies and three accuracies.
    ASSERT_EQ(Stated.size(), 18u);
    std::map<std::pair<double, int>, TRunSampling> Runs;
    for (const TStated& S : Stated) {
        SCOPED_TRACE(std::to_string(int(S.Hz)) + " Hz, accuracy " + std::to_string(S.Accuracy) +
                     ", " + S.Figure);
        auto [It, New] = Runs.try_emplace({S.Hz, S.Accuracy});
        if (New) It->second = SampleRun(S.Hz, S.Accuracy);
        const TRunSampling& R = It->second;
        if (S.Figure == "gap")
            EXPECT_NEAR(R.UsualGapUs, S.Value, 0.001);
        else
            // Rounded to hundreds on the page.
            EXPECT_NEAR(R.Samples, S.Value, 0.01 * S.Value);
    }
}

} // namespace
