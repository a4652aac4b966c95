#include "uFormat.h"

#include "uElementKinds.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

char DecimalSeparator = '.';

std::string FormatGeneral(double Value) {
    if (std::isnan(Value)) return "Nan";
    if (std::isinf(Value)) return Value > 0 ? "Inf" : "-Inf";
    char Buf[64];
    std::snprintf(Buf, sizeof Buf, "%.15G", Value);
    std::string S;
    const char* P = Buf;
    for (; *P && *P != 'E'; ++P)
        S += (*P == '.') ? DecimalSeparator : *P;
    if (*P == 'E') {
        // "E+07" -> "E7", "E-16" stays with its sign, leading zeros dropped.
        ++P;
        S += 'E';
        if (*P == '-') S += '-';
        if (*P == '+' || *P == '-') ++P;
        while (*P == '0' && P[1])
            ++P;
        S += P;
    }
    return S;
}

namespace {
// Below the prefix range a number is noise around zero; three significant digits, cut like the
// prefixed texts, keep it as short as they are: "1.53498861108078E-28" -> "1.53E-28".
std::string ShortExponent(const std::string& General) {
    const size_t E = General.find('E');
    if (E == std::string::npos) return General;
    std::string Mantissa = General.substr(0, E);
    const size_t Keep = (Mantissa.front() == '-' ? 1 : 0) + 4;
    if (Mantissa.size() > Keep) Mantissa.resize(Keep);
    if (Mantissa.find(DecimalSeparator) != std::string::npos)
        while (Mantissa.back() == '0')
            Mantissa.pop_back();
    if (Mantissa.back() == DecimalSeparator) Mantissa.pop_back();
    return Mantissa + General.substr(E);
}
} // namespace

std::string FormatFixed(double Value, int Decimals) {
    char Buf[64];
    std::snprintf(Buf, sizeof Buf, "%.*f", Decimals, Value);
    return Buf;
}

std::string PadText(const std::string& Text, size_t Width, bool AlignLeft) {
    if (Text.size() >= Width) return Text;
    const std::string Fill(Width - Text.size(), ' ');
    return AlignLeft ? Text + Fill : Fill + Text;
}

std::string FormatEngineering(double Value) {
    static const char Prefixes[] = "Mk munpf";
    const bool Negative = Value < 0;
    double X = std::fabs(Value);
    int Index = 3;
    if (X != 0) {
        Index = 1;
        X = X / 1000000;
        // Below the prefixes the search stops: the smallest numbers divide to 0 above, and
        // would never reach 1 again.
        while (X < 1 && Index <= 8) {
            ++Index;
            X = X * 1000;
        }
    }
    if (Index > 8) return ShortExponent(FormatGeneral(Value));
    std::string S = FormatGeneral(X);
    while (!S.empty() && S.front() == ' ')
        S.erase(S.begin());
    while (!S.empty() && S.back() == ' ')
        S.pop_back();
    if (S.find('E') == std::string::npos) {
        while (S.size() > 6 && S.back() >= '0' && S.back() <= '9')
            S.pop_back();
    }
    if (Negative) S.insert(S.begin(), '-');
    const char P = Prefixes[Index - 1];
    if (P != ' ') S += P;
    return S;
}

std::string FormatElement(int Kind, double Primary, double Secondary) {
    const TElementKindInfo* Info =
        Kind >= 0 && Kind <= 255 ? FindElementKind(static_cast<TElementKind>(Kind)) : nullptr;
    if (!Info) throw std::runtime_error("Element type not handled in FormatElement()");
    std::string S = FormatEngineering(Primary) + std::string(Info->Unit);
    if (Info->BracketSlot != 0) S += " (" + FormatEngineering(Secondary) + "#)";
    return S;
}

std::string EchoName(std::string_view Text, size_t MaxLength) {
    // Pieces of one shown character each: a UTF-8 sequence, or an escape of four.
    std::string Out, Cut;
    size_t Shown = 0;
    bool Fits = true, CutOpen = true;
    for (size_t i = 0; i < Text.size();) {
        const auto C = static_cast<unsigned char>(Text[i]);
        std::string Piece;
        size_t Width = 1;
        if (C < 0x20 || C == 0x7f) {
            char Hex[8];
            std::snprintf(Hex, sizeof Hex, "\\x%02X", C);
            Piece = Hex;
            Width = Piece.size();
            ++i;
        } else {
            size_t End = i + 1;
            while (C >= 0xC0 && End < Text.size() &&
                   (static_cast<unsigned char>(Text[End]) & 0xC0) == 0x80)
                ++End;
            Piece.assign(Text.substr(i, End - i));
            i = End;
        }
        CutOpen = CutOpen && Shown + Width + 3 <= MaxLength;
        if (CutOpen) Cut += Piece;
        Shown += Width;
        if (Shown > MaxLength) {
            Fits = false;
            break;
        }
        Out += Piece;
    }
    return Fits ? Out : Cut + "...";
}

void AppendCsvField(std::string& Out, std::string_view Field) {
    if (Field.find_first_of(",\"\r\n") == std::string_view::npos) {
        Out += Field;
        return;
    }
    Out += '"';
    for (const char C : Field) {
        if (C == '"') Out += '"';
        Out += C;
    }
    Out += '"';
}

void AppendDigits(std::string& Out, double Value) {
    std::array<char, 40> Buf;
    // The fewest digits that read back to the same double: 0.0047, not 0.0047000000000000002.
    // Values a person types stay in fixed point (0.0001, 100000); only the very small and the
    // very large take an exponent.
    const double Size = std::fabs(Value);
    const bool Fixed = Size == 0 || (Size >= 1e-5 && Size < 1e16);
    const auto R =
        Fixed ? std::to_chars(Buf.data(), Buf.data() + Buf.size(), Value, std::chars_format::fixed)
              : std::to_chars(Buf.data(), Buf.data() + Buf.size(), Value);
    Out.append(Buf.data(), R.ptr);
}
