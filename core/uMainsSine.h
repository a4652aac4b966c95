// The mains sine in extended precision: the C library's sinl, bit for bit, at a fraction of its
// cost for the arguments a run makes.
#pragma once

#include <cstdint>

// sinl(X), the very same bits, for every X. Positive X below 2^22 (2 pi f t for mains
// frequencies up to 400 Hz and times up to 27 minutes) take a short way: the library's reduction
// by pi/2, in the same 24-bit digits of 2/pi and pi/2 and with the same roundings, done in a few
// integer products, and the library's kernel evaluated operation for operation. Every other X,
// and every X where the library is not the one the short way copies, goes to sinl itself.
long double MainsSine(long double X) noexcept;

// The argument the source block takes the sine of: 2 pi f t in extended precision.
inline long double MainsArgument(double Frequency, double T) noexcept {
    constexpr long double Pi = 3.141592653589793238462643383279502884L;
    return 2.0L * Pi * static_cast<long double>(Frequency) * static_cast<long double>(T);
}

namespace MainsSineDetail {

// Whether the short way is taken at all: only with the x87 extended format and a library whose
// sinl it matches on a few arguments of every way (compared once, at the first call).
bool ShortWayTaken() noexcept;

// X reduced by pi/2 the way the short way reduces it: X - Quadrant pi/2 = Head + Tail, |Head|
// at most pi/4 or so. Digits is how many digits of 2/pi the reduction used.
// TableIndex is the kernel's table point for |Head|, taken early from the double head, or -1
// where that head lies too close to a table boundary to tell. False when X is not on the short
// way (too small, too large, negative, not finite, or so close to a multiple of pi/2 that the
// leading digits of the fraction vanish).
struct TReduced {
    long double Head = 0, Tail = 0;
    int Quadrant = 0;
    int Digits = 0;
    int TableIndex = -1;
};
bool Reduce(long double X, TReduced& R) noexcept;

// The sine of the reduced argument, evaluated as sinl evaluates it.
long double SineOfReduced(const TReduced& R) noexcept;

// The kernel's table at 0.1484375 + I/128, I in [0, TableSize): the leading 64 bits of the
// cosine and sine and the next 64 of each, rounded to nearest.
constexpr int TableSize = 83;
struct TTableEntry {
    long double CosHi, CosLo, SinHi, SinLo;
};
TTableEntry TableEntry(int I) noexcept;

} // namespace MainsSineDetail
