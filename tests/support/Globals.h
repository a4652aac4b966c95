// The process-wide values of a run, back at their start-of-program values, so that tests
// that change them do not leak into each other.
#pragma once

#include "uFormat.h"
#include "uRemembered.h"
#include "uSimValues.h"
#include "uWarnings.h"
#include "uXMLRectList.h"

#include <memory>
#include <string>

inline void ResetProcessWideValues() {
    ResetRememberedValues();
    MainsFrequency = 50;
    SoftStart = false;
    SoftStartFactor = 1;
    MaxVDelta = 0;
    MaxIDelta = 0;
    AllowWarnings = true;
    RectifierLeakResistance = 1e6;
    DecimalSeparator = '.';
    Warnings.Reset();
    Warnings.OnWarning = nullptr;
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
