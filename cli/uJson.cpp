#include "uJson.h"

#include "uStream.h"

#include <charconv>
#include <cmath>

namespace {

// Length of the valid UTF-8 sequence at Text[i], 0 when invalid (overlong forms, surrogates
// and values above U+10FFFF included).
size_t Utf8Length(std::string_view Text, size_t i) {
    const auto B = [&](size_t k) { return static_cast<unsigned char>(Text[i + k]); };
    const unsigned char C = B(0);
    if (C < 0x80) return 1;
    size_t N;
    uint32_t Min;
    uint32_t V;
    if ((C & 0xE0) == 0xC0) N = 2, Min = 0x80, V = C & 0x1F;
    else if ((C & 0xF0) == 0xE0) N = 3, Min = 0x800, V = C & 0x0F;
    else if ((C & 0xF8) == 0xF0) N = 4, Min = 0x10000, V = C & 0x07;
    else return 0;
    if (i + N > Text.size()) return 0;
    for (size_t k = 1; k < N; ++k) {
        if ((B(k) & 0xC0) != 0x80) return 0;
        V = (V << 6) | (B(k) & 0x3F);
    }
    if (V < Min || V > 0x10FFFF || (V >= 0xD800 && V <= 0xDFFF)) return 0;
    return N;
}


class TParser {
public:
    explicit TParser(std::string_view AText) : Text(AText) {}

    TJsonValue Document() {
        SkipSpace();
        TJsonValue V = Value(0);
        SkipSpace();
        if (Pos != Text.size()) Fail("unexpected text after the value");
        return V;
    }

private:
    [[noreturn]] void Fail(const std::string& What) const {
        size_t Line = 1, Column = 1;
        for (size_t i = 0; i < Pos && i < Text.size(); ++i) {
            if (Text[i] == '\n') ++Line, Column = 1;
            else ++Column;
        }
        throw TJsonError("line " + std::to_string(Line) + ", column " + std::to_string(Column) +
                         ": " + What);
    }

    bool AtEnd() const { return Pos >= Text.size(); }
    char Peek() const { return AtEnd() ? '\0' : Text[Pos]; }

    void SkipSpace() {
        while (!AtEnd() && (Text[Pos] == ' ' || Text[Pos] == '\t' || Text[Pos] == '\n' ||
                            Text[Pos] == '\r'))
            ++Pos;
    }

    void Expect(char C) {
        if (Peek() != C) Fail(std::string("'") + C + "' expected");
        ++Pos;
    }

    void Word(std::string_view W) {
        if (Text.substr(Pos, W.size()) != W) Fail("unknown word");
        Pos += W.size();
    }

    TJsonValue Value(int Depth) {
        if (Depth >= MaxJsonDepth) Fail("nested too deeply");
        TJsonValue V;
        switch (Peek()) {
        case '{': Object(V, Depth); break;
        case '[': Array(V, Depth); break;
        case '"':
            V.Kind = TJsonValue::TKind::String;
            V.String = String();
            break;
        case 't':
            Word("true");
            V.Kind = TJsonValue::TKind::Bool;
            V.Bool = true;
            break;
        case 'f':
            Word("false");
            V.Kind = TJsonValue::TKind::Bool;
            break;
        case 'n': Word("null"); break;
        default:
            if (Peek() == '-' || (Peek() >= '0' && Peek() <= '9')) {
                V.Kind = TJsonValue::TKind::Number;
                V.Number = Number();
            } else {
                Fail(AtEnd() ? "value expected, the text ends" : "value expected");
            }
        }
        return V;
    }

    void Object(TJsonValue& V, int Depth) {
        V.Kind = TJsonValue::TKind::Object;
        Expect('{');
        SkipSpace();
        if (Peek() == '}') {
            ++Pos;
            return;
        }
        for (;;) {
            SkipSpace();
            if (Peek() != '"') Fail("member name expected");
            const size_t KeyPos = Pos;
            std::string Key = String();
            for (const std::string& K : V.Keys)
                if (K == Key) {
                    Pos = KeyPos;
                    Fail("duplicate member \"" + Key + "\"");
                }
            SkipSpace();
            Expect(':');
            SkipSpace();
            V.Keys.push_back(std::move(Key));
            V.Items.push_back(Value(Depth + 1));
            SkipSpace();
            if (Peek() == ',') {
                ++Pos;
                continue;
            }
            Expect('}');
            return;
        }
    }

