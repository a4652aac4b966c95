// The rectifier searches as they were before their comparisons used an estimate: every
// comparison takes std::pow. The searches of the program must give these results to the bit.
#pragma once

#include "uXMLRectList.h"

namespace plain {

// Compiled apart from the tests, so a test that counts the powers sees every call made.
struct TLaw {
    explicit TLaw(const TXMLRectEntry& E);

    double RectV(double I, double Leak) const;
    double ForwardRectI(double V, double& Drop) const;
    double RectIWithDrop(double V, double Leak, double& Drop) const;
    // The source's series search with the drop its caller then took at the result.
    double SeriesCurrent(double V, double Resistance, double Leak, double& Drop) const;
    double SeriesCurrentOnly(double V, double Resistance, double Leak) const;
    double SeriesRectI(double E, double R, double& I) const;

    double vlaw, vfac, dres, InvVlaw, Breakdown, SurgeBound;
};

} // namespace plain
