// The JSON reader and writer helpers of rplx2-sim, and JSON designs in process.
#include "Fakes.h"
#include "uCoreBFilter.h"
#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uJson.h"
#include "uJsonDesign.h"
#include "uRectFile.h"
#include "uRemembered.h"
#include "uValueText.h"
#include "uXMLRectList.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

TEST(Json, ParsesEveryKindOfValue) {
    const TJson V = ParseJson(
        " {\"a\": [1, -2.5e-3, 0, -0, 1E2], \"b\": {\"c\": true, \"d\": false, \"e\": null},"
        " \"s\": \"q\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\xce\xa9\"}\n");
    ASSERT_TRUE(V.is_object());
    std::vector<std::string> Keys;
    for (const auto& [K, Value] : V.items())
        Keys.push_back(K);
    EXPECT_EQ(Keys, (std::vector<std::string>{"a", "b", "s"}));
    const TJson& A = V.at("a");
    ASSERT_EQ(A.size(), 5u);
    // Every number is a double, integers included.
    for (const TJson& N : A)
        EXPECT_TRUE(N.is_number_float()) << N;
    EXPECT_EQ(A[1].get<double>(), -2.5e-3);
    // Zero and minus zero compare equal, so only the sign bit tells whether the minus of "-0" was
    // kept.
    EXPECT_FALSE(std::signbit(A[2].get<double>()));
    EXPECT_TRUE(std::signbit(A[3].get<double>()));
    EXPECT_EQ(A[4].get<double>(), 100);
    const TJson& B = V.at("b");
    EXPECT_TRUE(B.at("c").get<bool>());
    EXPECT_TRUE(B.at("d").is_boolean());
    EXPECT_TRUE(B.at("e").is_null());
    EXPECT_EQ(V.at("s").get<std::string>(), "q\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80\xce\xa9");
    EXPECT_FALSE(V.contains("missing"));
    EXPECT_STREQ(JsonKindName(A), "an array");
    EXPECT_STREQ(JsonKindName(A[0]), "a number");
    EXPECT_STREQ(JsonKindName(B.at("e")), "null");
}

TEST(Json, RefusesWhatIsNotStrictJson) {
    const std::string Deep(MaxJsonDepth + 1, '[');
    // In order: broken structure and a repeated member, bad strings, malformed numbers and words,
    // and text around the value. Among the strings are a raw tab, half surrogate pairs, a byte
    // that never occurs in UTF-8, an overlong encoding (C0 AF) and a surrogate encoded as UTF-8
    // (ED A0 80).
    const char* Cases[] = {
        "",
        "{",
        "{\"a\":1,}",
        "[1,]",
        "[1 2]",
        "{\"a\" 1}",
        "{a: 1}",
        "{\"a\":1, \"a\":2}",
        "'x'",
        "\"abc",
        "\"tab\there\"",
        "\"\\x\"",
        "\"\\u12\"",
        "\"\\ud800\"",
        "\"\\udc00\"",
        "\"\xff\"",
        "\"\xc0\xaf\"",
        "\"\xed\xa0\x80\"",
        "01",
        "1.",
        ".5",
        "-",
        "+1",
        "1e",
        "NaN",
        "Infinity",
        "tru",
        "nul",
        "[1] x",
        "// c\n1",
    };
    for (const char* C : Cases)
        EXPECT_THROW(ParseJson(C), TJsonError) << C;
    // This text is also unclosed, so it would be refused at any depth; the message checked in
    // Placed is what pins the depth limit itself.
    EXPECT_THROW(ParseJson(Deep), TJsonError);
    EXPECT_NO_THROW(
        ParseJson(std::string(MaxJsonDepth - 1, '[') + std::string(MaxJsonDepth - 1, ']')));
    // Refusals name the line and column of the offending text.
    const std::pair<std::string, std::string> Placed[] = {
        {"{\n  \"a\": 1,\n  \"a\": 2}", "line 3, column 3: duplicate member \"a\""},
        {"{\"x\\\"y\": 1, \"x\\\"y\": 2}", "line 1, column 13: duplicate member \"x\"y\""},
        {"[\n" + std::string(MaxJsonDepth, '['), "line 2, column 64: nested too deeply"},
        {"{\"blocks\": [", "line 1, column 13: "},
        {"[1,\n  tru]", "line 2, column "},
    };
    for (const auto& [Text, Message] : Placed) {
        try {
            ParseJson(Text);
            ADD_FAILURE() << Text;
        } catch (const TJsonError& E) {
            // Matches the start only, so the wording after the position is free where Message ends
            // with a column.
            EXPECT_EQ(std::string(E.what()).rfind(Message, 0), 0u) << E.what();
        }
    }
    // A long unterminated string is not echoed whole.
    try {
        ParseJson("[\"" + std::string(100000, 'x'));
        ADD_FAILURE();
    } catch (const TJsonError& E) {
        EXPECT_LT(std::string(E.what()).size(), 300u) << E.what();
    }
}

