// A small strict JSON reader (RFC 8259) and the writing helpers of rplx2-sim.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class TJsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TJsonValue {
    enum class TKind { Null, Bool, Number, String, Array, Object };
    TKind Kind = TKind::Null;
    bool Bool = false;
    double Number = 0;
    std::string String;
    // Array elements, or object member values in document order.
    std::vector<TJsonValue> Items;
    // Object member names, parallel to Items.
    std::vector<std::string> Keys;

    // The member of that name, or null when there is none.
    const TJsonValue* Find(std::string_view Key) const;
};

const char* JsonKindName(TJsonValue::TKind Kind);

// Parses one JSON text. Raises TJsonError "line L, column C: problem" for anything that is
// not strict JSON: trailing commas, comments, NaN, duplicate member names, invalid UTF-8,
// nesting deeper than MaxJsonDepth, text after the value.
constexpr int MaxJsonDepth = 64;
TJsonValue ParseJson(std::string_view Text);

// A quoted, escaped JSON string; bytes that are not valid UTF-8 become U+FFFD.
std::string JsonString(std::string_view Text);
// 17 significant digits, so the text reads back to the same double; null when not finite.
std::string JsonNumber(double Value);
// The same digits for CSV; "nan", "inf" and "-inf" when not finite.
std::string Digits17(double Value);