    void Array(TJsonValue& V, int Depth) {
        V.Kind = TJsonValue::TKind::Array;
        Expect('[');
        SkipSpace();
        if (Peek() == ']') {
            ++Pos;
            return;
        }
        for (;;) {
            SkipSpace();
            V.Items.push_back(Value(Depth + 1));
            SkipSpace();
            if (Peek() == ',') {
                ++Pos;
                continue;
            }
            Expect(']');
            return;
        }
    }

    uint32_t Hex4() {
        if (Pos + 4 > Text.size()) Fail("four hex digits expected");
        uint32_t V = 0;
        for (int k = 0; k < 4; ++k) {
            const char C = Text[Pos++];
            V <<= 4;
            if (C >= '0' && C <= '9') V |= C - '0';
            else if (C >= 'a' && C <= 'f') V |= C - 'a' + 10;
            else if (C >= 'A' && C <= 'F') V |= C - 'A' + 10;
            else Fail("four hex digits expected");
        }
        return V;
    }

    std::string String() {
        Expect('"');
        std::string Out;
        for (;;) {
            if (AtEnd()) Fail("unterminated string");
            const unsigned char C = static_cast<unsigned char>(Text[Pos]);
            if (C == '"') {
                ++Pos;
                return Out;
            }
            if (C < 0x20) Fail("control character in a string");
            if (C == '\\') {
                ++Pos;
                if (AtEnd()) Fail("unterminated string");
                const char E = Text[Pos++];
                switch (E) {
                case '"': Out += '"'; break;
                case '\\': Out += '\\'; break;
                case '/': Out += '/'; break;
                case 'b': Out += '\b'; break;
                case 'f': Out += '\f'; break;
                case 'n': Out += '\n'; break;
                case 'r': Out += '\r'; break;
                case 't': Out += '\t'; break;
                case 'u': {
                    uint32_t U = Hex4();
                    if (U >= 0xD800 && U <= 0xDBFF) {
                        if (Text.substr(Pos, 2) != "\\u") Fail("unpaired surrogate");
                        Pos += 2;
                        const uint32_t Low = Hex4();
                        if (Low < 0xDC00 || Low > 0xDFFF) Fail("unpaired surrogate");
                        U = 0x10000 + ((U - 0xD800) << 10) + (Low - 0xDC00);
                    } else if (U >= 0xDC00 && U <= 0xDFFF) {
                        Fail("unpaired surrogate");
                    }
                    AppendUtf8(Out, U);
                    break;
                }
                default: --Pos; Fail("unknown escape");
                }
                continue;
            }
            const size_t N = Utf8Length(Text, Pos);
            if (N == 0) Fail("invalid UTF-8");
            Out.append(Text.substr(Pos, N));
            Pos += N;
        }
    }

    // Decimal order of magnitude of a well-formed number: above 0 it overflowed, else it
    // underflowed.
    static long long Magnitude(std::string_view N) {
        long long Mag = 0;
        bool SeenNonZero = false, AfterPoint = false;
        size_t i = N[0] == '-' ? 1 : 0;
        for (; i < N.size() && N[i] != 'e' && N[i] != 'E'; ++i) {
            if (N[i] == '.') {
                AfterPoint = true;
            } else if (!SeenNonZero) {
                if (N[i] != '0') SeenNonZero = true;
                if (SeenNonZero && !AfterPoint) ++Mag;
                else if (!SeenNonZero && AfterPoint) --Mag;
            } else if (!AfterPoint) {
                ++Mag;
            }
        }
        long long Exp = 0;
        bool NegExp = false;
        if (i < N.size()) {
            ++i;
            if (N[i] == '+' || N[i] == '-') NegExp = N[i++] == '-';
            for (; i < N.size(); ++i)
                if (Exp < 1000000000) Exp = Exp * 10 + (N[i] - '0');
        }
        return Mag + (NegExp ? -Exp : Exp);
    }