TEST(Json, NumbersBeyondADoubleAreRefusedTinyOnesKeepTheirSign) {
    // Overflow by exponent, inside an array with a minus sign, and by sheer digits: a 1 and 400
    // zeros is 1e400, beyond the largest double of about 1.8e308. None of them may turn into an
    // infinity.
    for (const std::string& Huge :
         {std::string("1e999"), std::string("[0, -1e999]"), "1" + std::string(400, '0')}) {
        try {
            ParseJson(Huge);
            ADD_FAILURE() << Huge;
        } catch (const TJsonError& E) {
            EXPECT_NE(std::string(E.what()).find("number overflow"), std::string::npos) << E.what();
        }
    }
    // Underflow is not an error: the value rounds to zero and keeps its minus sign.
    const double Tiny = ParseJson("-1e-999").get<double>();
    EXPECT_EQ(Tiny, 0.0);
    EXPECT_TRUE(std::signbit(Tiny));
    EXPECT_EQ(ParseJson("0." + std::string(400, '0') + "1").get<double>(), 0.0);
    EXPECT_EQ(ParseJson("4.9406564584124654e-324").get<double>(),
              std::numeric_limits<double>::denorm_min());
    // Integers beyond 2^53 round as their decimal text does.
    EXPECT_EQ(ParseJson("18446744073709551615").get<double>(), 18446744073709551615.0);
    EXPECT_EQ(ParseJson("-9223372036854775807").get<double>(), -9223372036854775807.0);
}

TEST(Json, NumbersAndStringsReadBackExactly) {
    // The fixed seed gives the same values on every run, so a failure can be repeated.
    std::mt19937_64 Random(42);
    for (int i = 0; i < 20000; ++i) {
        // Random bits instead of a random value reach every exponent, denormals and both signs.
        // About one pattern in 2048 is an infinity or a NaN, some ten of the 20000, and the next
        // line skips those.
        const double D = std::bit_cast<double>(Random());
        if (!std::isfinite(D)) continue;
        const std::string T = JsonNumber(D);
        // Comparing the bits demands the very same double, down to the last digit and the sign of
        // a zero.
        ASSERT_EQ(std::bit_cast<uint64_t>(ParseJson(T).get<double>()), std::bit_cast<uint64_t>(D))
            << T;
    }
    // The shortest text that reads back, as a file edited by hand wants it.
    EXPECT_EQ(JsonNumber(0.0047), "0.0047");
    EXPECT_EQ(JsonNumber(0.1), "0.1");
    // The choice of notation is pinned as well: 0.0001 and 0.000047 are written out, while 1e-16
    // and 1e22 keep an exponent, the positive one with its plus sign.
    EXPECT_EQ(JsonNumber(1e-16), "1e-16");
    EXPECT_EQ(JsonNumber(1e-4), "0.0001");
    EXPECT_EQ(JsonNumber(4.7e-5), "0.000047");
    EXPECT_EQ(JsonNumber(1e5), "100000");
    EXPECT_EQ(JsonNumber(1e22), "1e+22");
    EXPECT_EQ(JsonNumber(12), "12");
    // JSON has no text for a NaN or an infinity, so JsonNumber writes null for them; NumberDigits
    // gives "inf" for the same infinity.
    EXPECT_EQ(JsonNumber(std::nan("")), "null");
    EXPECT_EQ(JsonNumber(-HUGE_VAL), "null");
    EXPECT_EQ(NumberDigits(HUGE_VAL), "inf");

    // The explicit length is the number of bytes: five up to the c, the line feed, the two control
    // characters and the two bytes of the last character. It has to follow any change to the text.
    const std::string S = std::string("a\"b\\c\n\x01\x7f\xce\xa9", 10);
    // The delete character is escaped although JSON would let it stand, while the valid two-byte
    // character is written raw.
    EXPECT_EQ(JsonString(S), "\"a\\\"b\\\\c\\n\\u0001\\u007f\xce\xa9\"");
    EXPECT_EQ(ParseJson(JsonString(S)).get<std::string>(), S);
    // Bytes that are not UTF-8 cannot be carried; they become U+FFFD.
    EXPECT_EQ(JsonString("x\xff"), "\"x\xef\xbf\xbd\"");
}

