// Published figures of the shipped rectifiers and the fit that turns them into library entries.
// rplx2-rectgen writes data/rectifiers/ from this table; the tests check the shipped files
// against it.
#pragma once

#include "uXMLRectList.h"

#include <filesystem>
#include <span>
#include <string>

struct TRectFigures {
    const char* Name;     // part name, the entry's name
    const char* FileStem; // lower-case file name without ".rect"
    const char* Type;     // "SS" or "VT"
    const char* Kind;     // what the part is; starts the description
    double Vrrm;          // peak inverse voltage (V)
    double Rated;         // average (SS) or DC output (VT) current rating (A)
    double Ifsm;          // surge current (A)
    double Ifrm;          // repetitive peak current (A)
    double I1, V1;        // forward drop V1 at current I1
    double I2, V2;        // a second point of the forward curve; I2 = 0 when there is none
    double Vlaw;          // exponent of the conduction law
};

// Every shipped rectifier, in file-name order.
std::span<const TRectFigures> RectifierFigures();

// Creation date written into every shipped file, so that generating them again changes nothing.
constexpr TRectDate ShippedCreationDate{2026, 12, 15, 0, 0, 0};

// Series resistance given to a solid-state part with a single forward point: that of a new
// entry (0.042 ohm) scaled to the part's rated current.
constexpr double SingleDres = 0.042;

// The entry for one part, with RectV(I1) = V1 (and RectV(I2) = V2 when there is a second point).
// FileName is left empty.
TXMLRectEntry FitRectifier(const TRectFigures& Figures);

// Writes every <FileStem>.rect and README.md into Folder; raises std::runtime_error on failure.
void WriteRectifierFolder(const std::filesystem::path& Folder);
