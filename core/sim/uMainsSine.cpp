// The mains sine. sinl reduces every argument by pi/2 through a general multi-digit product with
// 2/pi and then evaluates a kernel on the reduced head and tail; the reduction is most of its
// cost. Below 2^22 that product always starts at the first digit of 2/pi and its integer part
// lies in the top column, so the same digits, the same chunks and the same roundings come out
// of a handful of integer multiplications; an argument next to a multiple of pi/2, which needs
// more digits, is left to sinl. The kernel is then evaluated operation for operation as the
// library's, in the same x87 precision: where it ignores the tail (small reduced heads) the
// library's own sinl and cosl serve, and elsewhere its table of sines and cosines (computed
// here) and its polynomials on the offset from the table point are used in the same order.
#include "uMainsSine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr int64_t DigitMask = 0xFFFFFF;

// 2/pi after the binary point, 24 bits a digit.
constexpr int64_t TwoOverPi[] = {0xA2F983, 0x6E4E44, 0x1529FC, 0x2757D1, 0xF534DD, 0xC0DB62,
                                 0x95993C, 0x439041, 0xFE5163, 0xABDEBB, 0xC561B7, 0x246E3A,
                                 0x424DD2, 0xE00649, 0x2EEA09, 0xD1921C, 0xFE1DEB, 0x1CB129,
                                 0xA73EE8, 0x8235F5, 0x2EBB44, 0x84E99C, 0x7026B4, 0x5F7E41};
constexpr int MaxDigits = static_cast<int>(std::size(TwoOverPi));

// pi/2 in 24-bit digits, the first holding the integer bit: digit K weighs 2^(-23 - 24 K).
constexpr int64_t HalfPi[] = {0xC90FDA, 0xA22168, 0xC234C4, 0xC6628B, 0x80DC1C};

// The product first takes digits 0 to FirstTop of 2/pi; a fraction whose leading digits vanish
// takes as many more as vanished.
constexpr int FirstTop = 4;

// The largest binary exponent on the short way: X below 2^22.
constexpr int MaxExponent = 21;

double PowerOfTwo(int E) noexcept {
    return std::bit_cast<double>(static_cast<uint64_t>(1023 + E) << 52);
}

struct TBits {
    uint64_t Mantissa;
    uint16_t SignExponent;
};

TBits BitsOf(long double X) noexcept {
    TBits B;
    std::memcpy(&B.Mantissa, &X, sizeof B.Mantissa);
    std::memcpy(&B.SignExponent, reinterpret_cast<const unsigned char*>(&X) + 8,
                sizeof B.SignExponent);
    return B;
}

// Positive, normal, above the library's pi/4 test (which looks at the leading 32 bits only)
// and below 2^22.
bool OnShortWay(const TBits& B) noexcept {
    if (B.SignExponent > 0x3FFF + MaxExponent || B.SignExponent < 0x3FFE) return false;
    if (!(B.Mantissa >> 63)) return false;
    return B.SignExponent > 0x3FFE || (B.Mantissa >> 32) > 0xC90FDAA2u;
}

// The fraction of X x 2/pi in 24-bit digits, Digit[Top] the leading one weighing 2^Scale, as
// the library's reduction leaves it; Upper when it was taken from the next multiple.
template <size_t N> struct TFraction {
    std::array<int64_t, N> Digit;
    int Top;
    int Scale;
    int Quadrant;
    bool Upper;
};

struct TProduct {
    // The mantissa in three 24-bit digits, the first weighing 2^(Exponent - 23).
    int64_t X0, X1, X2;
    // The top column's fractional bits: column 0 weighs 2^-FracBits.
    int FracBits;
    explicit TProduct(const TBits& B)
        : X0(static_cast<int64_t>(B.Mantissa >> 40)),
          X1(static_cast<int64_t>((B.Mantissa >> 16) & DigitMask)),
          X2(static_cast<int64_t>((B.Mantissa & 0xFFFF) << 8)),
          FracBits(47 - (B.SignExponent - 0x3FFF)) {}
    // Column I: every digit pair whose places add up to I (exact, below 2^50).
    int64_t Column(int I) const noexcept {
        int64_t S = X0 * TwoOverPi[I];
        if (I >= 1) S += X1 * TwoOverPi[I - 1];
        if (I >= 2) S += X2 * TwoOverPi[I - 2];
        return S;
    }
};