namespace {

// Seconds to read a JSON design of one block with Keys member names besides its values.
double SecondsToRead(int Keys) {
    std::string Json = R"({"blocks": [{"class": "TBlockLoadR", "Resistance": 10)";
    // Every name differs, so no duplicate stops the parser early and each new name has to be
    // checked against those before it.
    for (int i = 0; i < Keys; ++i)
        Json += ", \"k" + std::to_string(i) + "\": 0";
    Json += "}]}";
    TBlocks Blocks;
    // The text is built before the clock starts, so only the reading is timed.
    const auto Start = std::chrono::steady_clock::now();
    try {
        DesignFromJson(Blocks, Json);
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& E) {
        // The refusal has to be about an unknown key; a syntax error would mean that the text was
        // not parsed as intended.
        EXPECT_NE(std::string(E.what()).find("unknown key \"k"), std::string::npos) << E.what();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

} // namespace

TEST(Json, ReadingTimeGrowsLinearlyWithTheText) {
    // About 250 kB and 1 MB of member names in one object: a reader that compares every new
    // name with all earlier ones takes 16 times as long for the larger text. The best of a
    // few tries keeps a busy machine from deciding.
    const int Keys = 20000;
    // Starting at infinity lets the first try replace both values.
    double Small = HUGE_VAL, Large = HUGE_VAL;
    for (int Try = 0; Try < 3; ++Try) {
        Small = std::min(Small, SecondsToRead(Keys));
        Large = std::min(Large, SecondsToRead(4 * Keys));
    }
    // Four times the names take about 4 times as long when the time is linear and about 16 times
    // when it is quadratic; 8 lies between the two with room for noise on both sides.
    EXPECT_LT(Large / Small, 8.0) << Small << " s, " << Large << " s";
    // Even in the sanitizer build 1 MB takes about a second; the quadratic reader took 45 s.
    EXPECT_LT(Large, 5.0);
}

namespace {

class JsonDesign : public ::testing::Test {
protected:
    void SetUp() override {
        // The default circuit made next has three blocks. The refusal tests rely on that number to
        // see that a refused design left the circuit alone.
        AddOneRectifierOfEachType();
        Blocks.MakeDefault();
    }
    void TearDown() override {
        Blocks.Clear();
        XMLRectList.Clear();
    }
    TFakeInteraction UI;
    TBlocks Blocks;
};

} // namespace

TEST_F(JsonDesign, EveryClassRoundTrips) {
    // The second block gives ESR before Capacitance, so values must be found by name and not by
    // position.
    const std::string Json = R"({"blocks": [
        {"class": "TBlockSourceVDT", "RectName": "5AR4", "TransformerVoltage": 300,
         "SourceResistance": 50, "Capacitance1": 4.7e-5, "ESR1": 1, "Capacitance2": 2.2e-5,
         "ESR2": 2},
        {"class": "TBlockFilterC", "ESR": 0.3, "Capacitance": 0.0047},
        {"class": "TBlockFilterRC", "Resistance": 100, "Capacitance": 1e-4, "ESR": 0.5},
        {"class": "TBlockFilterT", "Current1": 0.01, "Current2": 0.02, "StepTime": 0.3},
        {"class": "TBlockFilterLC", "Inductance": 5, "DCR": 30, "Capacitance": 1e-5, "ESR": 2},
        {"class": "TBlockLoadI", "Current1": 0.1, "Current2": 0.2, "StepTime": 0.5}]})";
    DesignFromJson(Blocks, Json);
    ASSERT_EQ(Blocks.Count(), 6);
    // Block counts from 0, so this is the fifth item of the text, whereas the messages of the JSON
    // reader count blocks from 1.
    const auto* LC = dynamic_cast<TBlockFilterLC*>(Blocks.Block(4));
    ASSERT_NE(LC, nullptr);
    EXPECT_EQ(LC->DCR, 30);
    const std::string Out = DesignToJson(Blocks);
    TBlocks Again;
    DesignFromJson(Again, Out);
    // The two outputs are compared, not the output with the input, because the writer has its own
    // spelling: 4.7e-5 comes out as 0.000047.
    EXPECT_EQ(DesignToJson(Again), Out);
    Again.Clear();
}

