// The tagged value stream: tag choice, exact extended conversion, strings and refusals.
#include "uStream.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

std::string ToString(const Bytes& B) {
    return std::string(B.begin(), B.end());
}
Bytes ToBytes(const std::string& S) {
    return Bytes(S.begin(), S.end());
}

// Runs Write on a TValueWriter over an empty string stream and hands back what arrived there. Out
// is read while W is still alive, so the bytes must have reached the stream by the end of each
// call on W, not at its destruction.
template <class F> Bytes Written(F&& Write) {
    std::ostringstream Out;
    TValueWriter W(Out);
    Write(W);
    return ToBytes(Out.str());
}

// Lays out the ten bytes of an extended value in little-endian order: the significand in bytes 0
// to 7, the sign and the 15-bit exponent in bytes 8 and 9. Unlike in a double, the leading 1 is
// stored, so 1.0 is the significand 0x8000000000000000 with the exponent 16383, and its bytes end
// in 0x80, 0xFF, 0x3F.
Bytes Ext(uint64_t Mant, uint16_t SignExp) {
    Bytes B(10);
    for (int i = 0; i < 8; ++i)
        B[i] = static_cast<uint8_t>(Mant >> (8 * i));
    B[8] = static_cast<uint8_t>(SignExp);
    B[9] = static_cast<uint8_t>(SignExp >> 8);
    return B;
}

double FromExt(uint64_t Mant, uint16_t SignExp) {
    uint8_t B[10];
    const Bytes V = Ext(Mant, SignExp);
    std::memcpy(B, V.data(), 10);
    return ExtendedToDouble(B);
}

Bytes ToExt(double D) {
    uint8_t B[10];
    DoubleToExtended(D, B);
    return Bytes(B, B + 10);
}

// Comparing the bits is stricter than ==, which takes 0.0 and -0.0 as equal and a NaN as unequal
// to itself.
uint64_t BitsOf(double D) {
    return std::bit_cast<uint64_t>(D);
}

} // namespace

TEST(ValueStream, IntegersTakeTheSmallestTag) {
    struct Case {
        int64_t Value;
        Bytes Expected;
    };
    // The tags 2, 3, 4 and 19 are followed by 1, 2, 4 and 8 bytes of little-endian two's
    // complement. The cases sit on both sides of each boundary: 127 still fits a signed byte,
    // while 128 needs two bytes, since 0x80 alone reads as -128.
    const Case Cases[] = {
        {0, {2, 0x00}},
        {-128, {2, 0x80}},
        {127, {2, 0x7F}},
        {128, {3, 0x80, 0x00}},
        {-129, {3, 0x7F, 0xFF}},
        {32767, {3, 0xFF, 0x7F}},
        {32768, {4, 0x00, 0x80, 0x00, 0x00}},
        {INT32_MIN, {4, 0x00, 0x00, 0x00, 0x80}},
        {int64_t{INT32_MAX} + 1, {19, 0x00, 0x00, 0x00, 0x80, 0, 0, 0, 0}},
        {INT64_MIN, {19, 0, 0, 0, 0, 0, 0, 0, 0x80}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Value);
        EXPECT_EQ(Written([&](TValueWriter& W) { W.WriteInteger(C.Value); }), C.Expected);
        std::istringstream In(ToString(C.Expected));
        TValueReader R(In);
        // ReadFloat takes the integer tags as well, the 64-bit one included.
        EXPECT_EQ(R.ReadFloat(), static_cast<double>(C.Value));
        // ReadInteger refuses tag 19 whatever the value behind it, so just the values within 32
        // bits are read back. The first reader has used up its stream, hence the second one.
        if (C.Value >= INT32_MIN && C.Value <= INT32_MAX) {
            std::istringstream In2(ToString(C.Expected));
            TValueReader R2(In2);
            EXPECT_EQ(R2.ReadInteger(), C.Value);
        }
    }
}

