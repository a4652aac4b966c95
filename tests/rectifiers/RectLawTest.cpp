// The conduction law: RectV, LongRectI, RectI and SeriesRectI.
#include "uXMLRectList.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

class RectLaw : public ::testing::Test {
protected:
    // The leak resistance a run passes to the law.
    double RunLeak = DefaultLeakResistance;
};

// True when X is the midpoint evaluated by the K-th halving of [Lo, Hi]: all of them lie on
// the grid Lo + (Hi - Lo) * m / 2^K with m odd, and no earlier or later one does.
bool IsKthMidpoint(double X, double Lo, double Hi, int K) {
    const double M = (X - Lo) / (Hi - Lo) * std::ldexp(1.0, K);
    const double Rounded = std::round(M);
    return std::fabs(M - Rounded) < 1e-6 && std::fmod(Rounded, 2.0) == 1.0;
}

TXMLRectEntry Valve() {
    TXMLRectEntry E("V1");
    E.type = "VT";
    E.vlaw = 1.5;
    E.vfac = 0.25 / std::pow(17.0, 1.5);
    E.dres = 0;
    E.vpiv = 1700;
    E.ipks = 3;
    E.ipkr = 0.75;
    return E;
}

TEST_F(RectLaw, ZeroGivesExactlyZero) {
    TXMLRectEntry NoSeries("D");
    NoSeries.dres = 0;
    for (const TXMLRectEntry& E : {TXMLRectEntry("D"), NoSeries, Valve()}) {
        SCOPED_TRACE(E.name + " dres " + std::to_string(E.dres));
        EXPECT_EQ(E.RectV(0, RunLeak), 0.0);
        EXPECT_EQ(E.RectI(0, RunLeak), 0.0);
        EXPECT_EQ(E.LongRectI(0), 0.0);
    }
}

TEST_F(RectLaw, NewEntryGivesThePublishedFigures) {
    const TXMLRectEntry E("D");
    EXPECT_NEAR(E.RectV(1, RunLeak), 0.936, 5e-4);

    // 1 V: the law bound 9.353 A is below the cap, and nine halvings reach 1 % width.
    const double I1 = E.LongRectI(1);
    EXPECT_NEAR(I1, 1.845, 1e-3);
    EXPECT_TRUE(IsKthMidpoint(I1, 0, 9.353, 9)) << I1;
    EXPECT_NEAR(E.RectV(I1, RunLeak), 1, 0.01);

    // 5 V: the law bound is capped at 2 x 30 A; the last mid evaluated, not the interval's
    // centre, comes back.
    EXPECT_EQ(E.LongRectI(5), 59.53125);
    EXPECT_EQ(E.RectI(5, RunLeak), 59.53125);
}

TEST_F(RectLaw, WithoutSeriesResistanceTheLawIsExactAndUncapped) {
    TXMLRectEntry E("D");
    E.dres = 0;
    for (double V : {0.25, 0.9, 1.0, 5.0, 12.0}) {
        SCOPED_TRACE(V);
        const double Law = E.vfac * std::pow(V, E.vlaw);
        EXPECT_EQ(E.LongRectI(V), Law);
        EXPECT_EQ(E.RectI(V, RunLeak), Law);
    }
    EXPECT_GT(E.LongRectI(5), 1000 * 2 * E.ipks);
}

TEST_F(RectLaw, HighVoltageStaysJustBelowTwiceTheSurgeRating) {
    TXMLRectEntry E("D");
    for (double Ipks : {30.0, 1.0}) {
        E.ipks = Ipks;
        for (double V : {5.0, 10.0, 100.0, 1e4}) {
            SCOPED_TRACE("ipks " + std::to_string(Ipks) + " V " + std::to_string(V));
            const double I = E.LongRectI(V);
            EXPECT_LT(I, 2 * Ipks);
            EXPECT_GE(I, 0.99 * 2 * Ipks);
        }
    }
}

