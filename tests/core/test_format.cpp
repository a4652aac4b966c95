/*
 * Checks the text made from numbers and CSV fields against tables of inputs and expected strings.
 * FormatEngineering() gives the number with its prefix, and FormatElement() shows the same form
 * with a unit and, for some kinds, a second value in brackets. Both depend on the global
 * DecimalSeparator, so a test that sets it to a comma must put the point back before it ends, or
 * later tests would fail. AppendCsvField() is checked on its own.
 */
#include "uFormat.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct TEngCase {
    double Value;
    const char* Text;
};

TEST(FormatEngineering, GivesPrefixAndCutsDigits) {
    // At most five digits stay and the rest are cut, not rounded: 1234.5678 gives "1.2345k" and
    // 999999 gives "999.99k", not "1M". M is the largest prefix, so 1.5e9 becomes "1500M".
    const TEngCase Cases[] = {{0.0047, "4.7m"},
                              {0.3, "300m"},
                              {12, "12"},
                              {0, "0"},
                              {1.0 / 3, "333.33m"},
                              {1234.5678, "1.2345k"},
                              {999999, "999.99k"},
                              {1.5e9, "1500M"},
                              {4.7e-10, "470p"},
                              {-5, "-5"},
                              {1, "1"},
                              {1000, "1k"},
                              {1e6, "1M"},
                              {999.9999999, "999.99"},
                              {1e-15, "1f"},
                              {-0.0047, "-4.7m"},
                              {1e-12, "1p"},
                              {2.5e-5, "25u"}};
    for (const auto& C : Cases)
        EXPECT_EQ(FormatEngineering(C.Value), C.Text) << C.Value;
}

TEST(FormatEngineering, FallsBackToAShortExponentBelowFemto) {
    const TEngCase Cases[] = {
        {1e-16, "1E-16"},
        {-2.5e-17, "-2.5E-17"},
        // A table cell stays as short as the prefixed ones: three digits, cut, not rounded.
        {1.53498861108078e-28, "1.53E-28"},
        {-1.53998861108078e-28, "-1.53E-28"},
        {1.5009e-20, "1.5E-20"},
        {9.999e-300, "9.99E-300"},
        {4.9406564584124654e-324, "4.94E-324"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(FormatEngineering(C.Value), C.Text) << C.Value;
    // The exponent form must follow the user's separator too.
    DecimalSeparator = ',';
    EXPECT_EQ(FormatEngineering(1.53498861108078e-28), "1,53E-28");
    DecimalSeparator = '.';
}

// 1.5e22 divided by 1e6 is 1.5e16, whose own exponent has to survive in front of the M.
TEST(FormatEngineering, KeepsExponentTextUncut) {
    // Above 10^21 the mantissa needs an exponent even after the "M" scaling.
    EXPECT_EQ(FormatEngineering(1.5e22), "1.5E16M");
}

TEST(FormatEngineering, UsesTheUserDecimalSeparator) {
    DecimalSeparator = ',';
    // EXPECT, not ASSERT: a failure here must still reach the line that restores the separator.
    EXPECT_EQ(FormatEngineering(0.0047), "4,7m");
    EXPECT_EQ(FormatEngineering(1.0 / 3), "333,33m");
    DecimalSeparator = '.';
}

TEST(FormatElement, AddsUnitsAndSecondaryResistance) {
    // Kinds 1, 3 and 4 are given a second value as well, to show that it is left out of their
    // text.
    struct {
        int Kind;
        double Primary, Secondary;
        const char* Text;
    } const Cases[] = {
        {5, 0.0047, 0.3, "4.7mF (300m#)"},
        {0, 12, 1, "12V (1#)"},
        {2, 0.1, 0, "100mA"},
        {1, 5, 7, "5"},
        {3, 1000, 2, "1k#"},
        {4, 220, 2, "220#"},
        {6, 10, 150, "10H (150#)"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(FormatElement(C.Kind, C.Primary, C.Secondary), C.Text);
}

TEST(FormatElement, RefusesUnknownKinds) {
    for (int Kind : {-1, 7}) {
        // Caught by hand rather than with EXPECT_THROW, so that the exact message can be compared.
        try {
            FormatElement(Kind, 1, 1);
            FAIL() << Kind;
        } catch (const std::runtime_error& E) {
            EXPECT_STREQ(E.what(), "Element type not handled in FormatElement()");
        }
    }
}

} // namespace

// A field is quoted only when it must be, as RFC 4180 has it, so that every reader of CSV
// takes it back whole.
TEST(CsvField, QuotesOnlyWhatNeedsItAndDoublesQuotes) {
    // Spaces and brackets need no quotes, and an empty field stays empty. In the fourth case the
    // two inner quotes are doubled and an outer pair added, so 8 characters become 12.
    const struct {
        const char* Field;
        const char* Written;
    } Cases[] = {
        {"V(C1)", "V(C1)"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {"V(C1) [V]", "V(C1) [V]"},
    };
    for (const auto& C : Cases) {
        // Starting with "x," shows that the field is appended to the row and that no separator is
        // added.
        std::string Out = "x,";
        AppendCsvField(Out, C.Field);
        EXPECT_EQ(Out, std::string("x,") + C.Written) << C.Field;
    }
}