TEST(ValueStream, KnownExtendedEncodings) {
    // 0.0047 and 0.3 as they appear in the C filter record.
    EXPECT_EQ(ToExt(0.0047), (Bytes{0x00, 0xA8, 0x0A, 0x46, 0x25, 0x75, 0x02, 0x9A, 0xF7, 0x3F}));
    // The double 0.3 has the 53-bit significand 0x13333333333333. Moved up by 11 bits it becomes
    // 0x9999999999999800, so the lowest byte is 0 and the next 0x98. The exponent is 16383 - 2 =
    // 0x3FFD, as 0.3 is 1.2 x 2^-2.
    EXPECT_EQ(ToExt(0.3), (Bytes{0x00, 0x98, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0xFD, 0x3F}));
    EXPECT_EQ(ToExt(1.0), Ext(0x8000000000000000, 0x3FFF));
    // The exponent of 2 is 16384, or 0x4000, and the sign bit 0x8000 makes it 0xC000.
    EXPECT_EQ(ToExt(-2.0), Ext(0x8000000000000000, 0xC000));
    EXPECT_EQ(ToExt(0.0), Ext(0, 0));
    EXPECT_EQ(ToExt(-0.0), Ext(0, 0x8000));
    // Subnormal doubles are normalised: the smallest is 2^-1074.
    EXPECT_EQ(ToExt(std::numeric_limits<double>::denorm_min()),
              Ext(0x8000000000000000, 16383 - 1074));
    // Half the smallest normal double is still exact, so the product is exactly 1.5 x 2^-1022. The
    // 1.5 sets the top two bits of the significand.
    EXPECT_EQ(ToExt(std::numeric_limits<double>::min() / 2 * 3),
              Ext(0xC000000000000000, 16383 - 1022));
    EXPECT_EQ(ToExt(std::numeric_limits<double>::infinity()), Ext(0x8000000000000000, 0x7FFF));
    EXPECT_EQ(ToExt(-std::numeric_limits<double>::infinity()), Ext(0x8000000000000000, 0xFFFF));
    // The mask drops the sign bit, so the check asks for the exponent byte of a NaN and leaves its
    // sign and payload open.
    EXPECT_EQ(ToExt(std::numeric_limits<double>::quiet_NaN())[9] & 0x7F, 0x7F);
}

TEST(ValueStream, DoublesSurviveTheRoundTripBitForBit) {
    constexpr double Inf = std::numeric_limits<double>::infinity();
    std::vector<double> Values = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.0,
                                  0.1,
                                  1.0 / 3,
                                  M_PI,
                                  12,
                                  1e300,
                                  -1e-300,
                                  std::numeric_limits<double>::max(),
                                  -std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::denorm_min(),
                                  -std::numeric_limits<double>::denorm_min(),
                                  std::nextafter(std::numeric_limits<double>::min(), 0.0),
                                  1e-310,
                                  Inf,
                                  -Inf};
    // Random 64-bit patterns taken as doubles spread over the exponents far more evenly than
    // random numbers would. The fixed seed makes a failure repeatable.
    std::mt19937_64 Random(20240611);
    for (int i = 0; i < 2000; ++i) {
        const double D = std::bit_cast<double>(Random());
        // NaNs are left out because the loop below demands equal bits; the end of the test checks
        // that a NaN stays a NaN, without looking at its payload.
        if (!std::isnan(D)) Values.push_back(D);
    }
    for (double D : Values) {
        SCOPED_TRACE(D);
        const Bytes B = Written([&](TValueWriter& W) { W.WriteFloat(D); });
        // One tag byte and ten value bytes. WriteFloat does not shorten whole numbers: the 12 in
        // the list also takes tag 5 and eleven bytes.
        ASSERT_EQ(B.size(), 11u);
        EXPECT_EQ(B[0], 5);
        std::istringstream In(ToString(B));
        TValueReader R(In);
        EXPECT_EQ(BitsOf(R.ReadFloat()), BitsOf(D));
    }
    const Bytes B = Written([&](TValueWriter& W) { W.WriteFloat(std::nan("")); });
    std::istringstream In(ToString(B));
    TValueReader R(In);
    EXPECT_TRUE(std::isnan(R.ReadFloat()));
}