// The leading fraction bits, the top column's, become one or two digits.
template <size_t N> void PlaceLeading(int64_t Frac, int Top, int FracBits, TFraction<N>& F) {
    F.Scale = -FracBits;
    if (Frac > DigitMask) {
        F.Digit[static_cast<size_t>(Top)] = Frac & DigitMask;
        F.Digit[static_cast<size_t>(Top + 1)] = Frac >> 24;
        F.Top = Top + 1;
        F.Scale += 24;
    } else {
        F.Digit[static_cast<size_t>(Top)] = Frac;
        F.Top = Top;
    }
}

// The kernel's table index trunc(128 (|head| - 0.14453125)) of the long double head, found
// from the double head while the long doubles are still being formed. The two heads differ by
// the tail and a rounding, below 2^-48; 128 times that is far inside the margin that a
// fraction part of the double's offset must keep from an integer. -1 where it does not.
int EarlyTableIndex(double Head) noexcept {
    const double Offset = 128 * (std::fabs(Head) - 0.14453125); // exact where it matters
    if (!(Offset > 0) || !(Offset < MainsSineDetail::TableSize)) return -1;
    const int Index = static_cast<int>(Offset);
    const double Part = Offset - Index;
    constexpr double Margin = 0x1p-32;
    return Part >= Margin && Part <= 1 - Margin ? Index : -1;
}

// fraction x pi/2 as the library forms it: term M is every digit product of place M, exact
// (below 2^51) and of one scale; head and tail are summed in double, smallest term first, and
// then made two long doubles. A fixed Top (not -1) unrolls the loops.
template <int FixedTop, size_t N>
[[gnu::always_inline]] inline void Finish(const TFraction<N>& F, int Columns,
                                          MainsSineDetail::TReduced& R) noexcept {
    const int Top = FixedTop >= 0 ? FixedTop : F.Top;
    std::array<double, N> Term{};
    double Scale = PowerOfTwo(F.Scale - 23);
#pragma GCC unroll 8
    for (int M = 0; M <= Top; ++M) {
        int64_t S = 0;
        for (int K = 0; K <= M && K < static_cast<int>(std::size(HalfPi)); ++K)
            S += HalfPi[K] * F.Digit[static_cast<size_t>(Top - M + K)];
        Term[static_cast<size_t>(M)] = static_cast<double>(S) * Scale;
        Scale *= 0x1p-24;
    }
    double Head = 0.0;
#pragma GCC unroll 8
    for (int M = Top; M >= 0; --M)
        Head += Term[static_cast<size_t>(M)];
    double Tail = Term[0] - Head;
#pragma GCC unroll 8
    for (int M = 1; M <= Top; ++M)
        Tail += Term[static_cast<size_t>(M)];
    if (F.Upper) {
        Head = -Head;
        Tail = -Tail;
    }
    R.TableIndex = EarlyTableIndex(Head);
    const long double H = static_cast<long double>(Head) + static_cast<long double>(Tail);
    R.Head = H;
    R.Tail = static_cast<long double>(Tail) - (H - static_cast<long double>(Head));
    R.Quadrant = F.Quadrant & 3;
    R.Digits = Columns;
}

