// The mains sine gives sinl's very bits: on the arguments runs make (every mains frequency,
// accuracy and quartering depth, times up to the longest delay plus run), at the edges of its
// short way, next to the multiples of pi/2 where its reduction needs more digits of 2/pi, and
// through the source block's EMF.
// RPLX2_SINE_ARGUMENTS=N checks N run arguments and scales the other sets with it (default
// 600000 for the sanitizer build; the full proof runs 10 million or more):
//   RPLX2_SINE_ARGUMENTS=20000000 build/bin/test_core --gtest_filter='MainsSine*'
#include "Globals.h"
#include "uCoreBSource.h"
#include "uMainsSine.h"
#include "uRunContext.h"
#include "uRunSettings.h"
#include "uXMLRectList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using MainsSineDetail::TReduced;

bool SameBits(long double A, long double B) {
    // The 80 bits of the value; the rest of the object is padding.
    return std::memcmp(&A, &B, 10) == 0;
}

std::string Hex(long double X) {
    char Text[64];
    std::snprintf(Text, sizeof Text, "%La", X);
    return Text;
}

uint64_t RunArgumentCount() {
    const char* Text = std::getenv("RPLX2_SINE_ARGUMENTS");
    const long long N = Text ? std::atoll(Text) : 0;
    return N > 0 ? static_cast<uint64_t>(N) : 600000;
}

// Every argument against sinl, and how the short way took it.
struct TAgreement {
    uint64_t Count = 0, Differ = 0, Short = 0, Upper = 0, TableWay = 0;
    int MostDigits = 0;
    std::vector<std::string> Examples;

    void Check(long double X) {
        ++Count;
        const long double Got = MainsSine(X), Want = sinl(X);
        if (!SameBits(Got, Want)) {
            if (++Differ <= 5)
                Examples.push_back("sin(" + Hex(X) + ") gave " + Hex(Got) + ", sinl " + Hex(Want));
        }
        TReduced R;
        if (!MainsSineDetail::Reduce(X, R)) return;
        ++Short;
        MostDigits = std::max(MostDigits, R.Digits);
        if (R.Head < 0) ++Upper;
        if (std::fabs(R.Head) >= 0.1484375L) ++TableWay;
    }
    ::testing::AssertionResult AllSame() const {
        if (Differ == 0) return ::testing::AssertionSuccess() << Count << " arguments";
        auto F = ::testing::AssertionFailure() << Differ << " of " << Count << " differ:";
        for (const std::string& E : Examples)
            F << "\n  " << E;
        return F;
    }
};

// The driver's times from Start: each step is taken at its start and committed at its end, and
// a refused step becomes four quarter steps, down to the driver's floor of 1e-8 s. Refusals
// come from Rng, often enough that every depth is met.
template <class TVisit>
void Advance(double& Time, double Step, std::mt19937_64& Rng, uint64_t& Budget, TVisit& Visit) {
    if (Budget == 0) return;
    Visit(Time);
    --Budget;
    const double Quarter = Step * 0.25;
    if (Quarter >= 0.00000001 && Rng() % 10 < 3) {
        for (int K = 0; K < 4; ++K)
            Advance(Time, Quarter, Rng, Budget, Visit);
        return;
    }
    Time = Time + Step;
    Visit(Time);
}

// With the x87 format and this library the short way is taken, so the checks below compare it,
// not sinl with itself.
TEST(MainsSine, TakesTheShortWayWithThisLibrary) {
    EXPECT_TRUE(MainsSineDetail::ShortWayTaken());
    TReduced R;
    EXPECT_TRUE(MainsSineDetail::Reduce(MainsArgument(50, 0.0123), R));
}

