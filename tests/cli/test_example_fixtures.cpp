// Every shipped example's statistics at pinned settings against the figures kept in
// tests/fixtures/examples/ (tools/regen_fixtures.sh writes them; nothing here does).
#include "CliSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace cli_test;

const fs::path Fixtures = fs::path(RPLX2_SOURCE_DIR) / "tests" / "fixtures" / "examples";

// One line of runs.txt. Name is both the test's name and the stem of the kept CSV file, Example is
// a file name in the examples folder, and Options go to the program unchanged.
struct TPinnedRun {
    std::string Name, Example;
    std::vector<std::string> Options;
};

// Test listings name the run, not its bytes.
void PrintTo(const TPinnedRun& Run, std::ostream* Out) {
    *Out << Run.Name;
}

// Skips blank lines and those starting with #, and splits the rest at white space, so an option
// cannot contain a space. A line "a-1 x.dat -t 2" would give Name "a-1", Example "x.dat" and
// Options {"-t", "2"}. An unreadable list yields no runs, which the test of pinned examples below
// then reports for each example in the folder.
std::vector<TPinnedRun> PinnedRuns() {
    std::vector<TPinnedRun> Runs;
    std::istringstream List(ReadAll(Fixtures / "runs.txt"));
    for (std::string Line; std::getline(List, Line);) {
        if (Line.empty() || Line[0] == '#') continue;
        std::istringstream Words(Line);
        TPinnedRun R;
        Words >> R.Name >> R.Example;
        for (std::string W; Words >> W;)
            R.Options.push_back(W);
        Runs.push_back(std::move(R));
    }
    return Runs;
}

// Figures leaves out the caption, so figure i belongs to header column i + 1.
struct TStatRow {
    std::string Name;
    std::vector<double> Figures;
};

// rplx2-sim's CSV: the header, then a caption and five figures a line.
std::vector<TStatRow> ParseStatistics(const std::string& Csv, std::string& Header) {
    std::istringstream In(Csv);
    std::getline(In, Header);
    std::vector<TStatRow> Rows;
    for (std::string Line; std::getline(In, Line);) {
        TStatRow R;
        // At stands on the comma before the next cell. The line "A,1,,3" gives the name "A" and
        // the figures 1, NaN and 3; a line without a comma becomes a name with no figures.
        size_t At = Line.find(',');
        R.Name = Line.substr(0, At);
        while (At != std::string::npos) {
            const size_t Next = Line.find(',', At + 1);
            const std::string Cell =
                Line.substr(At + 1, Next == std::string::npos ? std::string::npos : Next - At - 1);
            double V = std::nan("");
            const auto [End, Ec] = std::from_chars(Cell.data(), Cell.data() + Cell.size(), V);
            // A cell counts as a number only when all of it was consumed, so "1.5x" becomes NaN
            // just as an empty cell does, and Close then refuses it.
            if (Ec != std::errc() || End != Cell.data() + Cell.size()) V = std::nan("");
            R.Figures.push_back(V);
            At = Next;
        }
        Rows.push_back(std::move(R));
    }
    return Rows;
}

// Relative 1e-12, with a floor far below any current or voltage the designs carry so that a
// figure kept as exactly zero may come out as zero of either sign.
bool Close(double Kept, double Now) {
    // NaN marks a cell that could not be read, so two of them are no match either.
    if (std::isnan(Kept) || std::isnan(Now)) return false;
    return std::fabs(Kept - Now) <= 1e-12 * std::max(std::fabs(Kept), std::fabs(Now)) + 1e-15;
}

// Each run gets its own temporary folder and the Sim helper from TCliTest, with the pinned run as
// the test's parameter.
class ExampleStatistics : public TCliTest, public ::testing::WithParamInterface<TPinnedRun> {};