// The first product, columns 0 to FirstTop, as one 128-bit sum below the top column. False when
// the top column leaves no fraction bit: then more digits of 2/pi are needed.
[[gnu::always_inline]] inline bool FirstReduce(const TProduct& P,
                                               MainsSineDetail::TReduced& R) noexcept {
    using U128 = unsigned __int128;
    static_assert(FirstTop == 4);
    const auto Col = [&P](int I) { return static_cast<U128>(static_cast<uint64_t>(P.Column(I))); };
    const U128 Low = (Col(1) << 72) + (Col(2) << 48) + (Col(3) << 24) + Col(4);
    const U128 LowMask = (static_cast<U128>(1) << 96) - 1;
    U128 V = Low & LowMask;
    const int64_t Z = P.Column(0) + static_cast<int64_t>(Low >> 96);
    const int64_t One = int64_t{1} << P.FracBits;
    int64_t Frac = Z & (One - 1);
    TFraction<FirstTop + 2> F;
    F.Quadrant = static_cast<int>((Z >> P.FracBits) & 7);
    // A fraction of one half or more is taken from the next multiple: 1 - fraction. Digit by
    // digit, the library's borrow gives the 96-bit complement.
    F.Upper = Frac >= One / 2;
    if (F.Upper) {
        ++F.Quadrant;
        Frac = One - Frac - (V != 0 ? 1 : 0);
        V = (-V) & LowMask;
    }
    if (Frac == 0) return false;
    for (int I = 0; I < FirstTop; ++I)
        F.Digit[static_cast<size_t>(I)] = static_cast<int64_t>(V >> (24 * I)) & DigitMask;
    PlaceLeading(Frac, FirstTop, P.FracBits, F);
    if (F.Top == FirstTop)
        Finish<FirstTop>(F, FirstTop + 1, R);
    else
        Finish<FirstTop + 1>(F, FirstTop + 1, R);
    return true;
}

[[gnu::always_inline]] inline bool ReduceBits(const TBits& B,
                                              MainsSineDetail::TReduced& R) noexcept {
    // An argument next to a multiple of pi/2, whose fraction needs more digits of 2/pi than
    // the first product holds, is left to sinl.
    return FirstReduce(TProduct(B), R);
}

// ---- The kernel's table, computed once at compile time ----

// Unsigned fixed point, 32-bit limbs, least significant first; the top limb is the integer
// part. Plain arrays and whole-limb steps keep the compile-time evaluation short.
constexpr int FracLimbs = 9;
constexpr int Limbs = FracLimbs + 1;
constexpr int FracBitsOfFixed = 32 * FracLimbs;
struct TFixed {
    uint32_t L[Limbs] = {};
};

constexpr void MulSmall(TFixed& A, uint32_t M) {
    uint64_t Carry = 0;
    for (uint32_t& Limb : A.L) {
        const uint64_t V = uint64_t{Limb} * M + Carry;
        Limb = static_cast<uint32_t>(V);
        Carry = V >> 32;
    }
}
constexpr void DivSmall(TFixed& A, uint32_t D) {
    uint64_t Rest = 0;
    for (int I = Limbs - 1; I >= 0; --I) {
        const uint64_t V = (Rest << 32) | A.L[I];
        A.L[I] = static_cast<uint32_t>(V / D);
        Rest = V % D;
    }
}
constexpr void Add(TFixed& A, const TFixed& B) {
    uint64_t Carry = 0;
    for (int I = 0; I < Limbs; ++I) {
        const uint64_t V = uint64_t{A.L[I]} + B.L[I] + Carry;
        A.L[I] = static_cast<uint32_t>(V);
        Carry = V >> 32;
    }
}
// A - B for A >= B.
constexpr void Sub(TFixed& A, const TFixed& B) {
    uint64_t Borrow = 0;
    for (int I = 0; I < Limbs; ++I) {
        const uint64_t V = uint64_t{A.L[I]} - B.L[I] - Borrow;
        A.L[I] = static_cast<uint32_t>(V);
        Borrow = V >> 63;
    }
}
constexpr bool IsZero(const TFixed& A) {
    for (const uint32_t Limb : A.L)
        if (Limb) return false;
    return true;
}
// Bits [Low, Low + 64) of A, Low possibly negative (zeros below bit 0).
constexpr uint64_t Bits64(const TFixed& A, int Low) {
    uint64_t V = 0;
    for (int I = Limbs - 1; I >= 0; --I) {
        const int At = 32 * I - Low; // where limb I's bit 0 lands
        if (At >= 64 || At <= -32) continue;
        const uint64_t Limb = A.L[I];
        V |= At >= 0 ? Limb << At : Limb >> -At;
    }
    return V;
}
constexpr int TopBit(const TFixed& A) {
    for (int I = Limbs - 1; I >= 0; --I)
        if (A.L[I]) return 32 * I + 31 - std::countl_zero(A.L[I]);
    return -1;
}
// A with the bits from Low on cleared.
constexpr TFixed Below(TFixed A, int Low) {
    for (int I = 0; I < Limbs; ++I) {
        const int First = 32 * I;
        if (First >= Low)
            A.L[I] = 0;
        else if (First + 32 > Low)
            A.L[I] &= (uint32_t{1} << (Low - First)) - 1;
    }
    return A;
}