TEST(MainsSine, SameBitsAsSinlOnTheArgumentsRunsMake) {
    const double Frequencies[] = {50, 60, 400};
    const int Accuracies[] = {0, 1, 2};
    // Windows of driver time: from switch-on, and from starting points spread over the whole
    // span of a run with the longest delay (1000 s) and length (30 s), up to its end.
    constexpr uint64_t Window = 4000;
    const uint64_t Total = RunArgumentCount();
    std::mt19937_64 Rng(20270101);
    std::uniform_real_distribution<double> Uniform(0, 1);
    TAgreement A;
    uint64_t Windows = 0;
    while (A.Count < Total) {
        for (const double F : Frequencies)
            for (const int Accuracy : Accuracies) {
                TRunOptions Options;
                Options.MainsFrequency = F;
                Options.Accuracy = Accuracy;
                Options.ReportDelay = 1000;
                Options.RunLengthMs = 30000;
                const TRunSettings Run = RunSettingsFor(Options);
                double Time;
                switch (Windows % 4) {
                case 0:
                    Time = Windows < 4 ? 0 : Run.EndTime * Uniform(Rng);
                    break;
                case 1:
                    Time = std::pow(10.0, -6 + 9 * Uniform(Rng)); // 1 us to the end, by decade
                    break;
                case 2:
                    Time = Run.EndTime - 0.05 * Uniform(Rng);
                    break;
                default:
                    Time = Run.EndTime * Uniform(Rng);
                    break;
                }
                uint64_t Budget = Window;
                auto Visit = [&](double T) { A.Check(MainsArgument(F, T)); };
                while (Budget > 0)
                    Advance(Time, Run.Step, Rng, Budget, Visit);
            }
        ++Windows;
    }
    EXPECT_TRUE(A.AllSame());
    // The set reaches every way of the sine: both sides of a multiple, the table and the small
    // polynomials.
    EXPECT_GT(A.Short, A.Count * 9 / 10);
    EXPECT_GT(A.Upper, A.Short / 3);
    EXPECT_GT(A.TableWay, A.Short / 2);
    EXPECT_LT(A.TableWay, A.Short);
}

// Next to a multiple of pi/2 the leading fraction bits of the reduction vanish, so it would
// need more digits of 2/pi: those arguments are left to sinl, the others nearby are not.
TEST(MainsSine, SameBitsNextToMultiplesOfHalfPi) {
    const long double HalfPi = 1.570796326794896619231321691639751442L;
    // Multiples up to 2^22, the end of the short way.
    const uint64_t Last = static_cast<uint64_t>(0x1p22L / HalfPi);
    const uint64_t Samples = std::min<uint64_t>(Last, RunArgumentCount() / 2);
    TAgreement A;
    std::mt19937_64 Rng(7);
    for (uint64_t I = 0; I < Samples; ++I) {
        // The first multiples all, then spread evenly with a random offset.
        const uint64_t K = I < 4096 ? I + 1 : 1 + (I * Last) / Samples + Rng() % 7;
        const long double Near = static_cast<long double>(K) * HalfPi;
        long double Below = Near, Above = Near;
        A.Check(Near);
        for (int Ulps = 1; Ulps <= 2; ++Ulps) {
            Below = std::nextafter(Below, 0.0L);
            Above = std::nextafter(Above, 1e30L);
            A.Check(Below);
            A.Check(Above);
        }
    }
    // Farther away, by powers of two units, the vanishing digits thin out again.
    for (const uint64_t K : std::vector<uint64_t>{1, 2, 3, 4, 1000, 65536, 1234567, Last}) {
        const long double Near = static_cast<long double>(K) * HalfPi;
        const long double Ulp = std::nextafter(Near, 1e30L) - Near;
        for (int P = 0; P < 40; ++P) {
            A.Check(Near + Ulp * std::ldexp(1.0L, P));
            A.Check(Near - Ulp * std::ldexp(1.0L, P));
        }
    }
    EXPECT_TRUE(A.AllSame());
    EXPECT_LT(A.Short, A.Count / 2);
    EXPECT_GT(A.Short, 0u);
    EXPECT_EQ(A.MostDigits, 5);
}

