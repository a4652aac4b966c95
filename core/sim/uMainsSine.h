// The mains sine in extended precision: the C library's sinl, bit for bit, at a fraction of its
// cost for the arguments a run makes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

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

// The sines one run of a sweep took, for the other runs: runs that differ only downstream of
// the source step through the same times, so they ask for the same arguments. One run keeps
// what it takes, the others look it up; the keeping thread publishes each entry as it goes, so
// readers on other threads see a prefix and need no lock. Nothing is allocated after the start.
class TMainsSineRecord {
public:
    explicit TMainsSineRecord(size_t Capacity);
    // Keeps sinl(X) = S (MainsSine's value) when X lies above every argument kept so far and
    // there is room; anything else is left out. One thread only.
    void Keep(long double X, long double S) noexcept;
    // S receives the kept sine of exactly X, if X was kept and published. Hint is the
    // caller's own place in the record, carried between calls (0 to start): arguments that
    // rise as the record's do are found without a search.
    bool Find(long double X, size_t& Hint, long double& S) const noexcept;
    size_t Count() const noexcept { return Published.load(std::memory_order_acquire); }

private:
    struct TEntry {
        long double X, S;
    };
    std::unique_ptr<TEntry[]> Entries;
    size_t Capacity;
    size_t Kept = 0;
    std::atomic<size_t> Published{0};
};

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