// The Taylor series at H = Numerator/128; the terms shrink at once and are summed by sign.
// Truncation leaves an error near 2^-280, far below the 128 bits a table entry keeps.
constexpr TFixed Series(uint32_t Numerator, bool Sine) {
    TFixed Term;
    if (Sine)
        Term.L[FracLimbs - 1] = Numerator << 25; // Numerator x 2^-7
    else
        Term.L[FracLimbs] = 1;
    TFixed Plus = Term, Minus;
    for (uint32_t N = 1; !IsZero(Term); ++N) {
        MulSmall(Term, Numerator * Numerator);
        DivSmall(Term, 128 * 128);
        DivSmall(Term, Sine ? (2 * N) * (2 * N + 1) : (2 * N - 1) * (2 * N));
        Add(N % 2 ? Minus : Plus, Term);
    }
    Sub(Plus, Minus);
    return Plus;
}

constexpr long double Scaled(uint64_t Mantissa, int Exponent) {
    long double V = static_cast<long double>(Mantissa);
    for (; Exponent <= -32; Exponent += 32)
        V *= 0x1p-32L;
    for (; Exponent < 0; ++Exponent)
        V *= 0.5L;
    return V;
}

// A to 64 bits, rounded to nearest (ties to even); A keeps what the rounding left, Negative
// says that what is left is to be subtracted.
constexpr long double Round64(TFixed& A, bool& Negative) {
    Negative = false;
    const int Top = TopBit(A);
    if (Top < 0) return 0;
    const int Low = Top - 63;
    const uint64_t Mantissa = Bits64(A, Low);
    TFixed Rest = Below(A, Low);
    const bool Half = Low >= 1 && ((Bits64(Rest, Low - 1) & 1) != 0);
    const bool Sticky = !IsZero(Below(Rest, Low - 1));
    long double V = 0;
    if (Half && (Sticky || (Mantissa & 1))) {
        TFixed Unit;
        Unit.L[Low / 32] = uint32_t{1} << (Low % 32);
        Sub(Unit, Rest);
        Rest = Unit;
        Negative = true;
        V = Mantissa == ~uint64_t{0} ? Scaled(uint64_t{1} << 63, Low + 1 - FracBitsOfFixed)
                                     : Scaled(Mantissa + 1, Low - FracBitsOfFixed);
    } else
        V = Scaled(Mantissa, Low - FracBitsOfFixed);
    A = Rest;
    return V;
}

constexpr void Split(TFixed V, long double& Hi, long double& Lo) {
    bool HiUp = false, LoUp = false;
    Hi = Round64(V, HiUp);
    Lo = Round64(V, LoUp);
    if (HiUp) Lo = -Lo;
}

constexpr std::array<MainsSineDetail::TTableEntry, MainsSineDetail::TableSize> MakeTable() {
    std::array<MainsSineDetail::TTableEntry, MainsSineDetail::TableSize> T{};
    for (int I = 0; I < MainsSineDetail::TableSize; ++I) {
        // 0.1484375 + I/128 = (19 + I)/128.
        const uint32_t Numerator = static_cast<uint32_t>(19 + I);
        auto& E = T[static_cast<size_t>(I)];
        Split(Series(Numerator, false), E.CosHi, E.CosLo);
        Split(Series(Numerator, true), E.SinHi, E.SinLo);
    }
    return T;
}

constexpr auto Table = MakeTable();