TEST(MainsSine, SameBitsAtTheEdgesOfTheShortWay) {
    std::vector<long double> Edges = {0.0L,
                                      -0.0L,
                                      std::numeric_limits<long double>::denorm_min(),
                                      std::numeric_limits<long double>::min(),
                                      std::numeric_limits<long double>::max(),
                                      std::numeric_limits<long double>::infinity(),
                                      -std::numeric_limits<long double>::infinity(),
                                      std::numeric_limits<long double>::quiet_NaN(),
                                      -1.0L,
                                      -2.5e6L,
                                      0x1p22L,
                                      0x1p30L,
                                      1e9L,
                                      1e300L};
    // The first and last times of runs: tiny times after switch-on, the end of the longest.
    for (const double F : {50.0, 60.0, 400.0})
        for (const double T : {1e-8, 2.5e-9, 1e-6, 0.00025, 1029.99999999, 1030.0, 1030.00001})
            Edges.push_back(MainsArgument(F, T));
    // Around pi/4, where the library's test on the leading 32 bits sends an argument to the
    // reduction, around every power of two up to the end of the short way and beyond it.
    const auto Around = [&Edges](long double X, int Count) {
        long double Down = X, Up = X;
        Edges.push_back(X);
        for (int I = 0; I < Count; ++I) {
            Down = std::nextafter(Down, 0.0L);
            Up = std::nextafter(Up, 1e30L);
            Edges.push_back(Down);
            Edges.push_back(Up);
        }
    };
    Around(0.785398163397448309615660845819875721L, 2000);
    Around(std::ldexp(static_cast<long double>(0xC90FDAA2ull << 32), -64), 2000);
    Around(std::ldexp(static_cast<long double>(0xC90FDAA3ull << 32), -64), 2000);
    for (int E = -1; E <= 23; ++E)
        Around(std::ldexp(1.0L, E), 300);
    // The table's boundaries: reduced heads at 0.1484375 + I/128 and halfway between.
    const long double HalfPi = 1.570796326794896619231321691639751442L;
    for (int I = 0; I <= 83; ++I)
        for (const long double K : {1.0L, 5.0L, 1000.0L})
            Around(K * HalfPi + 0.14453125L + I / 128.0L, 20);
    TAgreement A;
    for (const long double X : Edges)
        A.Check(X);
    EXPECT_TRUE(A.AllSame());
    // Outside the short way the reduction declines and sinl answers.
    TReduced R;
    for (const long double X : {0.5L, 0.785398L, -1.0L, 0x1p22L, 1e9L})
        EXPECT_FALSE(MainsSineDetail::Reduce(X, R)) << Hex(X);
    for (const long double X : {0.786L, 1.0L, 0x1p22L - 1})
        EXPECT_TRUE(MainsSineDetail::Reduce(X, R)) << Hex(X);
}

TEST(MainsSine, RandomArgumentsOverTheWholeShortWay) {
    std::mt19937_64 Rng(99);
    TAgreement A;
    const uint64_t Count = RunArgumentCount() / 3;
    for (uint64_t I = 0; I < Count; ++I) {
        // Every binary exponent of the way alike, every mantissa.
        const int E = static_cast<int>(Rng() % 23) - 1;
        const uint64_t Mantissa = Rng() | (uint64_t{1} << 63);
        A.Check(std::ldexp(static_cast<long double>(Mantissa), E - 63));
    }
    EXPECT_TRUE(A.AllSame());
}

// The kernel's table index, taken early from the double head, is the one the long double head
// gives; where the early one is unknown (-1) the exact way gives the same sine.
TEST(MainsSine, EarlyTableIndexIsTheKernelsIndex) {
    std::mt19937_64 Rng(5);
    int Checked = 0;
    for (int I = 0; I < 200000; ++I) {
        const double T = 1030.0 * static_cast<double>(Rng() >> 11) * 0x1p-53;
        TReduced R;
        ASSERT_TRUE(MainsSineDetail::Reduce(MainsArgument(50, T), R) || T < 0.0025);
        const long double A = std::fabs(R.Head);
        if (A < 0.1484375L) continue;
        ++Checked;
        if (R.TableIndex >= 0) {
            ASSERT_EQ(R.TableIndex, static_cast<int>(std::trunc(128 * (A - 0.14453125L))))
                << Hex(R.Head);
        }
        TReduced Exact = R;
        Exact.TableIndex = -1;
        ASSERT_TRUE(
            SameBits(MainsSineDetail::SineOfReduced(Exact), MainsSineDetail::SineOfReduced(R)))
            << Hex(R.Head);
    }
    EXPECT_GT(Checked, 100000);
}