TEST_F(JsonDesign, RefusalsNameTheProblemAndLeaveTheCircuit) {
    struct Case {
        std::string Json, Message;
    };
    // These four pieces are well formed and within their ranges, so each case below fails only for
    // what it adds, leaves out or puts in the wrong order.
    const std::string Src =
        R"({"class": "TBlockSourceFWS", "RectName": "1N4007", "TransformerVoltage": 12, "SourceResistance": 1})";
    const std::string Load = R"({"class": "TBlockLoadR", "Resistance": 10})";
    const std::string Tap =
        R"({"class": "TBlockFilterT", "Current1": 1, "Current2": 1, "StepTime": 0})";
    const std::string C = R"({"class": "TBlockFilterC", "Capacitance": 1e-3, "ESR": 0.1})";
    auto D = [](const std::string& Items) { return "{\"blocks\": [" + Items + "]}"; };
    // Besides the spelling of keys and values, the order of blocks is checked: a source first, a
    // load last, no second source, no tap directly after the source and no two C filters in a row.
    const Case Cases[] = {
        {D(Src + "," + R"({"class": "TBlockFilterX"})" + "," + Load),
         "unknown class \"TBlockFilterX\" in block 2"},
        {D(Src + "," + R"({"class": "TBlockLoadR", "Resistance": 10, "Colour": 1})"),
         "unknown key \"Colour\" in block 2 (TBlockLoadR)"},
        {D(Src + "," + R"({"class": "TBlockLoadR"})"),
         "missing value \"Resistance\" in block 2 (TBlockLoadR)"},
        {D(R"({"class": "TBlockSourceFWS", "TransformerVoltage": 12, "SourceResistance": 1})"
           "," +
           Load),
         "missing value \"RectName\" in block 1"},
        {D(Src + "," + R"({"class": "TBlockLoadR", "Resistance": "10k"})"),
         "\"Resistance\" in block 2 (TBlockLoadR) is not a number"},
        {D(Src + "," + R"({"class": "TBlockLoadR", "Resistance": 1e999})"),
         "number overflow parsing '1e999'"},
        {D(Src + "," + R"({"Resistance": 10})"), "missing value \"class\" in block 2"},
        {D(Src + ",7"), "block 2 is a number, not an object"},
        {D(""), "2 to 21 blocks"},
        {"{\"blocks\": [], \"extra\": 1}", "unknown key \"extra\""},
        {"{}", "missing value \"blocks\""},
        {"[]", "not an object"},
        {D(Src + "," + Load) + "x", "line 1, column"},
        {D(Load + "," + Src), "first block is not a source"},
        {D(Src + "," + C), "last block is not a load"},
        {D(Src + "," + Src + "," + Load), "block 2 is a source"},
        {D(Src + "," + Tap + "," + Load), "illegal block combination"},
        {D(Src + "," + C + "," + C + "," + Load), "illegal block combination"},
    };
    for (const Case& K : Cases) {
        SCOPED_TRACE(K.Json);
        try {
            DesignFromJson(Blocks, K.Json);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& E) {
            // Looks for the message anywhere in the text, so only the part that identifies the
            // problem is pinned here.
            EXPECT_NE(std::string(E.what()).find(K.Message), std::string::npos) << E.what();
        }
        // Still the three blocks of the default circuit, so nothing of the refused design was
        // taken over. Loading must be off again as well, although the read ended in an exception.
        EXPECT_EQ(Blocks.Count(), 3);
        EXPECT_FALSE(Blocks.Loading);
    }
}