// An 80-bit constant loads slowly (a microcoded load); as two doubles whose x87 sum gives it
// back exactly (the low part holds the 11 bits the high part lacks), it loads at once.
struct TSplit {
    double Hi, Lo;
};
constexpr TSplit SplitOf(long double V) {
    const double Hi = static_cast<double>(V);
    return {Hi, static_cast<double>(V - Hi)};
}
// The compiler folds a sum of constants it can see back into an 80-bit constant.
template <class T> const T* Opaque(const T* P) noexcept {
    asm("" : "+r"(P));
    return P;
}
inline long double Join(const TSplit& S) noexcept {
    return static_cast<long double>(S.Hi) + static_cast<long double>(S.Lo);
}

struct TSplitEntry {
    TSplit CosHi, CosLo, SinHi, SinLo;
};
constexpr std::array<TSplitEntry, MainsSineDetail::TableSize> MakeSplitTable() {
    std::array<TSplitEntry, MainsSineDetail::TableSize> S{};
    for (size_t I = 0; I < S.size(); ++I)
        S[I] = {SplitOf(Table[I].CosHi), SplitOf(Table[I].CosLo), SplitOf(Table[I].SinHi),
                SplitOf(Table[I].SinLo)};
    return S;
}
alignas(64) constexpr auto SplitTable = MakeSplitTable();

// The polynomials on the offset from the table point: sin l = l (1 + z P(z)) and
// cos l - 1 = z Q(z), z = l^2.
constexpr TSplit SinOffset[] = {
    SplitOf(-0xa.aaaaaaaaaaaaaabp-6L), SplitOf(0x8.888888888888889p-10L),
    SplitOf(-0xd.00d00d00d00d00dp-16L), SplitOf(0xb.8ef1d2ab6320635p-22L),
    SplitOf(-0xd.73227748623ee39p-29L)};
constexpr TSplit CosOffset[] = {
    SplitOf(-0x8p-4L), SplitOf(0xa.aaaaaaaaaaaaaabp-8L), SplitOf(-0xb.60b60b60b60b60bp-13L),
    SplitOf(0xd.00d00d00cf7016ep-19L), SplitOf(-0x9.3f27aee731be586p-25L)};

// Reduced heads below this take the library's sinl and cosl: the kernel ignores the tail there.
constexpr long double TableStart = 0.1484375L;

// The table point's values and the polynomials on the offset of |Head| (not below
// TableStart) from it; Tail is turned with Head's sign.
struct TOffset {
    long double CosHi, CosLo, SinHi, SinLo;
    long double SinL, CosLM1;
};
[[gnu::always_inline]] inline bool OffsetOf(long double Head, long double Tail, int Index,
                                            TOffset& O) noexcept {
    const long double A = std::fabs(Head);
    if (Index < 0) {
        // The table index truncates an exact offset; through double, whose rounding can only
        // reach the next integer, it needs no change of the x87 rounding mode.
        const long double Offset = 128 * (A - (TableStart - 1.0L / 256.0L));
        Index = static_cast<int>(static_cast<double>(Offset));
        if (static_cast<long double>(Index) > Offset) --Index;
    }
    if (Index < 0 || Index >= MainsSineDetail::TableSize) return false;
    const long double H = TableStart + Index / 128.0;
    const long double L = (Head < 0 ? -Tail : Tail) - (H - A);
    const long double Z = L * L;
    const TSplit* P = Opaque(SinOffset);
    const TSplit* Q = Opaque(CosOffset);
    const TSplitEntry& E = Opaque(SplitTable.data())[static_cast<size_t>(Index)];
    O.CosHi = Join(E.CosHi);
    O.CosLo = Join(E.CosLo);
    O.SinHi = Join(E.SinHi);
    O.SinLo = Join(E.SinLo);
    O.SinL =
        L * (1.0L + Z * (Join(P[0]) +
                         Z * (Join(P[1]) + Z * (Join(P[2]) + Z * (Join(P[3]) + Z * Join(P[4]))))));
    O.CosLM1 =
        Z * (Join(Q[0]) + Z * (Join(Q[1]) + Z * (Join(Q[2]) + Z * (Join(Q[3]) + Z * Join(Q[4])))));
    return true;
}