// The table holds the library's own values at its points: a point's sine and cosine are the
// leading parts (the kernel adds the trailing part only to round), and the trailing part is
// below half a unit of the leading one.
TEST(MainsSine, TableHoldsTheLibrarysValuesAtItsPoints) {
    for (int I = 0; I < MainsSineDetail::TableSize; ++I) {
        const auto E = MainsSineDetail::TableEntry(I);
        const long double H = 0.1484375L + I / 128.0L;
        EXPECT_TRUE(SameBits(E.SinHi, sinl(H))) << I << " " << Hex(E.SinHi);
        EXPECT_TRUE(SameBits(E.CosHi, cosl(H))) << I << " " << Hex(E.CosHi);
        for (const auto& [Hi, Lo] : {std::pair{E.SinHi, E.SinLo}, std::pair{E.CosHi, E.CosLo}}) {
            const long double Ulp = std::nextafter(Hi, 2.0L) - Hi;
            EXPECT_LT(std::fabs(Lo), Ulp / 2) << I;
            EXPECT_NE(Lo, 0.0L) << I;
        }
    }
}

// The source block's EMF is the mains sine of 2 pi f t in extended precision, as sinl gives it,
// scaled by the peak and the soft-start factor.
TEST(MainsSine, SourceEMFIsTheExtendedSineOfTheRunTime) {
    ResetProcessWideValues();
    AddRectifier("Lin", "SS", 1, 1, 0, 1000, 30, 6);
    TRunContext Ctx;
    TBlockSourceHWS Source("Lin", 230, 10);
    Source.Context = &Ctx;
    Source.ResetSimulation(2);
    const long double PiL = 3.141592653589793238462643383279502884L;
    std::mt19937_64 Rng(3);
    int Checked = 0;
    for (const double F : {50.0, 60.0, 400.0})
        for (const double Factor : {1.0, 0.37}) {
            Ctx.MainsFrequency = F;
            Ctx.SoftStartFactor = Factor;
            for (int I = 0; I < 3000; ++I) {
                const double T = I < 1000 ? I * 2.5e-5 / 4 : 1030.0 * (Rng() >> 11) * 0x1p-53;
                const long double S =
                    sinl(2.0L * PiL * static_cast<long double>(F) * static_cast<long double>(T));
                const double Want =
                    static_cast<double>(S * (230.0L * 1.414L) * static_cast<long double>(Factor));
                ASSERT_EQ(Source.TransformerEMFAt(T), Want) << "f=" << F << " t=" << T;
                ++Checked;
            }
        }
    EXPECT_EQ(Checked, 18000);
    XMLRectList.Clear();
}

// The shared record of a sweep's sines: what is kept is found with exactly its bits, whatever
// the reader's place; what is not kept, or not kept in rising order, is not found.
TEST(MainsSineRecord, FindsExactlyWhatWasKeptFromAnyPlace) {
    TMainsSineRecord Record(6);
    // Offered in this order; the falling, repeated and NaN ones and the last (no room left)
    // are left out.
    const long double Offered[] = {1.0L, 2.0L, 1.5L, 2.0L, 3.0L, NAN, 3.0L + 0x1p-60L,
                                   7.0L, 9.0L, 11.0L};
    for (const long double X : Offered)
        Record.Keep(X, X * X + 0.25L);
    ASSERT_EQ(Record.Count(), 6u);
    struct TCase {
        long double X;
        size_t Hint;
        bool Found;
        size_t HintAfter;
    };
    const TCase Cases[] = {
        {1.0L, 0, true, 1},             // the next entry
        {2.0L, 1, true, 2},             // from where the last look-up left off
        {3.0L + 0x1p-60L, 2, true, 4},  // one entry further on
        {9.0L, 0, true, 6},             // many further on: a search
        {1.0L, 5, true, 1},             // behind the hint: a search back
        {1.5L, 1, false, 1},            // offered out of order, never kept
        {11.0L, 6, false, 6},           // no room was left for it
        {3.0L + 0x1p-61L, 0, false, 3}, // between two entries, one bit off either
        {0.5L, 4, false, 0},            // below every entry
        {100.0L, 2, false, 6},          // above every entry
        {NAN, 3, false, 0},             // never kept
        {7.0L, 100, true, 5},           // a hint past the end
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(static_cast<double>(C.X));
        size_t Hint = C.Hint;
        long double S = -1;
        EXPECT_EQ(Record.Find(C.X, Hint, S), C.Found);
        EXPECT_EQ(Hint, C.HintAfter);
        if (C.Found)
            EXPECT_EQ(S, C.X * C.X + 0.25L);
        else
            EXPECT_EQ(S, -1) << "S changed on a miss";
    }
    TMainsSineRecord Empty(4);
    size_t Hint = 0;
    long double S = -1;
    EXPECT_FALSE(Empty.Find(1.0L, Hint, S));
    EXPECT_EQ(Hint, 0u);
}