TEST_F(RectLaw, ForwardCurrentAndVoltageAgreeWithinTheSearchTolerance) {
    const TXMLRectEntry Entries[] = {TXMLRectEntry("D"), Valve()};
    for (const TXMLRectEntry& E : Entries) {
        for (double V : {0.5, 0.8, 1.0, 2.0, 17.0, 40.0}) {
            const double I = E.RectI(V, RunLeak);
            if (I >= 2 * E.ipks * 0.99) continue; // capped: no longer the inverse
            SCOPED_TRACE(E.name + " at " + std::to_string(V) + " V");
            EXPECT_GT(I, 0);
            EXPECT_NEAR(E.RectV(I, RunLeak), V, 0.01 * V);
        }
    }
}

TEST_F(RectLaw, NegativeVoltageIsRefusedByLongRectIOnly) {
    const TXMLRectEntry E("D");
    try {
        E.LongRectI(-0.1);
        FAIL() << "no exception";
    } catch (const std::runtime_error& Error) {
        EXPECT_STREQ(Error.what(), "TRectEntry::LongRectI() cannot be used for negative voltages");
    }
    EXPECT_LT(E.RectI(-0.1, RunLeak), 0);
}

TEST_F(RectLaw, ReverseLeakRegionIsExact) {
    TXMLRectEntry E("D"); // vpiv 1000: breakdown at -1100 V
    for (double Leak : {1e4, 1e6, 1e8}) {
        RunLeak = Leak;
        for (double V : {-1e-3, -0.7, -100.0, -1000.0, -1099.999}) {
            SCOPED_TRACE("leak " + std::to_string(Leak) + " V " + std::to_string(V));
            const double I = V / Leak;
            EXPECT_EQ(E.RectV(I, RunLeak), I * Leak);
            EXPECT_EQ(E.RectI(V, RunLeak), V / Leak);
        }
    }
}

TEST_F(RectLaw, BreakdownStartsAtElevenTenthsOfThePIV) {
    TXMLRectEntry E("D");
    struct TCase {
        double Vpiv, Leak;
    } const Cases[] = {{1000, 1e6}, {1000, 1e4}, {400, 1e8}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE("vpiv " + std::to_string(C.Vpiv) + " leak " + std::to_string(C.Leak));
        E.vpiv = C.Vpiv;
        RunLeak = C.Leak;
        const double Vbr = -1.1 * C.Vpiv;
        EXPECT_EQ(E.BreakdownVoltage(), Vbr);

        // RectV: past the leak current of Vbr the voltage rises by 10 ohm per ampere.
        const double Ibr = Vbr / C.Leak;
        EXPECT_NEAR(E.RectV(2 * Ibr, RunLeak), Vbr + Ibr * 10, 1e-9 * C.Vpiv);
        const double SlopeV = (E.RectV(3 * Ibr, RunLeak) - E.RectV(2 * Ibr, RunLeak)) / Ibr;
        EXPECT_NEAR(SlopeV, 10, 1e-6);

        // RectI: below Vbr the current grows by Leak / 10 ampere per volt.
        EXPECT_NEAR(E.RectI(Vbr - 1, RunLeak), Ibr - C.Leak / 10, 1e-9 * C.Leak);
        const double SlopeI = 10.0 / (E.RectI(Vbr - 10, RunLeak) - E.RectI(Vbr - 20, RunLeak));
        EXPECT_NEAR(SlopeI, 10 / C.Leak, 1e-9 * (10 / C.Leak));
    }
}

TEST_F(RectLaw, ReverseRegionFollowsTheLeakGiven) {
    const TXMLRectEntry E("D");
    RunLeak = 1e4;
    EXPECT_EQ(E.RectV(-1e-3, RunLeak), -10.0);
    EXPECT_EQ(E.RectI(-10, RunLeak), -1e-3);
    RunLeak = 1e8;
    EXPECT_EQ(E.RectV(-1e-6, RunLeak), -100.0);
    EXPECT_EQ(E.RectI(-10, RunLeak), -1e-7);
    // The same current is now past breakdown.
    EXPECT_NEAR(E.RectV(-1e-3, RunLeak), -1100 - (1e5 - 1100) * 10 / 1e8, 1e-9);
}

