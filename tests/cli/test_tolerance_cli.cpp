// rplx2-sim's tolerance studies and goal seek as a user runs them: the exit status a limit
// gives, a seed that repeats on any number of jobs, failing runs first, and the refusals.
#include "CliSupport.h"
#include "uJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace cli_test;

namespace {

// The studies here are judged by exit status as well as by output: 0 when the limits hold or the
// seek finds its value, 3 when a run breaks a limit, 1 when the seek finds no value, and 2 when
// the options are refused. With gives the studies common short settings, and Nominal supplies the
// figure from which limits are worked out.
class ToleranceCli : public TCliTest {
protected:
    const std::string Design = (Examples / "default.rpx").string();
    const std::vector<std::string> Short = {"-a", "low", "-t", "30", "-f", "50"};
    std::vector<std::string> With(std::vector<std::string> Args) const {
        Args.insert(Args.begin(), Short.begin(), Short.end());
        return Args;
    }
    // The figure of a run with no tolerance at all: the design as it is.
    double Nominal(const std::string& Figure) {
        // Without --tol there is nothing to vary, so the first record is the plain design. The
        // limit is there to name the figure; whether it holds is of no interest, which is why 3 is
        // accepted along with 0.
        const TRun R = Sim(With({"--corners", "--limit", Figure + " > 0", "-o", "json", Design}));
        EXPECT_TRUE(R.Code == 0 || R.Code == 3) << R.Err;
        const TJson J = ParseJson(R.Out);
        return J.at("runs")[0].at("figures").at(Figure).get<double>();
    }
};

TEST_F(ToleranceCli, ALimitThatFailsInAnyRunExitsThree) {
    const double Mean = Nominal("V(C1).mean");
    ASSERT_GT(Mean, 1);
    // The mains at +-10 % moves the mean by about as much: a range of +-5 % around the
    // nominal one holds neither corner, one of +-20 % holds both.
    struct TCase {
        // Factors of the nominal mean, not volts.
        double Low, High;
        int Code;
        size_t Passed;
    };
    // With a mean of 10 the corners lie near 9 and 11. The range 8 to 12 holds both, 9.5 to 10.5
    // holds neither, and 9.5 to 12 holds just the upper one, so one run passes and the status is
    // still 3.
    const TCase Cases[] = {{0.8, 1.2, 0, 2}, {0.95, 1.05, 3, 0}, {0.95, 1.2, 3, 1}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Low);
        SCOPED_TRACE(C.High);
        // 17 significant digits carry a double through text unchanged. The same text is compared
        // below with the limit that the report says was broken, so it has to come back exactly as
        // given.
        char Limit[96];
        std::snprintf(Limit, sizeof Limit, "V(C1).mean in %.17g..%.17g", Mean * C.Low,
                      Mean * C.High);
        const TRun R =
            Sim(With({"--corners", "--tol", "mains=10%", "--limit", Limit, "-o", "json", Design}));
        EXPECT_EQ(R.Code, C.Code) << R.Err;
        const TJson J = ParseJson(R.Out);
        EXPECT_EQ(J.at("total").get<size_t>(), 2u);
        EXPECT_EQ(J.at("passed").get<size_t>(), C.Passed);
        // Failing runs first, each naming the limit it broke.
        const TJson& Runs = J.at("runs");
        ASSERT_EQ(Runs.size(), 2u);
        // The order of the records can be checked just where one run passes and the other fails.
        if (C.Passed == 1) {
            EXPECT_FALSE(Runs[0].at("pass").get<bool>());
            EXPECT_EQ(Runs[0].at("run").get<int>(), 1); // the low mains
            EXPECT_EQ(Runs[0].at("broken")[0].get<std::string>(), Limit);
            EXPECT_TRUE(Runs[1].at("pass").get<bool>());
            EXPECT_EQ(J.at("limits")[0].at("worst_run").get<int>(), 1);
        }
    }
}

TEST_F(ToleranceCli, MonteCarloWithASeedRepeatsOnAnyJobsInEveryFormat) {
    for (const char* Format : {"json", "csv", "table"}) {
        SCOPED_TRACE(Format);
        std::vector<std::string> Args = {
            "--monte-carlo",       "6",  "--seed", "99", "--tol", "mains", "--tol", "C", "--limit",
            "V(C1).ripple_pp < 1", "-o", Format};
        // The design is added to the copies and not to Args, whose seed is replaced further down.
        auto One = Args, Many = Args;
        One.insert(One.end(), {"-j", "1", Design});
        Many.insert(Many.end(), {"-j", "4", Design});
        const TRun A = Sim(With(One)), B = Sim(With(Many));
        EXPECT_TRUE(A.Code == 0 || A.Code == 3) << A.Err;
        EXPECT_EQ(A.Code, B.Code);
        // The whole text must match, so neither the order of the runs nor any digit may depend on
        // which job took which run.
        EXPECT_EQ(A.Out, B.Out);
        // The seed is reported on the error stream, which leaves the output clear for all three
        // formats.
        EXPECT_NE(A.Err.find("seed 99"), std::string::npos) << A.Err;
        // Index 3 is the value after --seed. Without this second seed the test would also pass if
        // the seed were ignored and the same values were always drawn.
        Args[3] = "100";
        Args.push_back(Design);
        EXPECT_NE(Sim(With(Args)).Out, A.Out) << "another seed drew the same values";
    }
    const TJson J = ParseJson(Sim(With({"--monte-carlo", "3", "--seed", "5", "--tol",
                                        "C1=-10%:+10%", "-o", "json", Design}))
                                  .Out);
    EXPECT_EQ(J.at("seed").get<uint64_t>(), 5u);
    EXPECT_EQ(J.at("runs").size(), 3u);
    for (const TJson& Run : J.at("runs")) {
        // A share is a fraction of the nominal value, not a percentage: the ends -10% and +10% are
        // -0.1 and 0.1.
        const double Share = Run.at("shares").at("C1").get<double>();
        EXPECT_GE(Share, -0.1);
        EXPECT_LE(Share, 0.1);
    }
}