// False where the table has no point for Head.
[[gnu::always_inline]] inline bool SineOf(const MainsSineDetail::TReduced& R,
                                          long double& S) noexcept {
    const bool Cosine = R.Quadrant & 1;
    const bool Negate = R.Quadrant & 2;
    TOffset O;
    if (std::fabs(R.Head) < TableStart)
        S = Cosine ? cosl(R.Head) : sinl(R.Head);
    else if (!OffsetOf(R.Head, R.Tail, R.TableIndex, O))
        return false;
    else if (Cosine)
        S = O.CosHi + (O.CosLo - (O.SinHi * O.SinL - O.CosHi * O.CosLM1));
    else {
        S = O.SinHi + ((O.SinLo + O.SinHi * O.CosLM1) + O.CosHi * O.SinL);
        if (R.Head < 0) S = -S;
    }
    if (Negate) S = -S;
    return true;
}

// The short way copies one library's evaluation: the x87 extended format's sinl with its
// multi-digit reduction and table kernel. Elsewhere, or with a library that evaluates
// otherwise, sinl itself answers; a few arguments of every way are compared once, at the first
// call.
constexpr bool FormatFits =
    LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384 && std::numeric_limits<double>::is_iec559;

[[gnu::always_inline]] inline bool ShortWayOf(long double X, long double& S) noexcept {
    const TBits B = BitsOf(X);
    MainsSineDetail::TReduced R;
    return OnShortWay(B) && ReduceBits(B, R) && SineOf(R, S);
}

[[gnu::noinline]] bool CompareWithLibrary() noexcept {
    if (!FormatFits) return false;
    for (int I = 0; I < 64; ++I) {
        // Spread over the way.
        const long double X = 0.8L + I * 65432.1L + I * I * 0.001L;
        long double S;
        const long double Want = sinl(X);
        if (!ShortWayOf(X, S) || std::memcmp(&S, &Want, 10) != 0) return false;
    }
    return true;
}

bool LibraryAgrees() noexcept {
    static const bool Agrees = CompareWithLibrary();
    return Agrees;
}

} // namespace

long double MainsSine(long double X) noexcept {
    long double S;
    if (LibraryAgrees() && ShortWayOf(X, S)) return S;
    return sinl(X);
}

namespace MainsSineDetail {

bool ShortWayTaken() noexcept {
    return LibraryAgrees();
}

bool Reduce(long double X, TReduced& R) noexcept {
    const TBits B = BitsOf(X);
    return LibraryAgrees() && OnShortWay(B) && ReduceBits(B, R);
}

long double SineOfReduced(const TReduced& R) noexcept {
    long double S;
    return SineOf(R, S) ? S : std::nanl("");
}

TTableEntry TableEntry(int I) noexcept {
    return Table[static_cast<size_t>(I)];
}

} // namespace MainsSineDetail

// Pages of the record are touched only as entries are kept.
TMainsSineRecord::TMainsSineRecord(size_t ACapacity)
    : Entries(std::make_unique_for_overwrite<TEntry[]>(ACapacity)), Capacity(ACapacity) {}

void TMainsSineRecord::Keep(long double X, long double S) noexcept {
    if (Kept >= Capacity || std::isnan(X) || (Kept > 0 && !(Entries[Kept - 1].X < X))) return;
    Entries[Kept] = {X, S};
    Published.store(++Kept, std::memory_order_release);
}

bool TMainsSineRecord::Find(long double X, size_t& Hint, long double& S) const noexcept {
    const size_t N = Published.load(std::memory_order_acquire);
    const TEntry* E = Entries.get();
    size_t P = std::min(Hint, N);
    // A run's next argument is mostly the record's next entry, or a few further on.
    for (int K = 0; K < 4 && P < N && E[P].X < X; ++K)
        ++P;
    const bool AtBound = (P == N || !(E[P].X < X)) && (P == 0 || E[P - 1].X < X);
    if (!AtBound)
        P = static_cast<size_t>(
            std::lower_bound(E, E + N, X, [](const TEntry& A, long double V) { return A.X < V; }) -
            E);
    Hint = P;
    if (P == N || !(E[P].X == X)) return false;
    S = E[P].S;
    Hint = P + 1;
    return true;
}