// The ranges of the property dialogs, with their messages, naming the value that breaks one.
TEST_F(JsonDesign, ValuesOutsideTheDialogsRangesAreRefused) {
    using enum TElementKind;
    // Src and Vd stop in the middle of an object; each use has to supply the remaining values and
    // the closing brace.
    const std::string Src = R"({"class": "TBlockSourceFWS", "RectName": "1N4007", )";
    const std::string Vd = R"({"class": "TBlockSourceVDS", "RectName": "1N4007", )"
                           R"("TransformerVoltage": 100, "SourceResistance": 3, )";
    const std::string Good = Src + R"("TransformerVoltage": 12, "SourceResistance": 1})";
    const std::string C = R"({"class": "TBlockFilterC", "Capacitance": 1e-3, "ESR": 0.1})";
    const std::string Load = R"({"class": "TBlockLoadR", "Resistance": 10})";
    auto D = [](const std::string& Items) { return "{\"blocks\": [" + Items + "]}"; };
    struct Case {
        std::string Json;
        std::string Field;
        int Block;
        std::string Class;
        TElementKind Kind;
        // Kind and Slot only select the limit to compare with; they do not appear in the message.
        // Slot is not the position in the JSON object: a capacitor's ESR is slot 4, although it is
        // the second value of its block.
        int Slot;
        // The value as the message prints it, not as the JSON spells it: 2e9 appears as 2000000000
        // and 5e-324 as 4.94065645841247E-324.
        std::string Value;
    };
    // In the first case both currents are -1 and the message names Current1, the first of them.
    // Several cases have a partner in Edges that must be accepted: a step time of 1001 against
    // 1000, a capacitance of 2 against 1, a load or series resistance of 2e9 against 1e9.
    const Case Cases[] = {
        {D(Good + "," + C +
           R"(, {"class": "TBlockLoadI", "Current1": -1, "Current2": -1, )"
           R"("StepTime": 0})"),
         "Current1", 3, "TBlockLoadI", ekCurrentSink, 1, "-1"},
        {D(Good + "," + C +
           R"(, {"class": "TBlockLoadI", "Current1": 0.1, "Current2": 0, )"
           R"("StepTime": 0.5})"),
         "Current2", 3, "TBlockLoadI", ekCurrentSink, 2, "0"},
        {D(Good + "," + C +
           R"(, {"class": "TBlockLoadI", "Current1": 0.1, "Current2": 0.1, )"
           R"("StepTime": 1001})"),
         "StepTime", 3, "TBlockLoadI", ekCurrentSink, 3, "1001"},
        {D(Good + R"(, {"class": "TBlockFilterC", "Capacitance": 1e-3, "ESR": -0.5}, )" + Load),
         "ESR", 2, "TBlockFilterC", ekCapacitor, 4, "-0.5"},
        {D(Good + R"(, {"class": "TBlockFilterC", "Capacitance": 2, "ESR": 0.1}, )" + Load),
         "Capacitance", 2, "TBlockFilterC", ekCapacitor, 1, "2"},
        {D(Good +
           R"(, {"class": "TBlockFilterLC", "Inductance": 1, "DCR": -5, )"
           R"("Capacitance": 1e-4, "ESR": 1}, )" +
           Load),
         "DCR", 2, "TBlockFilterLC", ekInductor, 4, "-5"},
        {D(Good +
           R"(, {"class": "TBlockFilterLC", "Inductance": 300, "DCR": 5, )"
           R"("Capacitance": 1e-4, "ESR": 1}, )" +
           Load),
         "Inductance", 2, "TBlockFilterLC", ekInductor, 1, "300"},
        {D(Good + "," + C +
           R"(, {"class": "TBlockFilterRC", "Resistance": 0.0005, )"
           R"("Capacitance": 1e-4, "ESR": 1}, )" +
           Load),
         "Resistance", 3, "TBlockFilterRC", ekSeriesResistor, 1, "0.0005"},
        {D(Good + "," + C +
           R"(, {"class": "TBlockFilterT", "Current1": 0.1, "Current2": -0.1, )"
           R"("StepTime": 0}, )" +
           R"({"class": "TBlockFilterRC", "Resistance": 10, "Capacitance": 1e-4, "ESR": 1}, )" +
           Load),
         "Current2", 3, "TBlockFilterT", ekCurrentSink, 2, "-0.1"},
        {D(Src + R"("TransformerVoltage": 12, "SourceResistance": 0}, )" + C + "," + Load),
         "SourceResistance", 1, "TBlockSourceFWS", ekTransformer, 4, "0"},
        {D(Src + R"("TransformerVoltage": 5e-324, "SourceResistance": 1}, )" + C + "," + Load),
         "TransformerVoltage", 1, "TBlockSourceFWS", ekTransformer, 1, "4.94065645841247E-324"},
        {D(Vd + R"("Capacitance1": 1e-4, "ESR1": 1, "Capacitance2": 1e-4, "ESR2": -1}, )" + Load),
         "ESR2", 1, "TBlockSourceVDS", ekCapacitor, 4, "-1"},
        {D(Good + "," + C + R"(, {"class": "TBlockLoadR", "Resistance": 2e9})"), "Resistance", 3,
         "TBlockLoadR", ekLoadResistor, 1, "2000000000"},
    };
    for (const Case& K : Cases) {
        SCOPED_TRACE(K.Json);
        // The expected wording comes from the limit table itself, so rewording a limit there needs
        // no change here.
        const TValueLimit* Limit = ValueLimitFor(K.Kind, K.Slot);
        // Limit is dereferenced below, so a kind and slot without a limit must stop the test here.
        ASSERT_NE(Limit, nullptr);
        try {
            DesignFromJson(Blocks, K.Json);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& E) {
            // The whole message is compared. For the ESR of -0.5 it reads: JSON design: "ESR" in
            // block 2 (TBlockFilterC) is -0.5: and then the limit's own text.
            EXPECT_EQ(E.what(), "JSON design: \"" + K.Field + "\" in block " +
                                    std::to_string(K.Block) + " (" + K.Class + ") is " + K.Value +
                                    ": " + Limit->Message);
        }
        EXPECT_EQ(Blocks.Count(), 3);
    }

    // Both ends of every range the dialogs take.
    const std::string Edges = D(
        Src + R"("TransformerVoltage": 2, "SourceResistance": 100000}, )" +
        R"({"class": "TBlockFilterC", "Capacitance": 1, "ESR": 0.001}, )" +
        R"({"class": "TBlockFilterT", "Current1": 1000, "Current2": 1e-300, "StepTime": 1000}, )" +
        R"({"class": "TBlockFilterLC", "Inductance": 0.001, "DCR": 10000, "Capacitance": 1e-9, )"
        R"("ESR": 1e9}, )" +
        R"({"class": "TBlockFilterRC", "Resistance": 1e9, "Capacitance": 1e-3, "ESR": 0.001}, )" +
        R"({"class": "TBlockLoadI", "Current1": 1000, "Current2": 0.1, "StepTime": 0})");
    // Current2 is 1e-300 here, while the cases above refuse 0: the lower end of a current excludes
    // zero but takes a value barely above it.
    EXPECT_NO_THROW(DesignFromJson(Blocks, Edges));
    // An accepted design replaces the three default blocks with its own six.
    EXPECT_EQ(Blocks.Count(), 6);
}

