// JSON for rplx2-sim: a strict reader over nlohmann-json and the writing helpers whose number
// text reads back to the same double.
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

using TJson = nlohmann::json;

class TJsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "a number", "an object", ...: the kind of a value as error texts name it.
const char* JsonKindName(const TJson& Value);

// Parses one JSON text; every number arrives as a double. Raises TJsonError
// "line L, column C: problem" for anything that is not strict JSON (trailing commas, comments,
// NaN, invalid UTF-8, text after the value), for duplicate member names, for nesting deeper
// than MaxJsonDepth and for a number beyond the range of a double.
constexpr int MaxJsonDepth = 64;
TJson ParseJson(std::string_view Text);

// A quoted, escaped JSON string; bytes that are not valid UTF-8 become U+FFFD.
std::string JsonString(std::string_view Text);
// The shortest text that reads back to the same double; null when not finite.
std::string JsonNumber(double Value);
// The same digits for CSV; "nan", "inf" and "-inf" when not finite.
std::string NumberDigits(double Value);