    double Number() {
        const size_t Start = Pos;
        auto Digits = [&] {
            const size_t From = Pos;
            while (!AtEnd() && Text[Pos] >= '0' && Text[Pos] <= '9') ++Pos;
            if (Pos == From) Fail("digit expected");
        };
        if (Peek() == '-') ++Pos;
        if (Peek() == '0') {
            ++Pos;
        } else {
            Digits();
        }
        if (Peek() == '.') {
            ++Pos;
            Digits();
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++Pos;
            if (Peek() == '+' || Peek() == '-') ++Pos;
            Digits();
        }
        double V = 0;
        const char* First = Text.data() + Start;
        const char* Last = Text.data() + Pos;
        const auto R = std::from_chars(First, Last, V);
        // Out of range keeps the sign: the caller decides what an infinite number means.
        if (R.ec == std::errc::result_out_of_range) {
            const bool Negative = *First == '-';
            return Magnitude(std::string_view(First, Last - First)) > 0
                       ? (Negative ? -HUGE_VAL : HUGE_VAL)
                       : (Negative ? -0.0 : 0.0);
        }
        if (R.ec != std::errc() || R.ptr != Last) {
            Pos = Start;
            Fail("unreadable number");
        }
        return V;
    }

    std::string_view Text;
    size_t Pos = 0;
};

} // namespace

const TJsonValue* TJsonValue::Find(std::string_view Key) const {
    for (size_t i = 0; i < Keys.size(); ++i)
        if (Keys[i] == Key) return &Items[i];
    return nullptr;
}

const char* JsonKindName(TJsonValue::TKind Kind) {
    switch (Kind) {
    case TJsonValue::TKind::Null: return "null";
    case TJsonValue::TKind::Bool: return "a boolean";
    case TJsonValue::TKind::Number: return "a number";
    case TJsonValue::TKind::String: return "a string";
    case TJsonValue::TKind::Array: return "an array";
    case TJsonValue::TKind::Object: return "an object";
    }
    return "?";
}

TJsonValue ParseJson(std::string_view Text) { return TParser(Text).Document(); }

std::string JsonString(std::string_view Text) {
    static const char Hex[] = "0123456789abcdef";
    std::string Out = "\"";
    for (size_t i = 0; i < Text.size();) {
        const unsigned char C = static_cast<unsigned char>(Text[i]);
        if (C >= 0x80) {
            const size_t N = Utf8Length(Text, i);
            if (N == 0) {
                Out += "\\ufffd";
                ++i;
            } else {
                Out.append(Text.substr(i, N));
                i += N;
            }
            continue;
        }
        switch (C) {
        case '"': Out += "\\\""; break;
        case '\\': Out += "\\\\"; break;
        case '\n': Out += "\\n"; break;
        case '\r': Out += "\\r"; break;
        case '\t': Out += "\\t"; break;
        case '\b': Out += "\\b"; break;
        case '\f': Out += "\\f"; break;
        default:
            if (C < 0x20 || C == 0x7F) {
                Out += "\\u00";
                Out += Hex[C >> 4];
                Out += Hex[C & 15];
            } else {
                Out += static_cast<char>(C);
            }
        }
        ++i;
    }
    return Out + "\"";
}

std::string Digits17(double Value) {
    if (std::isnan(Value)) return "nan";
    if (std::isinf(Value)) return Value < 0 ? "-inf" : "inf";
    char Buf[64];
    const auto R = std::to_chars(Buf, Buf + sizeof Buf, Value, std::chars_format::general, 17);
    return std::string(Buf, R.ptr);
}

std::string JsonNumber(double Value) {
    if (!std::isfinite(Value)) return "null";
    return Digits17(Value);
}