TEST_F(JsonDesign, NamesAreBoundedAndEchoedCut) {
    const std::string Load = R"({"class": "TBlockLoadR", "Resistance": 10})";
    // Leaves the block list open after a comma, so the caller appends the last block and the
    // closing brackets.
    auto Source = [](const std::string& RectName) {
        return R"({"blocks": [{"class": "TBlockSourceFWS", "RectName": ")" + RectName +
               R"(", "TransformerVoltage": 12, "SourceResistance": 1}, )";
    };
    // One byte more than a name may have.
    const std::string Huge(MaxNameBytes + 1, 'N');
    struct Case {
        std::string Json, Message;
    };
    // An echoed name takes at most 64 characters, three of them the dots. The bell character is
    // shown as \x07 and uses four more, which leaves 64 - 3 - 4 = 57 letters; the key without it
    // shows 61. The oversized class and key are reported as unknown, not as too long.
    const Case Cases[] = {
        {Source(Huge) + Load + "]}", "JSON design: \"RectName\" in block 1 (TBlockSourceFWS) is "
                                     "longer than 65536 bytes"},
        {Source("1N4007") + R"({"class": "\u0007)" + Huge + R"("}]})",
         "JSON design: unknown class \"\\x07" + std::string(64 - 3 - 4, 'N') + "...\" in block 2"},
        {Source("1N4007") + R"({"class": "TBlockLoadR", "Resistance": 10, ")" + Huge + R"(": 1}]})",
         "JSON design: unknown key \"" + std::string(64 - 3, 'N') +
             "...\" in block 2 (TBlockLoadR)"},
    };
    for (const Case& K : Cases) {
        SCOPED_TRACE(K.Message);
        try {
            DesignFromJson(Blocks, K.Json);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& E) {
            EXPECT_EQ(E.what(), K.Message);
        }
        EXPECT_EQ(Blocks.Count(), 3);
    }
    // The longest name is taken, kept whole and shown cut.
    DesignFromJson(Blocks, Source(std::string(MaxNameBytes, 'N')) + Load + "]}");
    // A rectifier that is not in the list does not stop the design from being read; it is found
    // afterwards by this call.
    const TElement* Missing = Blocks.MissingRectifier();
    ASSERT_NE(Missing, nullptr);
    EXPECT_EQ(Missing->RectName.size(), MaxNameBytes);
    EXPECT_LT(MissingRectifierText(Missing->RectName).size(), 400u);
}

