/*
 * Feeds a TWarnings object with made-up limits, values and times and checks when a message reaches
 * the fake user interface and what it says. Current sink and IFRM overruns are counted by mains
 * period and shown at a threshold, while PIV and IFSM overruns are shown on the first call. A kind
 * that has been shown stays quiet until Reset. Times are in seconds and rise from call to call
 * within a counted run.
 */
#include "Fakes.h"
#include "uFormat.h"
#include "uWarnings.h"

#include <gtest/gtest.h>

namespace {

class WarningsTest : public ::testing::Test {
protected:
    TFakeInteraction Fake;
    // Built after Fake and destroyed before it, so the recorder exists for the whole life of W.
    TWarnings W;
    // DecimalSeparator is shared state that one test sets to a comma; without this, later tests
    // would see commas in their texts.
    void TearDown() override { DecimalSeparator = '.'; }
};

TEST_F(WarningsTest, SinkIsCountedOncePerMainsPeriodAndShownAtTheFifth) {
    // The times sit close to multiples of 20 ms: 0.0199 is too early to count, 0.0201 counts,
    // 0.0300 adds nothing, and 0.0402 counts again.
    struct {
        double Time;
        int Count;
    } const Calls[] = {{0.0001, 0}, {0.0199, 0}, {0.0201, 1}, {0.0300, 1}, {0.0402, 2},
                       {0.0603, 3}, {0.0804, 4}, {0.0900, 4}, {0.1005, 5}, {0.2000, 5}};
    for (const auto& C : Calls) {
        W.SinkBelowZero(0, 0, C.Time);
        EXPECT_EQ(W.SinkCount, C.Count) << C.Time;
        // The message comes with the fifth count and is not repeated at 0.2000, where the count
        // also stays at 5.
        EXPECT_EQ(Fake.Messages.size(), C.Count == 5 ? 1u : 0u) << C.Time;
    }
    EXPECT_TRUE(W.SinkWarned);
    const auto& M = Fake.Messages.at(0);
    EXPECT_EQ(M.Text, "A current sink has pulled the voltage below zero for more than 5 mains "
                      "cycles, at time 0.100500S");
    EXPECT_EQ(M.Caption, "Warning");
    EXPECT_EQ(M.Icon, TMsgIcon::Warning);
    EXPECT_EQ(M.Buttons, TMsgButtons::OKHelp);
    EXPECT_EQ(M.HelpKeyword, "rplx2help/edit_current_properties.html");
}

TEST_F(WarningsTest, CountingPeriodFollowsTheMainsFrequency) {
    // One period at 400 Hz is 2.5 ms, so 0.0024 is too early and 0.0026 counts.
    W.MainsFrequency = 400;
    W.SinkBelowZero(0, 0, 0.0024);
    EXPECT_EQ(W.SinkCount, 0);
    W.SinkBelowZero(0, 0, 0.0026);
    EXPECT_EQ(W.SinkCount, 1);
    W.SinkBelowZero(0, 0, 0.0052);
    EXPECT_EQ(W.SinkCount, 2);
}

TEST_F(WarningsTest, IFRMNeedsTenCountedCyclesAndReportsTheTenthCall) {
    // Calls lie 20.1 ms apart, so the first ten all count. The tenth has value 6 + 10 * 0.25 =
    // 8.50 and time 0.201; the twenty after it add neither count nor message.
    for (int i = 1; i <= 30; ++i)
        W.IFRMExceeded(6, 6 + i * 0.25, i * 0.0201);
    EXPECT_EQ(W.IFRMCount, 10);
    ASSERT_EQ(Fake.Messages.size(), 1u);
    EXPECT_EQ(Fake.Messages[0].Text,
              "The rectifier IFRM (current forward repetitive maximum) of 6.00A has been "
              "exceeded with a value of 8.50A, at time 0.201000S");
    EXPECT_EQ(Fake.Messages[0].HelpKeyword, "rplx2help/simulation_toolbar.html");
}

TEST_F(WarningsTest, PIVAndIFSMAreShownAtOnceAndOnlyOnce) {
    W.PIVExceeded(1000, 1234.5678, 0.0123456);
    W.PIVExceeded(1000, 2000, 0.5);
    W.IFSMExceeded(30, 31.25, 0.001);
    W.IFSMExceeded(30, 40, 0.002);
    ASSERT_EQ(Fake.Messages.size(), 2u);
    EXPECT_EQ(Fake.Messages[0].Text, "The rectifier PIV of 1000.00 has been exceeded with a value "
                                     "of 1234.57, at time 0.012346S");
    EXPECT_EQ(Fake.Messages[1].Text,
              "The rectifier IFSM (forward current surge maximum) of 30.00A has been exceeded "
              "with a value of 31.25A, at time 0.001000S");
    for (const auto& M : Fake.Messages) {
        EXPECT_EQ(M.Caption, "Warning");
        EXPECT_EQ(M.HelpKeyword, "rplx2help/simulation_toolbar.html");
    }
}

TEST_F(WarningsTest, ResetAllowsEveryMessageAgain) {
    W.PIVExceeded(1, 2, 0.1);
    for (int i = 1; i <= 5; ++i)
        W.SinkBelowZero(0, 0, i * 0.021);
    ASSERT_EQ(Fake.Messages.size(), 2u);
    W.Reset();
    EXPECT_FALSE(W.PIVWarned || W.IFSMWarned || W.IFRMWarned || W.SinkWarned);
    EXPECT_EQ(W.SinkCount, 0);
    EXPECT_EQ(W.SinkLastTime, 0);
    W.PIVExceeded(1, 2, 0.1);
    // The times run back from 0.105 to 0.021 and must still count afresh, giving two more messages
    // with the PIV one.
    for (int i = 1; i <= 5; ++i)
        W.SinkBelowZero(0, 0, i * 0.021);
    EXPECT_EQ(Fake.Messages.size(), 4u);
}

TEST_F(WarningsTest, NumbersUseTheUserDecimalSeparatorAndTheHookSeesEveryMessage) {
    DecimalSeparator = ',';
    std::vector<std::pair<TWarningKind, double>> Seen;
    W.OnWarning = [&](TWarningKind K, const std::string&, double T) { Seen.push_back({K, T}); };
    W.PIVExceeded(1000, 1100.5, 12.5);
    EXPECT_EQ(Fake.Messages[0].Text, "The rectifier PIV of 1000,00 has been exceeded with a value "
                                     "of 1100,50, at time 12,500000S");
    EXPECT_EQ(Seen, (std::vector<std::pair<TWarningKind, double>>{{TWarningKind::PIV, 12.5}}));
}

TEST_F(WarningsTest, ValueJustOverItsLimitShowsEnoughDigitsToDiffer) {
    // With two decimals 1.8 and 1.8012 would both read 1.80, so three are shown; 1.80004 needs
    // five before it differs.
    struct {
        TWarningKind Kind;
        double Limit, Value;
        const char* Limits; // the texts the message shows for the limit and the value
        const char* Values;
    } const Cases[] = {
        {TWarningKind::IFSM, 1.8, 1.8012, "1.800A", "1.801A"},
        {TWarningKind::IFSM, 1.8, 1.80004, "1.80000A", "1.80004A"},
        {TWarningKind::IFRM, 0.5, 0.5049, "0.500A", "0.505A"},
        {TWarningKind::PIV, 700, 700.001, "700.000 ", "700.001,"},
        {TWarningKind::IFSM, 30, 33.5, "30.00A", "33.50A"}, // already apart: two decimals
    };
    for (const auto& C : Cases) {
        const std::string Text = TWarnings::MessageText(C.Kind, C.Limit, C.Value, 0.1);
        EXPECT_NE(Text.find(std::string("of ") + C.Limits), std::string::npos) << Text;
        EXPECT_NE(Text.find(std::string("value of ") + C.Values), std::string::npos) << Text;
    }
}

} // namespace