// The drop the current search hands back is the law's own value at the current found, to
// the bit, or NAN where the search evaluated none there.
TEST_F(RectLaw, RectIWithDropGivesTheLawAtTheCurrentFound) {
    TXMLRectEntry NoSeries("D0");
    NoSeries.dres = 0;
    TXMLRectEntry Tiny("Tiny");
    Tiny.vfac = 1e-300;
    for (const TXMLRectEntry& E : {TXMLRectEntry("D"), NoSeries, Valve(), Tiny}) {
        for (double V : {-5000.0, -1100.0, -1.0, 0.0, 1e-9, 0.3, 0.7, 1.0, 1.7, 5.0, 300.0}) {
            SCOPED_TRACE(E.name + " V=" + std::to_string(V));
            double Drop = 123;
            const double I = E.RectIWithDrop(V, RunLeak, Drop);
            const double Plain = E.RectI(V, RunLeak);
            EXPECT_EQ(std::memcmp(&I, &Plain, sizeof I), 0) << I << " " << Plain;
            if (V <= 0 || E.dres == 0 || I < DBL_MIN) {
                EXPECT_TRUE(std::isnan(Drop)) << Drop;
            } else {
                const double Law = E.RectV(I, RunLeak);
                EXPECT_EQ(std::memcmp(&Drop, &Law, sizeof Drop), 0) << Drop << " " << Law;
            }
        }
    }
}

TEST_F(RectLaw, SeriesRectISearch) {
    struct TCase {
        const char* Label;
        TXMLRectEntry Entry;
        double E, R;
        int Iterations; // halvings expected; 0 for none
    };
    TXMLRectEntry NoSeries("D");
    NoSeries.dres = 0;
    const TCase Cases[] = {
        {"tiny drive runs no iteration", TXMLRectEntry("D"), 1e-10, 1, 0},
        {"drive at the threshold runs no iteration", NoSeries, 1e-9, 1, 0},
        {"small drive converges after four halvings", TXMLRectEntry("D"), 1e-8, 1, 4},
        {"diode stops after twenty halvings", TXMLRectEntry("D"), 1, 1, 20},
        {"valve stops after twenty halvings", Valve(), 300, 100, 20},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Label);
        double I = -123;
        const double Vd = C.Entry.SeriesRectI(C.E, C.R, I);
        if (C.Iterations == 0) {
            EXPECT_EQ(Vd, 0.0);
            EXPECT_EQ(I, 0.0);
            continue;
        }
        const double Rt = C.R + C.Entry.dres;
        EXPECT_TRUE(IsKthMidpoint(I, 1e-10, C.E / Rt, C.Iterations)) << I;
        EXPECT_DOUBLE_EQ(Vd, C.E - Rt * I);
        const double Err = std::fabs(I - C.Entry.vfac * std::pow(Vd, C.Entry.vlaw));
        if (C.Iterations < 20)
            EXPECT_LE(Err, 1e-9);
        else
            EXPECT_GT(Err, 1e-9); // stopped by the count, not by convergence
    }
}

TEST_F(RectLaw, SeriesRectIWithNegativeDriveReturnsItAndNoCurrent) {
    const TXMLRectEntry E("D");
    for (double Drive : {-1e-12, -5.0, -400.0}) {
        double I = 42;
        EXPECT_EQ(E.SeriesRectI(Drive, 10, I), Drive);
        EXPECT_EQ(I, 0.0);
    }
}

TEST_F(RectLaw, SeriesRectIBalancesTheResistorAndTheLaw) {
    // A valve into 100 ohm from 300 V: the result must satisfy both sides of the loop.
    const TXMLRectEntry E = Valve();
    double I = 0;
    const double Vd = E.SeriesRectI(300, 100, I);
    EXPECT_GT(I, 0.1);
    EXPECT_NEAR(Vd + 100 * I, 300, 1e-6);
    EXPECT_NEAR(E.RectV(I, RunLeak), Vd, 1e-3 * Vd);
}

} // namespace