TEST_P(ExampleStatistics, MatchTheKeptFigures) {
    const TPinnedRun& Run = GetParam();
    // The output format comes first, then the run's own options, and the design file last.
    std::vector<std::string> Args = {"-o", "csv"};
    Args.insert(Args.end(), Run.Options.begin(), Run.Options.end());
    Args.push_back((Examples / Run.Example).string());
    const TRun R = Sim(Args);
    ASSERT_EQ(R.Code, 0) << R.Err;

    const std::string KeptText = ReadAll(Fixtures / (Run.Name + ".csv"));
    ASSERT_FALSE(KeptText.empty())
        << "no fixture for " << Run.Name << "; run tools/regen_fixtures.sh";
    std::string KeptHeader, Header;
    const std::vector<TStatRow> Kept = ParseStatistics(KeptText, KeptHeader);
    const std::vector<TStatRow> Now = ParseStatistics(R.Out, Header);
    // Rows are paired by position below, so a different count has to stop the test before Now is
    // indexed.
    ASSERT_EQ(Now.size(), Kept.size()) << R.Out;
    // The kept columns are found by name, so a column the CSV gains later does not matter.
    const auto Names = [](const std::string& Line) {
        std::vector<std::string> N;
        std::istringstream In(Line);
        for (std::string Cell; std::getline(In, Cell, ',');)
            N.push_back(Cell);
        return N;
    };
    const std::vector<std::string> KeptColumns = Names(KeptHeader), Columns = Names(Header);
    ASSERT_EQ(KeptColumns,
              (std::vector<std::string>{"Result", "Min", "Max", "Diff", "Mean", "RMS"}));
    std::vector<size_t> At;
    // Starts at 1 to pass over the "Result" caption column.
    for (size_t c = 1; c < KeptColumns.size(); ++c) {
        const auto Found = std::find(Columns.begin(), Columns.end(), KeptColumns[c]);
        ASSERT_NE(Found, Columns.end()) << KeptColumns[c] << " is gone from " << Header;
        // Turns a header column into an index into Figures, which has no caption. If a new column
        // stood between Min and Max, Max would be header column 3 and figure 2.
        At.push_back(static_cast<size_t>(Found - Columns.begin()) - 1);
    }
    for (size_t i = 0; i < Kept.size(); ++i) {
        SCOPED_TRACE(Kept[i].Name);
        EXPECT_EQ(Now[i].Name, Kept[i].Name);
        // These two sizes are what make the indexing in the loop below valid, so they are asserted
        // and not just expected.
        ASSERT_EQ(Kept[i].Figures.size(), At.size());
        ASSERT_EQ(Now[i].Figures.size(), Columns.size() - 1);
        for (size_t c = 0; c < At.size(); ++c)
            EXPECT_PRED2(Close, Kept[i].Figures[c], Now[i].Figures[At[c]]) << KeptColumns[c + 1];
    }
}

// gtest allows letters, digits and underscores in a parameter's name, so hyphens are replaced.
// Names must stay unique afterwards: "a-b" and "a_b" in runs.txt would clash.
std::string RunName(const ::testing::TestParamInfo<TPinnedRun>& Info) {
    std::string N = Info.param.Name;
    std::replace(N.begin(), N.end(), '-', '_');
    return N;
}

INSTANTIATE_TEST_SUITE_P(Shipped, ExampleStatistics, ::testing::ValuesIn(PinnedRuns()), RunName);

TEST(ExampleFixtures, EveryShippedExampleHasPinnedRunsAndEveryRunItsFile) {
    std::set<std::string> Pinned;
    for (const TPinnedRun& R : PinnedRuns()) {
        // Several runs may use the same example with different options; the set keeps it once.
        Pinned.insert(R.Example);
        EXPECT_TRUE(fs::is_regular_file(Fixtures / (R.Name + ".csv"))) << R.Name;
    }
    // Each entry of the examples folder counts, whatever its extension, so adding a file there
    // requires a line in runs.txt and a kept CSV.
    for (const auto& E : fs::directory_iterator(Examples))
        EXPECT_TRUE(Pinned.count(E.path().filename().string())) << E.path().filename();

    // A file no run names is a stale fixture nobody compares against.
    std::set<std::string> Named;
    for (const TPinnedRun& R : PinnedRuns())
        Named.insert(R.Name + ".csv");
    for (const auto& F : fs::directory_iterator(Fixtures)) {
        // Other files, such as runs.txt itself, live in the same folder and are passed over.
        if (F.path().extension() == ".csv") {
            EXPECT_TRUE(Named.count(F.path().filename().string())) << F.path().filename();
        }
    }
}

TEST(ExampleFixtures, ComparisonCatchesAChangeBeyondItsTolerance) {
    struct {
        double Kept, Now;
        bool Same;
    } const Cases[] = {
        {12.345678901234, 12.345678901234, true},
        {12.345678901234, 12.345678901234 * (1 + 5e-13), true},
        {12.345678901234, 12.345678901234 * (1 + 5e-12), false},
        {0.0, -0.0, true},
        {0.0, 1e-16, true},
        {0.0, 1e-9, false},
        {-3e-3, 3e-3, false},
        {1.0, std::nan(""), false},
    };
    // For 12.3 the tolerance is about 1.2e-11: a relative change of 5e-13 moves the figure by
    // 6e-12 and passes, while 5e-12 moves it by 6e-11 and fails. Next to zero the floor of 1e-15
    // decides, which lets 1e-16 through but not 1e-9.
    for (const auto& C : Cases)
        EXPECT_EQ(Close(C.Kept, C.Now), C.Same) << C.Kept << " vs " << C.Now;
}

} // namespace
