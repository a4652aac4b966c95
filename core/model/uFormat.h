// Number and element value texts shown on the schematic and in the results table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The user's decimal separator for texts shown to the user; the designer sets it from the
// system locale. File formats never use it.
extern char DecimalSeparator;

// General format with 15 significant digits, exponent written as "E" + digits ("1E-16").
std::string FormatGeneral(double Value);

// Appends the shortest text in the C locale that reads back to the same double ("0.0047",
// "1e-16"), as the CSV and JSON files write every number whatever the user's locale.
void AppendDigits(std::string& Out, double Value);

// Appends one CSV field as RFC 4180 has it: a field holding a comma, a quote, a CR or an LF
// is quoted, its quotes doubled. Every CSV writer goes through it.
void AppendCsvField(std::string& Out, std::string_view Field);

// Fixed point with Decimals digits after the point, in the C locale: (2.5, 1) -> "2.5".
std::string FormatFixed(double Value, int Decimals);
// Text padded with spaces to Width characters, standing on the left (AlignLeft) or the right;
// a longer text is kept whole. For the aligned tables the headless program prints.
std::string PadText(const std::string& Text, size_t Width, bool AlignLeft);
// Number with one SI prefix letter out of "Mk munpf", digits cut (not rounded) to six
// characters: 0.0047 -> "4.7m", 1234.5678 -> "1.2345k".
std::string FormatEngineering(double Value);

// Element value with its unit; "#" stands for the ohm sign: capacitor 0.0047 F with 0.3 ohm
// ESR -> "4.7mF (300m#)".
std::string FormatElement(int Kind, double Primary, double Secondary);

// A name taken from outside (a path, a class name in a file) made fit for a message: control
// characters escaped as \xNN, cut to MaxLength characters with "..." at the cut.
std::string EchoName(std::string_view Text, size_t MaxLength = 64);