// Narrowing keeps 53 of 64 significand bits for a normal result, so it drops the low eleven: 0x800
// is the last bit kept and 0x400 is exactly half of it. A tie goes to the even neighbour. With
// 0x400 the kept bit is 0 and the value stays 1.0; with 0xC00 it is 1, so it rounds up to 0x1000,
// which is 1 + 2^-51.
TEST(ValueStream, NarrowingRoundsToNearestEven) {
    constexpr double Inf = std::numeric_limits<double>::infinity();
    constexpr double Tiny = std::numeric_limits<double>::denorm_min();
    struct Case {
        const char* What;
        uint64_t Mant;
        uint16_t SignExp;
        double Expected;
    };
    // Below 2^-1022 the unit is fixed at 2^-1074, so more than eleven bits drop out. The
    // significand 0xA000000000000000 is 1.25, and 1.25 x 2^-1073 is 2.5 units, which ties to 2;
    // one more bit at the bottom tips it to 3. A carry may also leave its range: all ones plus a
    // tie at the top exponent becomes infinity.
    const Case Cases[] = {
        {"tie, even kept", 0x8000000000000400, 16383, 1.0},
        {"just above the tie", 0x8000000000000401, 16383, 1.0 + 0x1p-52},
        {"just below the tie", 0x80000000000003FF, 16383, 1.0},
        {"tie, odd kept", 0x8000000000000C00, 16383, 1.0 + 0x1p-51},
        {"carry into the exponent", 0xFFFFFFFFFFFFFFFF, 16383, 2.0},
        {"negative tie", 0x8000000000000C00, 0x8000 | 16383, -(1.0 + 0x1p-51)},
        {"above the double range", 0x8000000000000000, 16383 + 1024, Inf},
        {"largest extended", 0xFFFFFFFFFFFFFFFF, 0x7FFE, Inf},
        {"negative overflow", 0x8000000000000000, 0x8000 | (16383 + 2000), -Inf},
        {"rounds up past the largest double", 0xFFFFFFFFFFFFFC00, 16383 + 1023, Inf},
        {"largest double", 0xFFFFFFFFFFFFF800, 16383 + 1023, std::numeric_limits<double>::max()},
        {"smallest subnormal", 0x8000000000000000, 16383 - 1074, Tiny},
        {"half the smallest subnormal ties to zero", 0x8000000000000000, 16383 - 1075, 0.0},
        {"above half the smallest subnormal", 0x8000000000000001, 16383 - 1075, Tiny},
        {"1.5 units ties to 2", 0xC000000000000000, 16383 - 1074, 2 * Tiny},
        {"2.5 units ties to 2", 0xA000000000000000, 16383 - 1073, 2 * Tiny},
        {"2.5 units plus a little", 0xA000000000000001, 16383 - 1073, 3 * Tiny},
        {"far below the range", 0xFFFFFFFFFFFFFFFF, 16383 - 1200, 0.0},
        {"negative underflow keeps the sign", 0x8000000000000000, 0x8000 | 1, -0.0},
        {"extended denormal", 0x0000000000000001, 0, 0.0},
        {"unnormal significand", 0x4000000000000000, 16383, 0.5},
        {"subnormal rounds up to the smallest normal", 0xFFFFFFFFFFFFF800, 16383 - 1023,
         std::numeric_limits<double>::min()},
        {"zero with an exponent", 0, 1234, 0.0},
        {"infinity", 0x8000000000000000, 0x7FFF, Inf},
        {"negative infinity", 0x8000000000000000, 0xFFFF, -Inf},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        // The bit comparison is what tells the expected -0.0 of the negative underflow from 0.0.
        EXPECT_EQ(BitsOf(FromExt(C.Mant, C.SignExp)), BitsOf(C.Expected));
    }
    EXPECT_TRUE(std::isnan(FromExt(0xC000000000000000, 0x7FFF)));
    // The one fraction bit set here lies among the eleven that narrowing drops. The NaN test has
    // to look at all of them, or this value would turn into an infinity.
    EXPECT_TRUE(std::isnan(FromExt(0x8000000000000001, 0xFFFF)));
}

