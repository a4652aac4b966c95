/*
 * Evaluates a rectifier's conduction law in both directions and looks entries up in the library.
 * The entry's own methods hand the work to a TRectLaw built for the call, except SeriesRectI,
 * which solves the law together with an outside resistance. Currents that have no closed form are
 * found by bisection. The lookups walk the list in its order, so the first match wins, and
 * XMLRectList is the one library the whole program shares.
 */
#include "uXMLRectList.h"

#include "uFormat.h"

#include <cfloat>
#include <cmath>
#include <stdexcept>

TXMLRectList XMLRectList;

TRectDate TRectDate::Now() {
    const std::time_t T = std::time(nullptr);
    std::tm Local{};
#ifdef _WIN32
    localtime_s(&Local, &T);
#else
    localtime_r(&T, &Local);
#endif
    // std::tm counts years from 1900 and months from 0.
    return {Local.tm_year + 1900, Local.tm_mon + 1, Local.tm_mday,
            Local.tm_hour,        Local.tm_min,     Local.tm_sec};
}

TXMLRectEntry::TXMLRectEntry(std::string Name)
    : name(std::move(Name)), creationdate(TRectDate::Now()) {}

double TXMLRectEntry::RectV(double I, double Leak) const noexcept {
    return TRectLaw(*this).RectV(I, Leak);
}

double TRectLaw::ForwardRectI(double V, double& Drop) const noexcept {
    Drop = NAN;
    // The law without its series resistance gives the highest current possible at V, so it serves
    // as the upper end of the search.
    double Hi = vfac * std::pow(V, vlaw);
    // Without a series resistance the law alone is the exact answer, above the surge rating too.
    if (dres == 0) return Hi;
    if (Hi > SurgeBound) Hi = SurgeBound;
    // A bound below the normal range (or NaN) would stall the bisection at a zero-width interval.
    if (!(Hi >= DBL_MIN)) return Hi;
    double Lo = 0;
    double Mid;
    // Halves the interval until it is narrower than 1 % of its middle. With the answer close to
    // the upper end this takes seven rounds, the ratio falling from 0.67 over 0.29 and 0.13 to
    // 0.008. Drop belongs to the returned Mid and so differs slightly from V; it stays NaN when no
    // search was made.
    do {
        Mid = (Lo + Hi) * 0.5;
        // Mid is positive: the leak plays no part.
        Drop = RectV(Mid, DefaultLeakResistance);
        if (Drop > V)
            Hi = Mid;
        else
            Lo = Mid;
    } while (!((Hi - Lo) / ((Lo + Hi) * 0.5) < 0.01) && Hi >= DBL_MIN);
    return Mid;
}

double TRectLaw::RectIWithDrop(double V, double Leak, double& Drop) const noexcept {
    Drop = NAN;
    if (V == 0) return 0;
    if (V > 0) return ForwardRectI(V, Drop);
    if (V >= Breakdown) return V / Leak;
    // Both reverse branches give Breakdown / Leak at V = Breakdown, so the current has no jump
    // there. Beyond it the curve is far steeper: with Leak 1e6, one more volt adds -1e5 A.
    return Breakdown / Leak + (V - Breakdown) / (10 / Leak);
}

double TXMLRectEntry::LongRectI(double V) const {
    if (V == 0) return 0;
    if (V < 0)
        throw std::runtime_error("TRectEntry::LongRectI() cannot be used for negative voltages");
    double Drop;
    return TRectLaw(*this).ForwardRectI(V, Drop);
}

double TXMLRectEntry::RectI(double V, double Leak) const noexcept {
    double Drop;
    return RectIWithDrop(V, Leak, Drop);
}

double TXMLRectEntry::RectIWithDrop(double V, double Leak, double& Drop) const noexcept {
    return TRectLaw(*this).RectIWithDrop(V, Leak, Drop);
}

// Finds the current at which the law's voltage and the drop over R + dres add up to E. The result
// is the law's voltage alone, without the drop over dres. R + dres must be above zero because E is
// divided by it.
double TXMLRectEntry::SeriesRectI(double E, double R, double& I) const noexcept {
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

// The first entry of the type in list order is the default; an empty string means there is none.
std::string TXMLRectList::Default(const std::string& Type) const {
    for (const auto& Item : Items) {
        if (!Item) throw std::logic_error("Internal error in TXMLRectList::Default()");
        if (Item->type == Type) return Item->name;
    }
    return {};
}

TXMLRectEntry* TXMLRectList::RectObject(const std::string& Name) const {
    for (const auto& Item : Items) {
        if (!Item) throw std::logic_error("Internal error in TXMLRectList::RectObject()");
        if (Item->name == Name) return Item.get();
    }
    throw std::runtime_error("Rectifier " + EchoName(Name) +
                             " not found in TXMLRectList::RectObject()");
}

// Unlike RectObject, reports an unknown name with nullptr and passes over null items. The list
// keeps ownership of the entry.
TXMLRectEntry* TXMLRectList::Find(const std::string& Name) const {
    for (const auto& Item : Items)
        if (Item && Item->name == Name) return Item.get();
    return nullptr;
}

std::string MissingRectifierText(const std::string& Name) {
    const std::string Where =
        XMLRectList.Folder.empty() ? std::string("the rectifier folder") : XMLRectList.Folder;
    // The name comes from a design file and may be anything.
    return "The rectifier \"" + EchoName(Name) +
           "\" is not in the rectifier library. Copy its .rect file into " + Where +
           " and start the program again, or choose another rectifier for the source.";
}

void TXMLRectList::GetNames(std::vector<std::string>& Names, const std::string& Type) const {
    Names.clear();
    for (const auto& Item : Items) {
        if (!Item) throw std::logic_error("Internal error in TXMLRectList::GetNames()");
        if (Item->type == Type) Names.push_back(Item->name);
    }
}