// The JSON fuzzer's kept inputs: each "refused-" design is refused, every other one is read,
// reads as a design file too and writes back the same JSON.
TEST_F(JsonDesign, FuzzFixturesAreRefusedOrReadCleanly) {
    // The shipped library takes the place of the rectifiers from SetUp, because every accepted
    // fixture must find its rectifier there.
    XMLRectList.Clear();
    std::string Errors;
    LoadFromFolder(XMLRectList, std::filesystem::path(RPLX2_SOURCE_DIR) / "data" / "rectifiers",
                   Errors);
    int Seen = 0, Refused = 0;
    for (const auto& E :
         std::filesystem::directory_iterator(std::filesystem::path(RPLX2_FUZZ_FIXTURES) / "json")) {
        const std::string Name = E.path().filename().string();
        SCOPED_TRACE(Name);
        ++Seen;
        std::ifstream In(E.path(), std::ios::binary);
        const std::string Text(std::istreambuf_iterator<char>(In), {});
        const bool ShouldRefuse = Name.rfind("refused-", 0) == 0;
        Refused += ShouldRefuse;
        TBlocks Read;
        try {
            DesignFromJson(Read, Text);
            EXPECT_FALSE(ShouldRefuse) << "accepted";
        } catch (const std::runtime_error& Error) {
            EXPECT_TRUE(ShouldRefuse) << Error.what();
            // A refused design has nothing to write back, so the comparisons below are skipped.
            continue;
        }
        EXPECT_EQ(Read.MissingRectifier(), nullptr);
        TBlocks FromFile;
        // Goes from JSON through the bytes of a design file and back; equal JSON on both sides
        // shows that the design file lost nothing the JSON carries.
        LoadDesignBytes(FromFile, SaveDesignBytes(Read));
        EXPECT_EQ(DesignToJson(FromFile), DesignToJson(Read));
        // Compared byte for byte, so a new fixture that is to be accepted must be spelled and laid
        // out exactly as DesignToJson writes it.
        EXPECT_EQ(DesignToJson(Read), Text);
    }
    // With the next line this demands at least one fixture of each kind, so neither branch of the
    // loop can go untested.
    EXPECT_GT(Seen, Refused);
    EXPECT_GT(Refused, 0);
}