TEST_F(ToleranceCli, TheSeekAnswersWithOneObject) {
    const TRun R = Sim({"--seek", "C1", "--target", "load.ripple_pp=0.5", "--seek-range", "1m:10m",
                        "-a", "low", "-o", "json", Design});
    ASSERT_EQ(R.Code, 0) << R.Err << R.Out;
    const TJson J = ParseJson(R.Out);
    EXPECT_EQ(J.at("name"), "C1");
    // The seek may miss by half a percent of its target: 0.5 * 0.005 is 0.0025, so anything from
    // 0.4975 to 0.5025 will do.
    EXPECT_LE(std::fabs(J.at("figure").get<double>() - 0.5), 0.5 * 0.005);
    EXPECT_GT(J.at("value").get<double>(), 1e-3);
    EXPECT_LT(J.at("value").get<double>(), 10e-3);
    // 13 is also the length of the sweep that the unreachable target reports below; an answer
    // takes at least as many runs.
    EXPECT_GE(J.at("runs").get<int>(), 13);
    ASSERT_EQ(J.at("preferred").size(), 4u);
    for (const TJson& P : J.at("preferred")) {
        const bool Below = P.at("side") == "below";
        // The side must agree with the number in both directions. A preferred value equal to the
        // answer counts as "below".
        EXPECT_EQ(P.at("value").get<double>() <= J.at("value").get<double>(), Below);
        EXPECT_TRUE(P.at("figure").is_number());
    }
    // A target the range cannot reach: no value, exit 1, the sweep that shows it.
    const TRun Far = Sim({"--seek", "C1", "--target", "load.ripple_pp=100", "--seek-range",
                          "1m:10m", "-a", "low", "-o", "json", Design});
    EXPECT_EQ(Far.Code, 1);
    // A seek without an answer still writes an object that parses, with the reason in "problem".
    const TJson F = ParseJson(Far.Out);
    EXPECT_TRUE(F.at("value").is_null());
    EXPECT_EQ(F.at("problem"), "out of range");
    EXPECT_EQ(F.at("sweep").size(), 13u);
}

TEST_F(ToleranceCli, BadOptionsExitTwoWithTheReason) {
    struct TCase {
        std::vector<std::string> Args;
        const char* Says;
    };
    // Says is a fragment of the message. Every case has at least two arguments, which the trace
    // below needs when it reads Args[1].
    const TCase Cases[] = {
        {{"--corners", "--tol", "C9=5%"}, "no element C9"},
        {{"--corners", "--tol", "C1=abc"}, "percentage"},
        {{"--corners", "--limit", "V(C1).avg < 3"}, "no figure"},
        {{"--corners", "--limit", "V(C1).mean"}, "A limit is"},
        {{"--corners", "--monte-carlo", "3"}, "cannot be used with"},
        {{"--corners", "--sweep", "C1=1m,2m"}, "cannot be used with"},
        {{"--monte-carlo", "0"}, "--monte-carlo"},
        {{"--monte-carlo", "2.5"}, "whole number"},
        {{"--seed", "x", "--monte-carlo", "2"}, "--seed"},
        {{"--tol", "C"}, "need --corners"},
        {{"--seek", "C1"}, "--target"},
        {{"--seek", "C1", "--target", "V(C1).mean"}, "FIGURE=VALUE"},
        {{"--seek", "C1", "--target", "V(C1).mean=3", "--within", "0"}, "tolerance"},
        {{"--seek", "Q1", "--target", "V(C1).mean=3"}, "no element Q1"},
    };
    for (const TCase& C : Cases) {
        std::vector<std::string> Args = C.Args;
        Args.push_back(Design);
        SCOPED_TRACE(Args.front() + " " + Args[1]);
        const TRun R = Sim(Args);
        // These commands go without the settings from With, as the options are refused whatever
        // the run's length or accuracy.
        EXPECT_EQ(R.Code, 2) << R.Err;
        EXPECT_NE(R.Err.find(C.Says), std::string::npos) << R.Err;
    }
    // Five tolerances of two ends each: every one of the 32 corners runs.
    std::vector<std::string> Many = {"--corners", "-o", "json"};
    // Each tolerance doubles the corners, so five give 2 * 2 * 2 * 2 * 2 = 32. C1 and C1.ESR are
    // two different values and count separately. There is no limit to break, so the status is 0.
    for (const char* T : {"mains", "C1", "C1.ESR", "T1.R", "I1"})
        Many.insert(Many.end(), {"--tol", std::string(T) + "=5%"});
    Many.push_back(Design);
    const TRun R = Sim(With(Many));
    EXPECT_EQ(R.Code, 0) << R.Err;
    EXPECT_EQ(ParseJson(R.Out).at("total").get<size_t>(), 32u);
}

} // namespace