TEST(ValueStream, NarrowingAgreesWithTheHardwareWhereItHasExtended) {
    // A significand of 64 digits marks the x87 type, and the size check covers the ten bytes
    // copied into it below. Outside a template both branches are compiled, so the second must
    // build on machines that skip it too.
    if constexpr (std::numeric_limits<long double>::digits != 64 || sizeof(long double) < 10) {
        GTEST_SKIP() << "no x87 extended type on this machine";
    } else {
        std::mt19937_64 Random(7);
        for (int i = 0; i < 200000; ++i) {
            // The top bit is forced on because x87 rejects a significand without it as an invalid
            // operand, while ExtendedToDouble gives such a value its plain meaning, as the 0.5 in
            // the table above shows.
            uint64_t Mant = Random() | 0x8000000000000000;
            // Exponents around the whole double range, its edges included.
            const int E = 16383 - 1140 + static_cast<int>(Random() % 2300);
            const uint16_t SE = static_cast<uint16_t>(E | ((Random() & 1) ? 0x8000 : 0));
            // Every third case sits exactly on or next to a tie.
            if (i % 3 == 0) {
                // Clearing the eleven dropped bits leaves a value that a normal double holds
                // exactly, and adding 0x400 makes it a tie. Random low bits would meet a tie about
                // once in 2048 draws.
                Mant &= ~uint64_t{0x7FF};
                if (Random() & 1) Mant |= 0x400;
            }
            long double L = 0;
            const Bytes B = Ext(Mant, SE);
            // The ten bytes fill the value part of L; what is left of its size is padding. The
            // cast below then lets the hardware do the rounding that is compared.
            std::memcpy(&L, B.data(), 10);
            ASSERT_EQ(BitsOf(FromExt(Mant, SE)), BitsOf(static_cast<double>(L)))
                << std::hex << Mant << " " << SE;
        }
    }
}

TEST(ValueStream, StringsChooseShortOrLongForm) {
    // 255 is the longest string whose length fits the single byte after tag 6; from 256 on, tag 12
    // with a four-byte length takes over. 70000 needs the third length byte as well.
    for (size_t N : {size_t{0}, size_t{1}, size_t{255}, size_t{256}, size_t{70000}}) {
        SCOPED_TRACE(N);
        std::string S(N, 'x');
        // The running alphabet shows up a shifted or repeated block, which a string of equal
        // letters would hide.
        for (size_t i = 0; i < N; ++i)
            S[i] = static_cast<char>('a' + i % 26);
        const Bytes B = Written([&](TValueWriter& W) { W.WriteString(S); });
        if (N <= 255) {
            ASSERT_EQ(B.size(), N + 2);
            EXPECT_EQ(B[0], 6);
            EXPECT_EQ(B[1], N);
        } else {
            ASSERT_EQ(B.size(), N + 5);
            EXPECT_EQ(B[0], 12);
            EXPECT_EQ(B[1] | B[2] << 8 | B[3] << 16 | B[4] << 24, static_cast<int>(N));
        }
        std::istringstream In(ToString(B));
        TValueReader R(In);
        EXPECT_EQ(R.ReadString(), S);
    }
}

