// What is still process-wide, back at its start-of-program value, so that tests that change
// it do not leak into each other. The values of a run live in each chain (TBlocks::Context,
// TBlocks::Remembered) with their defaults in their own declarations.
#pragma once

#include "uFormat.h"
#include "uXMLRectList.h"

#include <memory>
#include <string>

inline void ResetProcessWideValues() {
    DecimalSeparator = '.';
}

// Appends a rectifier with the given law and ratings to the library and returns it.
inline TXMLRectEntry* AddRectifier(const std::string& Name, const std::string& Type, double Law,
                                   double Fac, double Res, double Piv, double Ipks, double Ipkr) {
    auto E = std::make_unique<TXMLRectEntry>(Name);
    E->type = Type;
    E->vlaw = Law;
    E->vfac = Fac;
    E->dres = Res;
    E->vpiv = Piv;
    E->ipks = Ipks;
    E->ipkr = Ipkr;
    TXMLRectEntry* Raw = E.get();
    XMLRectList.Add(std::move(E));
    return Raw;
}