// A run on another thread reads while the first run keeps: it sees entries only once they are
// whole, and a reader ahead of the keeper misses and later finds.
TEST(MainsSineRecord, AReaderOnAnotherThreadFindsWholeEntriesOnly) {
    constexpr size_t N = 200000;
    TMainsSineRecord Record(N);
    const auto Argument = [](size_t I) { return 0.001L * static_cast<long double>(I + 1); };
    std::atomic<bool> Done{false};
    std::thread Keeper([&] {
        for (size_t I = 0; I < N; ++I)
            Record.Keep(Argument(I), MainsSine(Argument(I)));
        Done = true;
    });
    // Passes while the keeper works, and one after it is done, which finds every entry.
    size_t Found = 0, Wrong = 0;
    for (bool Last = false; !Last;) {
        Last = Done.load();
        Found = 0;
        size_t Hint = 0;
        for (size_t I = 0; I < N; I += 7) {
            long double S;
            if (!Record.Find(Argument(I), Hint, S)) continue;
            ++Found;
            const long double Want = MainsSine(Argument(I));
            if (std::memcmp(&S, &Want, 10) != 0) ++Wrong;
        }
    }
    Keeper.join();
    EXPECT_EQ(Wrong, 0u);
    EXPECT_EQ(Found, (N + 6) / 7);
    ASSERT_EQ(Record.Count(), N);
    size_t Hint = 0;
    for (size_t I = 0; I < N; ++I) {
        long double S;
        ASSERT_TRUE(Record.Find(Argument(I), Hint, S)) << I;
        ASSERT_EQ(Hint, I + 1);
    }
}

// The source block keeps its sines in a shared record when its run keeps them, and otherwise
// takes a kept sine of the very argument instead of computing it.
TEST(MainsSine, SourceKeepsAndTakesSharedSines) {
    ResetProcessWideValues();
    AddRectifier("Lin", "SS", 1, 1, 0, 1000, 30, 6);
    const double Step = 2.5e-5;
    TMainsSineRecord Record(1000);
    TRunContext Keeper;
    Keeper.MainsFrequency = 60;
    Keeper.SharedSines = &Record;
    Keeper.KeepsSines = true;
    TBlockSourceHWS First("Lin", 230, 10);
    First.Context = &Keeper;
    First.ResetSimulation(2);
    for (int I = 0; I < 400; ++I)
        First.TransformerEMFAt(I * Step);
    ASSERT_EQ(Record.Count(), 400u);
    size_t Hint = 0;
    for (int I = 0; I < 400; ++I) {
        long double S;
        ASSERT_TRUE(Record.Find(MainsArgument(60, I * Step), Hint, S));
        const long double Want = sinl(MainsArgument(60, I * Step));
        ASSERT_EQ(std::memcmp(&S, &Want, 10), 0) << I;
    }

    // A reader's EMF is the kept sine's where there is one: a record with other values shows
    // which way it went.
    TMainsSineRecord Marked(1000);
    for (int I = 0; I < 400; I += 2)
        Marked.Keep(MainsArgument(60, I * Step), 0.5L);
    TRunContext Reader;
    Reader.MainsFrequency = 60;
    Reader.SharedSines = &Marked;
    TBlockSourceHWS Second("Lin", 230, 10);
    Second.Context = &Reader;
    Second.ResetSimulation(2);
    for (int I = 0; I < 400; ++I) {
        const long double S = I % 2 == 0 ? 0.5L : sinl(MainsArgument(60, I * Step));
        ASSERT_EQ(Second.TransformerEMFAt(I * Step),
                  static_cast<double>(S * (230.0L * 1.414L) * 1.0L))
            << I;
    }
    EXPECT_EQ(Marked.Count(), 200u) << "a reader keeps nothing";
    XMLRectList.Clear();
}

} // namespace
