/*
 * Solves a rectifier's current and voltage drop by bisection over a power law with series
 * resistance. The constructor derives the inverse exponent, the breakdown voltage and the surge
 * bound once; the methods only read them, so they can be called in any order. RectV is the common
 * base: ForwardRectI and SeriesCurrentOnly bisect on it, while SeriesRectI evaluates the power law
 * directly.
 */
#include "PlainRectSearch.h"

#include <cfloat>
#include <cmath>
#include <utility>

namespace plain {

TLaw::TLaw(const TXMLRectEntry& E)
    : vlaw(E.vlaw), vfac(E.vfac), dres(E.dres), InvVlaw(1 / E.vlaw),
      Breakdown(E.BreakdownVoltage()), SurgeBound(2 * E.ipks) {}

double TLaw::RectV(double I, double Leak) const {
    if (I == 0) return 0;
    if (I > 0) return I * dres + std::pow(I / vfac, InvVlaw);
    const double V = I * Leak;
    if (V < Breakdown) return Breakdown + (V - Breakdown) * 10 / Leak;
    return V;
}

double TLaw::ForwardRectI(double V, double& Drop) const {
    Drop = NAN;
    double Hi = vfac * std::pow(V, vlaw);
    if (dres == 0) return Hi;
    if (Hi > SurgeBound) Hi = SurgeBound;
    // A bound below DBL_MIN, or NaN, is returned as it is, with Drop still NaN.
    if (!(Hi >= DBL_MIN)) return Hi;
    double Lo = 0;
    double Mid;
    do {
        Mid = (Lo + Hi) * 0.5;
        Drop = RectV(Mid, DefaultLeakResistance);
        if (Drop > V)
            Hi = Mid;
        else
            Lo = Mid;
    } while (!((Hi - Lo) / ((Lo + Hi) * 0.5) < 0.01) && Hi >= DBL_MIN);
    return Mid;
}

double TLaw::RectIWithDrop(double V, double Leak, double& Drop) const {
    Drop = NAN;
    if (V == 0) return 0;
    if (V > 0) return ForwardRectI(V, Drop);
    if (V >= Breakdown) return V / Leak;
    return Breakdown / Leak + (V - Breakdown) / (10 / Leak);
}

double TLaw::SeriesCurrent(double V, double Resistance, double Leak, double& Drop) const {
    const double I = SeriesCurrentOnly(V, Resistance, Leak);
    Drop = RectV(I, Leak);
    return I;
}

double TLaw::SeriesCurrentOnly(double V, double Resistance, double Leak) const {
    if (!(V != 0) || !std::isfinite(V)) return V == 0 ? 0 : V / Resistance;
    double Lo = 0, Hi = V / Resistance;
    if (Hi < Lo) std::swap(Lo, Hi);
    for (int Iteration = 0; Iteration < 2200; ++Iteration) {
        const double Mid = Lo + (Hi - Lo) * 0.5;
        // Stops once the midpoint is no longer strictly between the ends; the end with the smaller
        // residual is then returned.
        if (!(Mid > Lo && Mid < Hi)) break;
        if (Mid * Resistance + RectV(Mid, Leak) > V)
            Hi = Mid;
        else
            Lo = Mid;
    }
    const auto Residual = [&](double I) { return std::fabs(I * Resistance + RectV(I, Leak) - V); };
    return Residual(Lo) <= Residual(Hi) ? Lo : Hi;
}

double TLaw::SeriesRectI(double E, double R, double& I) const {
    I = 0;
    if (E < 0) return E;
    const double Rt = R + dres;
    double Hi = E / Rt;
    double Lo = 1e-10;
    double Err = Hi;
    double Vd = 0;
    for (int Iteration = 0; Err > 1e-9 && Iteration < 20; ++Iteration) {
        I = (Lo + Hi) * 0.5;
        Vd = E - Rt * I;
        const double ILaw = vfac * std::pow(Vd, vlaw);
        if (I > ILaw)
            Hi = I;
        else
            Lo = I;
        Err = std::fabs(I - ILaw);
    }
    return Vd;
}

} // namespace plain