TEST(ValueStream, WideAndUtf8StringTagsArriveAsUtf8) {
    // "Ω€" then U+1F600 as a surrogate pair, then a lone high surrogate.
    const Bytes Units = {0xA9, 0x03, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0xD8, 0x41, 0x00};
    // The pair 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The lone surrogate
    // becomes U+FFFD, and the A after it must not be swallowed as its second half. The A stands in
    // a literal of its own because the escape \xBD would take it as another hex digit.
    const std::string Expected = "\xCE\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD"
                                 "A";
    // Both tags carry little-endian UTF-16 with the length counted in units: 6 units stand for the
    // 12 bytes. Tag 20 below counts bytes, so the one character there has the length 3.
    for (uint8_t Tag : {uint8_t{18}, uint8_t{21}}) {
        Bytes B = {Tag, 6, 0, 0, 0};
        B.insert(B.end(), Units.begin(), Units.end());
        std::istringstream In(ToString(B));
        TValueReader R(In);
        EXPECT_EQ(R.ReadString(), Expected) << int(Tag);
    }
    Bytes B = {20, 3, 0, 0, 0, 0xE2, 0x82, 0xAC};
    std::istringstream In(ToString(B));
    TValueReader R(In);
    EXPECT_EQ(R.ReadString(), "\xE2\x82\xAC");
}

TEST(ValueStream, UnexpectedTagsAndShortDataFail) {
    struct Case {
        const char* What;
        Bytes Data;
        int Kind; // 0 integer, 1 number, 2 string
    };
    // An integer is refused by its tag, not its value: the 64-bit 1 would fit. In the UTF-16 case
    // the count 0xFFFFFFFF means 0x1FFFFFFFE bytes, more than 32 bits can hold.
    const Case Cases[] = {
        {"integer from an extended", {5, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}, 0},
        {"integer from a 64-bit integer", {19, 1, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"integer from a string", {6, 1, 'a'}, 0},
        {"number from a string", {6, 1, 'a'}, 1},
        {"number from an unknown tag", {7, 0, 0, 0, 0}, 1},
        {"string from an integer", {2, 12}, 2},
        {"string from tag 0", {0}, 2},
        {"nothing at all", {}, 1},
        {"short integer", {4, 1, 2}, 0},
        {"short extended", {5, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF}, 1},
        {"short string", {6, 5, 'a', 'b'}, 2},
        {"long string length beyond the data", {12, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'}, 2},
        {"UTF-8 length beyond the data", {20, 0x00, 0x00, 0x00, 0x40, 'a'}, 2},
        {"UTF-16 count beyond the data", {18, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}, 2},
        {"odd UTF-16 byte", {21, 1, 0, 0, 0, 'a'}, 2},
        {"short length field", {12, 1, 0}, 2},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        std::istringstream In(ToString(C.Data));
        TValueReader R(In);
        switch (C.Kind) {
        case 0:
            EXPECT_THROW(R.ReadInteger(), TStreamError);
            break;
        case 1:
            EXPECT_THROW(R.ReadFloat(), TStreamError);
            break;
        default:
            EXPECT_THROW(R.ReadString(), TStreamError);
            break;
        }
    }
    // The string takes the bytes 0 to 2, so the bad tag lies at offset 3. The offset in the
    // message counts from the start of the stream, not from the failing call.
    std::istringstream In(ToString({6, 1, 'a', 9}));
    TValueReader R(In);
    EXPECT_EQ(R.ReadString(), "a");
    try {
        R.ReadInteger();
        FAIL() << "tag 9 accepted";
    } catch (const TStreamError& E) {
        EXPECT_STREQ(E.what(), "Invalid value type 9 at offset 3 where an integer is expected");
    }
}

TEST(ValueStream, WriterReportsARefusingStream) {
    std::ostringstream Out;
    // A standard stream in this state drops output silently unless its exceptions are switched on,
    // so the writer itself has to look at the state and throw.
    Out.setstate(std::ios::badbit);
    TValueWriter W(Out);
    EXPECT_THROW(W.WriteString("RPLX2-00"), TStreamError);
}
