// The rectifier searches decide most comparisons with an estimate of the power and take
// std::pow only near a tie: every result must be the double the plain searches give, over
// random inputs across the shipped rectifiers and inputs built to land on or next to a tie.
#include "PlainRectSearch.h"
#include "uRectFile.h"
#include "uXMLRectList.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <dlfcn.h>

namespace {

// Calls of std::pow while counting is on, from this program's own pow below.
bool CountingPowers = false;
long long PowCalls = 0;

} // namespace

extern "C" double pow(double X, double Y) {
    using TPow = double (*)(double, double);
    static const auto Real = reinterpret_cast<TPow>(dlsym(RTLD_NEXT, "pow"));
    if (CountingPowers) ++PowCalls;
    return Real(X, Y);
}

namespace {

bool SameBits(double A, double B) {
    return std::memcmp(&A, &B, sizeof A) == 0;
}

std::string Hex(double X) {
    std::ostringstream Out;
    Out << std::hexfloat << X;
    return Out.str();
}

// The shipped rectifiers and a few laws at the edges of what a .rect file may hold.
std::vector<TXMLRectEntry> Laws() {
    TXMLRectList List;
    std::string Errors;
    LoadFromFolder(List, std::filesystem::path(RPLX2_SOURCE_DIR) / "data" / "rectifiers", Errors);
    std::vector<TXMLRectEntry> Result;
    for (int i = 0; i < List.Count(); ++i)
        Result.push_back(*List.Entry(i));
    TXMLRectEntry Default("default");
    TXMLRectEntry Tiny("tiny vfac");
    Tiny.vfac = 1e-300;
    TXMLRectEntry Huge("huge vfac, steep");
    Huge.vfac = 1e12;
    Huge.vlaw = 60;
    TXMLRectEntry Square("square law, large dres");
    Square.vlaw = 0.5;
    Square.dres = 25;
    TXMLRectEntry Low("low surge rating");
    Low.ipks = 1e-3;
    TXMLRectEntry Flat("flat law");
    Flat.vlaw = 0.001;
    TXMLRectEntry Hundredth("law of power 100, tiny vfac");
    Hundredth.vlaw = 0.01;
    Hundredth.vfac = 1e-200;
    TXMLRectEntry Fiftieth("law of power 50, huge vfac");
    Fiftieth.vlaw = 0.02;
    Fiftieth.vfac = 1e200;
    for (const TXMLRectEntry& E : {Default, Tiny, Huge, Square, Low, Flat, Hundredth, Fiftieth})
        Result.push_back(E);
    return Result;
}

class TInputs {
public:
    explicit TInputs(uint64_t Seed) : Gen(Seed) {}
    double Uniform(double Lo, double Hi) { return std::uniform_real_distribution<>(Lo, Hi)(Gen); }
    int Int(int Lo, int Hi) { return std::uniform_int_distribution<>(Lo, Hi)(Gen); }
    double Decades(double Lo, double Hi) { return std::pow(10.0, Uniform(Lo, Hi)); }
    double Leak() { return Decades(3, 9); }
    double Resistance() { return Decades(-3, 4); }
    // A voltage of either sign up to 1e4, log-uniform or uniform.
    double Voltage() {
        if (Int(0, 3) == 0) return Uniform(-1e4, 1e4);
        return (Int(0, 1) ? 1 : -1) * Decades(-12, 4);
    }
    // X moved by up to three ulps either way, or not at all.
    double Nudge(double X) {
        for (int Steps = Int(-3, 3); Steps != 0; Steps += Steps > 0 ? -1 : 1)
            X = std::nextafter(X, Steps > 0 ? INFINITY : -INFINITY);
        return X;
    }
    // A current the forward search may halve to: from the surge bound, m / 2^n of it.
    double BisectionPoint(double Bound) {
        const int N = Int(1, 14);
        const int M = 2 * Int(0, (1 << (N - 1)) - 1) + 1;
        return Bound * M / std::ldexp(1.0, N);
    }

private:
    std::mt19937_64 Gen;
};

// Counts the differences and keeps the first few for the message.
struct TMismatches {
    long long Count = 0, Cases = 0;
    std::string First;
    void Check(bool Same, const std::string& What) {
        ++Cases;
        if (Same) return;
        if (++Count <= 5) First += What + "\n";
    }
};

TEST(RectSearchBits, ForwardSearchGivesTheCurrentAndDropOfThePlainSearch) {
    TInputs In(20260101);
    TMismatches Bad;
    for (const TXMLRectEntry& E : Laws()) {
        const TRectLaw Law(E);
        TRectLaw Prepared(E);
        Prepared.PrepareSearches();
        const TRectLaw* const Both[] = {&Law, &Prepared};
        const plain::TLaw Plain(E);
        // Where the law's current reaches the bound the search starts from.
        const double Clamp = std::pow(Plain.SurgeBound / E.vfac, 1 / E.vlaw);
        for (int i = 0; i < 40000; ++i) {
            double V = 0;
            switch (i % 6) {
            case 0:
            case 1:
                V = In.Voltage();
                break;
            case 2:
                V = In.Nudge(Plain.RectV(In.BisectionPoint(Plain.SurgeBound), 1e6));
                break;
            case 3:
                V = In.Nudge(Plain.RectV(In.Uniform(0, 1.2) * Plain.SurgeBound, 1e6));
                break;
            case 4:
                V = In.Nudge(Clamp * (1 + In.Uniform(-1e-6, 1e-6)));
                break;
            case 5: {
                // Below the surge bound the search halves [0, vfac V^vlaw]; the V whose root
                // is the fraction F of that bound solves V = RectV(F vfac V^vlaw).
                const double F = In.BisectionPoint(1);
                V = std::pow((1 - std::pow(F, 1 / E.vlaw)) / (E.dres * F * E.vfac),
                             1 / (E.vlaw - 1));
                V = std::isfinite(V) && V > 0 ? In.Nudge(V) : In.Voltage();
                break;
            }
            }
            const double Leak = In.Leak();
            double PlainDrop = 0;
            const double PlainI = Plain.RectIWithDrop(V, Leak, PlainDrop);
            // A law of a single search and one prepared for a run's many.
            for (const TRectLaw* L : Both) {
                double Drop = 0;
                const double I = L->RectIWithDrop(V, Leak, Drop);
                Bad.Check(SameBits(I, PlainI) && SameBits(Drop, PlainDrop),
                          E.name + (L == &Law ? "" : " prepared") + " V " + Hex(V) + " leak " +
                              Hex(Leak) + ": " + Hex(I) + " " + Hex(Drop) + " against " +
                              Hex(PlainI) + " " + Hex(PlainDrop));
            }
        }
    }
    EXPECT_GE(Bad.Cases, 2000000);
    EXPECT_EQ(Bad.Count, 0) << Bad.First;
}

TEST(RectSearchBits, SeriesSearchGivesTheCurrentAndDropOfThePlainSearch) {
    TInputs In(777);
    TMismatches Bad;
    for (const TXMLRectEntry& E : Laws()) {
        const TRectLaw Law(E);
        const plain::TLaw Plain(E);
        for (int i = 0; i < 12000; ++i) {
            const double R = In.Resistance(), Leak = In.Leak();
            double V = 0;
            if (i % 2 == 0) {
                V = In.Voltage();
            } else {
                // The search's root lands on a double: I * R + RectV(I) is V.
                const double I = (i % 6 == 1 ? -1 : 1) * In.Decades(-9, 3);
                V = In.Nudge(I * R + Plain.RectV(I, Leak));
            }
            double Drop = 0, PlainDrop = 0;
            const double I = Law.SeriesCurrent(V, R, Leak, Drop);
            const double PlainI = Plain.SeriesCurrent(V, R, Leak, PlainDrop);
            Bad.Check(SameBits(I, PlainI) && SameBits(Drop, PlainDrop),
                      E.name + " V " + Hex(V) + " R " + Hex(R) + " leak " + Hex(Leak) + ": " +
                          Hex(I) + " " + Hex(Drop) + " against " + Hex(PlainI) + " " +
                          Hex(PlainDrop));
        }
    }
    EXPECT_GE(Bad.Cases, 300000);
    EXPECT_EQ(Bad.Count, 0) << Bad.First;
}

TEST(RectSearchBits, DoublerSearchGivesTheDropAndCurrentOfThePlainSearch) {
    TInputs In(4242);
    TMismatches Bad;
    for (const TXMLRectEntry& E : Laws()) {
        const TRectLaw Law(E);
        const plain::TLaw Plain(E);
        for (int i = 0; i < 30000; ++i) {
            double R = In.Resistance();
            double Drive = 0;
            if (i % 3 == 0) {
                Drive = In.Voltage();
            } else if (i % 3 == 1) {
                // The law's current at the drop left equals the current: a tie at the root.
                const double I = In.Decades(-9, 3);
                Drive = In.Nudge((R + E.dres) * I + std::pow(I / E.vfac, 1 / E.vlaw));
            } else {
                // The root at m / 2^k of the first interval [1e-10, Drive / Rt], where the
                // k-th halving evaluates the law at it.
                const int K = In.Int(1, 20);
                const double F = (2 * In.Int(0, (1 << (K - 1)) - 1) + 1) / std::ldexp(1.0, K);
                const double Vd = In.Decades(-1, 3);
                const double I = E.vfac * std::pow(Vd, E.vlaw);
                const double Rt = Vd / ((I - 1e-10) * (1 / F - 1));
                if (I > 2e-10 && Rt - E.dres > 0 && std::isfinite(Rt)) {
                    R = Rt - E.dres;
                    Drive = In.Nudge(Rt * I + Vd);
                } else {
                    Drive = In.Voltage();
                }
            }
            double I = 0, PlainI = 0;
            const double Vd = Law.SeriesRectI(Drive, R, I);
            const double PlainVd = Plain.SeriesRectI(Drive, R, PlainI);
            Bad.Check(SameBits(Vd, PlainVd) && SameBits(I, PlainI),
                      E.name + " E " + Hex(Drive) + " R " + Hex(R) + ": " + Hex(Vd) + " " + Hex(I) +
                          " against " + Hex(PlainVd) + " " + Hex(PlainI));
        }
    }
    EXPECT_GE(Bad.Cases, 800000);
    EXPECT_EQ(Bad.Count, 0) << Bad.First;
}

// The estimate's bound must hold with room to spare, or a decision could go the wrong way;
// outside its range it gives NaN, so the searches take the power.
TEST(RectPowEstimate, StaysWellWithinItsBound) {
    std::vector<double> Exponents = {0.5, 1, 2, 64, -3};
    for (const TXMLRectEntry& E : Laws()) {
        Exponents.push_back(E.vlaw);
        Exponents.push_back(1 / E.vlaw);
    }
    TInputs In(99);
    for (int i = 0; i < 40; ++i)
        Exponents.push_back(In.Uniform(-64, 64));
    long long Checked = 0;
    for (const double K : Exponents) {
        SCOPED_TRACE("K " + Hex(K));
        double Worst = 0;
        for (int i = 0; i < 100000; ++i) {
            const double X = std::ldexp(In.Uniform(1, 2), In.Int(-1022, 1023));
            const double Estimate = TRectLaw::PowEstimate(X, K);
            const double Exact = std::pow(X, K);
            if (std::isnan(Estimate)) {
                // Only where the result leaves 2^-1000..2^1000 (with a little slack).
                EXPECT_GT(std::fabs(K * std::log2(X)), 999.9) << Hex(X);
                continue;
            }
            ++Checked;
            Worst = std::max(Worst, std::fabs(Estimate - Exact) / Exact);
        }
        EXPECT_LE(Worst, TRectLaw::PowEstimateError(K) / 4);
    }
    EXPECT_GE(Checked, 4000000);
    for (const double X : {0.0, -0.0, -1.0, DBL_MIN / 2, DBL_TRUE_MIN, double(INFINITY),
                           -double(INFINITY), double(NAN)})
        EXPECT_TRUE(std::isnan(TRectLaw::PowEstimate(X, 0.05))) << Hex(X);
    EXPECT_TRUE(std::isnan(TRectLaw::PowEstimate(2, NAN)));
    EXPECT_TRUE(std::isnan(TRectLaw::PowEstimate(0x1p600, 2)));
    EXPECT_FALSE(std::isnan(TRectLaw::PowEstimate(DBL_MIN, 0.5)));
    EXPECT_FALSE(std::isnan(TRectLaw::PowEstimate(DBL_MAX, 0.5)));
}

// How many powers the searches take: the plain ones take one a comparison, the estimate
// leaves only the results' own drops and the rare comparison near a tie.
TEST(RectSearchPowers, AreTakenOnlyForResultsAndNearTies) {
    const TXMLRectEntry Diode("D"); // vlaw 20, dres 0.042: the forward search is bisected
    TRectLaw Law(Diode);
    Law.PrepareSearches(); // as a run does
    const plain::TLaw Plain(Diode);
    const double Clamp = std::pow(Plain.SurgeBound / Diode.vfac, 1 / Diode.vlaw);
    struct TCase {
        const char* Label;
        double VLo, VHi;
        // Powers a search may take beside those near a tie: the bound's own where the law
        // stays below it, the drop at the result.
        int PerSearch;
    } const Cases[] = {
        {"above the surge bound", 1.01 * Clamp, 1e4, 1},
        {"below the surge bound", 0.1, 0.99 * Clamp, 2},
    };
    TInputs In(5);
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Label);
        constexpr int Searches = 5000;
        long long Plainly = 0, Estimated = 0;
        for (int i = 0; i < Searches; ++i) {
            const double V = std::exp(In.Uniform(std::log(C.VLo), std::log(C.VHi)));
            double Drop;
            PowCalls = 0;
            CountingPowers = true;
            Plain.RectIWithDrop(V, 1e6, Drop);
            Plainly += PowCalls;
            PowCalls = 0;
            Law.RectIWithDrop(V, 1e6, Drop);
            Estimated += PowCalls;
            CountingPowers = false;
        }
        // Ties need a comparison within 2^-28 of equality, where the bisection's 1 % leaves
        // one in millions.
        EXPECT_LE(Estimated, Searches * C.PerSearch + Searches / 100);
        EXPECT_GE(Plainly, 5 * Searches); // the plain search halves at least five times
    }

    // The series search halves until no double is left between the ends, some sixty times:
    // once a power is taken near the root, the series from it settles every halving but
    // those a few ulps from the root, and the two ends need their drops.
    TInputs Series(6);
    long long Plainly = 0, Estimated = 0;
    constexpr int SeriesSearches = 2000;
    for (int i = 0; i < SeriesSearches; ++i) {
        const double V = Series.Decades(-1, 2), R = Series.Resistance();
        double Drop;
        PowCalls = 0;
        CountingPowers = true;
        Plain.SeriesCurrent(V, R, 1e6, Drop);
        Plainly += PowCalls;
        PowCalls = 0;
        Law.SeriesCurrent(V, R, 1e6, Drop);
        Estimated += PowCalls;
        CountingPowers = false;
    }
    EXPECT_LE(Estimated * 2, Plainly);
    EXPECT_LE(Estimated, 12 * SeriesSearches);

    // Twenty halvings narrow the doubler's interval to a millionth, far wider than the
    // estimate's error: only the stop at 1e-9 A can be close.
    long long DoublerPowers = 0;
    for (int i = 0; i < 2000; ++i) {
        const double Drive = Series.Decades(-1, 3), R = Series.Resistance();
        double I;
        PowCalls = 0;
        CountingPowers = true;
        Law.SeriesRectI(Drive, R, I);
        DoublerPowers += PowCalls;
        CountingPowers = false;
    }
    EXPECT_LE(DoublerPowers, 2000 / 10);
}

} // namespace
