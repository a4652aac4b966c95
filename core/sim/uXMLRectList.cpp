#include "uXMLRectList.h"

#include "uFormat.h"

#include <bit>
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
    return {Local.tm_year + 1900, Local.tm_mon + 1, Local.tm_mday,
            Local.tm_hour,        Local.tm_min,     Local.tm_sec};
}

TXMLRectEntry::TXMLRectEntry(std::string Name)
    : name(std::move(Name)), creationdate(TRectDate::Now()) {}

double TXMLRectEntry::RectV(double I, double Leak) const noexcept {
    return TRectLaw(*this).RectV(I, Leak);
}

namespace {

// ln x and e^x in long double by their series, for the estimate's tables at compile time:
// far more exact than the tables need.
constexpr long double Ln2L = 0.693147180559945309417232121458176568L;
constexpr long double SeriesLog(long double X) {
    // ln x = 2 atanh s, s = (x - 1) / (x + 1); |s| < 1/3 for the tables' x in (1/2, 1).
    const long double S = (X - 1) / (X + 1), S2 = S * S;
    long double Term = S, Sum = 0;
    for (int K = 1; K < 80; K += 2, Term *= S2)
        Sum += Term / K;
    return 2 * Sum;
}
constexpr long double SeriesExp(long double X) {
    long double Term = 1, Sum = 1;
    for (int K = 1; K < 40; ++K) {
        Term *= X / K;
        Sum += Term;
    }
    return Sum;
}

// Tables of the estimate: 128 reciprocals of the mantissa's interval centres with the base-2
// logarithms of those centres, and the 128 powers 2^(j/128).
constexpr int EstimateBits = 7;
constexpr int EstimateSize = 1 << EstimateBits;
struct TEstimateTables {
    double InvC[EstimateSize], Log2C[EstimateSize], Exp2[EstimateSize];
};
constexpr TEstimateTables MakeEstimateTables() {
    TEstimateTables T{};
    for (int J = 0; J < EstimateSize; ++J) {
        T.InvC[J] = 1 / (1 + (J + 0.5) / EstimateSize);
        T.Log2C[J] = static_cast<double>(-SeriesLog(T.InvC[J]) / Ln2L);
        T.Exp2[J] = static_cast<double>(SeriesExp(Ln2L * J / EstimateSize));
    }
    return T;
}
constexpr TEstimateTables EstimateTables = MakeEstimateTables();

#if defined(__GNUC__)
#define RPLX2_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define RPLX2_ALWAYS_INLINE inline
#endif

// log2 X = e + log2 m for X = m 2^e; m / c - 1 for the nearest table centre c lies within
// 2^-8, where three terms of log2(1 + r) leave at most r^4 / (4 ln 2) < 2^-33.4 and every
// rounding adds less than 2^-42. 2^Y = 2^(n / 128) 2^g with |g| <= 1/256, where four terms
// of e^(g ln 2) leave less than 2^-38.6, the tables and roundings 2^-50. So the estimate is
// within |K| 2^-33.9 + 2^-38.5 of X^K, relative, std::pow's own error (below an ulp) and
// X's rounding included; PowEstimateError allows four times as much and more.
RPLX2_ALWAYS_INLINE double EstimatePow(double X, double K) noexcept {
    const TEstimateTables& T = EstimateTables;
    constexpr double Ln2 = 0.69314718055994530942;
    const uint64_t Bits = std::bit_cast<uint64_t>(X);
    const uint64_t Exponent = Bits >> 52;
    // Zero, subnormal, negative (the sign bit makes the exponent field large), inf, NaN.
    if (Exponent - 1 >= 2046) return NAN;
    const int J = static_cast<int>((Bits >> (52 - EstimateBits)) & (EstimateSize - 1));
    const double M = std::bit_cast<double>((Bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
    const double R = M * T.InvC[J] - 1;
    const double LogM = R * (1 / Ln2 + R * (-0.5 / Ln2 + R * (1 / (3 * Ln2))));
    const double Y =
        K * (static_cast<double>(static_cast<int>(Exponent) - 1023) + (T.Log2C[J] + LogM));
    if (!(std::fabs(Y) < 1000)) return NAN;
    // Adding 1.5 * 2^52 rounds Y * 128 to an integer, held in the low bits.
    constexpr double Shift = 0x1.8p52;
    const double Z = Y * EstimateSize + Shift;
    const int64_t N =
        static_cast<int64_t>(std::bit_cast<uint64_t>(Z) - std::bit_cast<uint64_t>(Shift));
    const double G = (Y - (Z - Shift) * (1.0 / EstimateSize)) * Ln2;
    const double Q = 1 + G * (1 + G * (0.5 + G * (1.0 / 6)));
    const double Scale =
        std::bit_cast<double>(static_cast<uint64_t>(1023 + (N >> EstimateBits)) << 52);
    return T.Exp2[N & (EstimateSize - 1)] * Q * Scale;
}

} // namespace

double TRectLaw::PowEstimate(double X, double K) noexcept {
    return EstimatePow(X, K);
}

// Total is non-decreasing in the law part, so the bounds of the estimate bound the exact
// Total; only a V between them needs the power itself, which Exact then receives. A NaN
// anywhere decides nothing.
template <class TTotal>
bool TRectLaw::LawAbove(double I, double V, TTotal Total, double& Exact) const noexcept {
    Exact = NAN;
    const double P = EstimatePow(I * InvVfac, InvVlaw);
    if (Total(P * (1 - InvVlawError)) > V) return true;
    if (Total(P * (1 + InvVlawError)) <= V) return false;
    Exact = std::pow(I / vfac, InvVlaw);
    return Total(Exact) > V;
}

void TRectLaw::PrepareSearches() noexcept {
    PreparedLevels = 0;
    SurgeLaw = std::pow(SurgeBound / vfac, InvVlaw);
    for (int Node = 1; Node < (1 << TreeLevels); ++Node) {
        const int Level = std::bit_width(static_cast<unsigned>(Node)) - 1;
        const double F = (2.0 * (Node - (1 << Level)) + 1) / std::ldexp(1.0, Level + 1);
        FractionLaw[Node] = std::pow(F, InvVlaw);
        // Within 2^-500..2^500, so a product with a scale of that range stays normal.
        if (!(FractionLaw[Node] >= 0x1p-500 && FractionLaw[Node] <= 0x1p500)) return;
    }
    PreparedLevels = TreeLevels;
}

// At a point of the first halvings the law's part is Scale f^InvVlaw, Scale the law's part at
// Hi: at the surge bound, or V itself where Hi is the law's current at V. Every Lo, Hi and Mid
// of the search is within (level + 1) roundings of Hi times its fraction, and V^(vlaw InvVlaw)
// within InvVlaw 2^-43 of V while vfac V^vlaw lies in 2^-1000..2^1000, so the product is
// within InvVlaw 2^-40 + 2^-49 of the power, relative, while every value stays in the normal
// range: far inside the estimate's bound. Deeper points take the estimate.
double TRectLaw::ForwardRectI(double V, double& Drop) const noexcept {
    Drop = NAN;
    double Hi;
    if (dres == 0) {
        // Without a series resistance the law alone is the exact answer, above the surge
        // rating too.
        return vfac * std::pow(V, vlaw);
    }
    constexpr double Smallest = 0x1p-1000, Largest = 0x1p1000;
    double Scale = NAN;
    // Far above the surge rating the bound is the rating, whatever the law's exact value.
    if (const double P = EstimatePow(V, vlaw);
        vfac > 0 && vfac * (P * (1 - VlawError)) > SurgeBound) {
        Hi = SurgeBound;
        Scale = SurgeLaw;
    } else {
        const double Law = std::pow(V, vlaw);
        Hi = vfac * Law;
        if (Hi > SurgeBound) {
            Hi = SurgeBound;
            Scale = SurgeLaw;
        } else if (Law >= Smallest && Law <= Largest) {
            Scale = V;
        }
    }
    // A bound below the normal range (or NaN) would stall the bisection at a zero-width interval.
    if (!(Hi >= DBL_MIN)) return Hi;
    const bool Scaled = Hi >= Smallest && Hi <= Largest && Scale >= 0x1p-500 && Scale <= 0x1p500 &&
                        Hi / vfac >= Smallest && Hi / vfac <= Largest && InvVlaw > 0 && dres > 0;
    const int Nodes = Scaled ? 1 << PreparedLevels : 1;
    double Lo = 0;
    double Mid;
    const auto Total = [&](double Part) { return Mid * dres + Part; };
    int Node = 1;
    do {
        Mid = (Lo + Hi) * 0.5;
        // Mid is positive: the leak plays no part.
        bool Above;
        double P = NAN;
        if (Node < Nodes) {
            const double Estimate = Scale * FractionLaw[Node];
            if (Total(Estimate * (1 - InvVlawError)) > V) {
                Above = true;
            } else if (Total(Estimate * (1 + InvVlawError)) <= V) {
                Above = false;
            } else {
                P = std::pow(Mid / vfac, InvVlaw);
                Above = Total(P) > V;
            }
        } else {
            Above = LawAbove(Mid, V, Total, P);
        }
        if (Above)
            Hi = Mid;
        else
            Lo = Mid;
        // Past the table the node only has to stay past it.
        if (Node < Nodes) Node = 2 * Node + (Above ? 0 : 1);
        Drop = std::isnan(P) ? NAN : Mid * dres + P;
    } while (!((Hi - Lo) / ((Lo + Hi) * 0.5) < 0.01) && Hi >= DBL_MIN);
    if (std::isnan(Drop)) Drop = RectV(Mid, DefaultLeakResistance);
    return Mid;
}

// The bisection runs to adjacent doubles, so its halvings soon lie close together: within
// 2^-12 of a current A whose law part L(A) is known, estimated or exact, L(I) = L(A) (1 + t)^k
// with t = I / A - 1, and three terms of that series leave at most |k (k - 1) (k - 2)| / 6
// |t|^3 (1 - |t|)^-19, below twice the first omitted term for |k| <= 16. The error of L(A)
// carries over, and the roundings of t and of the series add less than (|k| + 4) 2^-52; an
// exact L(A) is within (|k| + 2) 2^-52 of the law itself, std::pow's error and I / vfac's
// rounding included. So the series settles every comparison the estimate would and, from an
// exact power, all but those within a few ulps of a tie.
double TRectLaw::SeriesCurrent(double V, double Resistance, double Leak,
                               double& Drop) const noexcept {
    if (!(V != 0) || !std::isfinite(V)) {
        const double I = V == 0 ? 0 : V / Resistance;
        Drop = RectV(I, Leak);
        return I;
    }
    double Lo = 0, Hi = V / Resistance;
    if (Hi < Lo) std::swap(Lo, Hi);
    // The law at each end where the bisection took it exactly, else NAN.
    double LoDrop = Lo == 0 ? 0.0 : NAN, HiDrop = Hi == 0 ? 0.0 : NAN;
    const double K = InvVlaw;
    const bool Series = std::fabs(K) <= 16;
    const double C1 = K, C2 = K * (K - 1) / 2, C3 = std::fabs(K * (K - 1) * (K - 2)) / 3;
    const double Rounding = (std::fabs(K) + 8) * 0x1p-50;
    // The current the series starts from, its reciprocal, its law part and that part's error.
    double AnchorI = NAN, AnchorInv = NAN, AnchorPart = NAN, AnchorError = NAN;
    for (int Iteration = 0; Iteration < 2200; ++Iteration) {
        const double Mid = Lo + (Hi - Lo) * 0.5;
        if (!(Mid > Lo && Mid < Hi)) break;
        bool Above;
        double MidDrop = NAN;
        if (Mid > 0) {
            const auto Total = [&](double Part) { return Mid * Resistance + (Mid * dres + Part); };
            // I / vfac must be a normal double for its rounding to stay relative.
            const double X = Mid * InvVfac;
            const bool Normal = X >= 0x1p-1000 && X <= 0x1p1000;
            const double T = (Mid - AnchorI) * AnchorInv;
            double Part, Error;
            if (Series && Normal && std::fabs(T) <= 0x1p-12) {
                Part = AnchorPart * (1 + T * (C1 + T * C2));
                Error = AnchorError * 1.0625 + C3 * (std::fabs(T) * T * T) + Rounding;
            } else {
                Part = EstimatePow(X, K);
                Error = InvVlawError;
                AnchorI = Normal ? Mid : NAN;
                AnchorInv = 1 / Mid;
                AnchorPart = Part;
                AnchorError = Error;
            }
            if (Total(Part * (1 - Error)) > V) {
                Above = true;
            } else if (Total(Part * (1 + Error)) <= V) {
                Above = false;
            } else {
                const double P = std::pow(Mid / vfac, K);
                Above = Total(P) > V;
                MidDrop = Mid * dres + P;
                // The series stays within 2^-11 of its start: a normal start keeps it normal.
                AnchorI = Normal && P >= 0x1p-1000 && P <= 0x1p1000 ? Mid : NAN;
                AnchorInv = 1 / Mid;
                AnchorPart = P;
                AnchorError = (std::fabs(K) + 2) * 0x1p-51;
            }
        } else {
            MidDrop = RectV(Mid, Leak);
            Above = Mid * Resistance + MidDrop > V;
        }
        if (Above) {
            Hi = Mid;
            HiDrop = MidDrop;
        } else {
            Lo = Mid;
            LoDrop = MidDrop;
        }
    }
    if (std::isnan(LoDrop)) LoDrop = RectV(Lo, Leak);
    if (std::isnan(HiDrop)) HiDrop = RectV(Hi, Leak);
    // The end nearer the root.
    const bool LoNearer =
        std::fabs(Lo * Resistance + LoDrop - V) <= std::fabs(Hi * Resistance + HiDrop - V);
    Drop = LoNearer ? LoDrop : HiDrop;
    return LoNearer ? Lo : Hi;
}

double TRectLaw::RectIWithDrop(double V, double Leak, double& Drop) const noexcept {
    Drop = NAN;
    if (V == 0) return 0;
    if (V > 0) return ForwardRectI(V, Drop);
    if (V >= Breakdown) return V / Leak;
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

double TXMLRectEntry::SeriesRectI(double E, double R, double& I) const noexcept {
    return TRectLaw(*this).SeriesRectI(E, R, I);
}

// The bisection stops once the current and the law's current at the drop left agree within
// 1e-9 A. The law's current rises with its power, so the estimate's bounds on it settle both
// that test and the side of the next step unless one of them is close.
double TRectLaw::SeriesRectI(double E, double R, double& I) const noexcept {
    I = 0;
    if (E < 0) return E;
    const double Rt = R + dres;
    double Hi = E / Rt;
    double Lo = 1e-10;
    bool Far = Hi > 1e-9;
    double Vd = 0;
    for (int Iteration = 0; Far && Iteration < 20; ++Iteration) {
        I = (Lo + Hi) * 0.5;
        Vd = E - Rt * I;
        bool Above = false, Decided = false;
        if (vfac > 0) {
            const double P = EstimatePow(Vd, vlaw);
            const double LawLo = vfac * (P * (1 - VlawError));
            const double LawHi = vfac * (P * (1 + VlawError));
            if (I > LawHi) {
                Above = true;
                // I - ILaw lies between I - LawHi and I - LawLo, both non-negative.
                Decided = I - LawHi > 1e-9 || I - LawLo <= 1e-9;
                Far = I - LawHi > 1e-9;
            } else if (I <= LawLo) {
                Decided = LawLo - I > 1e-9 || LawHi - I <= 1e-9;
                Far = LawLo - I > 1e-9;
            }
        }
        if (!Decided) {
            const double ILaw = vfac * std::pow(Vd, vlaw);
            Above = I > ILaw;
            Far = std::fabs(I - ILaw) > 1e-9;
        }
        if (Above)
            Hi = I;
        else
            Lo = I;
    }
    return Vd;
}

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
