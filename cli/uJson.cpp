#include "uJson.h"

#include "uFormat.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <vector>

namespace {

// Walks the text for the parser and leaves the place it has reached where the SAX handler
// can see it, so refusals of our own can name a line and a column too.
struct TTracingIterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* At;
    const char** Reached;

    reference operator*() const { return *At; }
    TTracingIterator& operator++() {
        *Reached = ++At;
        return *this;
    }
    TTracingIterator operator++(int) {
        TTracingIterator Old = *this;
        ++*this;
        return Old;
    }
    bool operator==(const TTracingIterator& Other) const { return At == Other.At; }
    bool operator!=(const TTracingIterator& Other) const { return At != Other.At; }
};

// Builds the document and refuses what nlohmann-json would take but a design must not hold.
class TStrictBuilder : public nlohmann::json_sax<TJson> {
public:
    TStrictBuilder(std::string_view Source, const char* const& Position)
        : Text(Source), Reached(Position) {}

    TJson Root;

    bool null() override { return Put(nullptr); }
    bool boolean(bool Value) override { return Put(Value); }
    // Every number is a double, as the design values are; only "-0" reads as integer zero.
    bool number_integer(number_integer_t Value) override {
        return Put(Value == 0 ? -0.0 : static_cast<double>(Value));
    }
    bool number_unsigned(number_unsigned_t Value) override {
        return Put(static_cast<double>(Value));
    }
    bool number_float(number_float_t Value, const string_t&) override { return Put(Value); }
    bool string(string_t& Value) override { return Put(std::move(Value)); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return Open(TJson::object()); }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(TJson::array()); }
    bool end_array() override { return Close(); }

    bool key(string_t& Name) override {
        auto& Members = Open_.back()->get_ref<TJson::object_t&>();
        const auto [At, Added] = Members.try_emplace(Name);
        if (!Added) Fail(KeyStart(), "duplicate member \"" + Name + "\"");
        Slot = &At->second;
        return true;
    }

    bool parse_error(std::size_t Position, const std::string&,
                     const nlohmann::detail::exception& Error) override {
        // The library's text after its own position prefix, e.g. "syntax error while parsing
        // value - invalid literal; last read: 'tru'".
        std::string What = Error.what();
        if (const size_t Tag = What.find("] ");
            What.rfind("[json.exception.", 0) == 0 && Tag != std::string::npos)
            What.erase(0, Tag + 2);
        if (What.rfind("parse error", 0) == 0) {
            const size_t Colon = What.find(": ");
            What.erase(0, Colon == std::string::npos ? What.size() : Colon + 2);
        }
        // The token the library echoes can be a whole unterminated string.
        if (const size_t Read = What.find("last read: '"); Read != std::string::npos) {
            const size_t From = Read + 12;
            const size_t Expected = What.find("'; expected", From);
            const size_t To = Expected != std::string::npos ? Expected : What.size() - 1;
            What.replace(From, To - From, EchoName(What.substr(From, To - From)));
        }
        Fail(Position > 0 ? Position - 1 : 0, What);
    }

private:
    bool Put(TJson Value) {
        if (Open_.empty()) {
            Root = std::move(Value);
            Last = &Root;
        } else if (Open_.back()->is_array()) {
            Open_.back()->push_back(std::move(Value));
            Last = &Open_.back()->back();
        } else {
            *Slot = std::move(Value);
            Last = Slot;
        }
        return true;
    }
    bool Open(TJson Container) {
        if (Open_.size() >= static_cast<size_t>(MaxJsonDepth))
            Fail(static_cast<size_t>(Reached - Text.data()) - 1, "nested too deeply");
        Put(std::move(Container));
        Open_.push_back(Last);
        return true;
    }
    bool Close() {
        Open_.pop_back();
        return true;
    }

    // The parser has just read the closing quote of a member name: the opening one is the
    // nearest quote before it that no odd run of backslashes escapes.
    size_t KeyStart() const {
        size_t i = static_cast<size_t>(Reached - Text.data()) - 1;
        while (i > 0) {
            --i;
            if (Text[i] != '"') continue;
            size_t Slashes = 0;
            while (i > Slashes && Text[i - 1 - Slashes] == '\\')
                ++Slashes;
            if (Slashes % 2 == 0) return i;
        }
        return 0;
    }

    [[noreturn]] void Fail(size_t Offset, const std::string& What) const {
        size_t Line = 1, Column = 1;
        for (size_t i = 0; i < Offset && i < Text.size(); ++i) {
            if (Text[i] == '\n')
                ++Line, Column = 1;
            else
                ++Column;
        }
        throw TJsonError("line " + std::to_string(Line) + ", column " + std::to_string(Column) +
                         ": " + What);
    }

    std::string_view Text;
    const char* const& Reached;
    std::vector<TJson*> Open_;
    TJson* Slot = nullptr;
    TJson* Last = nullptr;
};

} // namespace

const char* JsonKindName(const TJson& Value) {
    switch (Value.type()) {
    case TJson::value_t::null:
        return "null";
    case TJson::value_t::boolean:
        return "a boolean";
    case TJson::value_t::number_integer:
    case TJson::value_t::number_unsigned:
    case TJson::value_t::number_float:
        return "a number";
    case TJson::value_t::string:
        return "a string";
    case TJson::value_t::array:
        return "an array";
    case TJson::value_t::object:
        return "an object";
    default:
        return "?";
    }
}

TJson ParseJson(std::string_view Text) {
    const char* Reached = Text.data();
    TStrictBuilder Builder(Text, Reached);
    const TTracingIterator First{Text.data(), &Reached};
    const TTracingIterator Last{Text.data() + Text.size(), &Reached};
    TJson::sax_parse(First, Last, &Builder);
    return std::move(Builder.Root);
}

std::string JsonString(std::string_view Text) {
    std::string Out =
        TJson(std::string(Text)).dump(-1, ' ', false, TJson::error_handler_t::replace);
    // DEL is valid JSON as it is, but no terminal should receive it raw.
    for (size_t At = Out.find('\x7f'); At != std::string::npos; At = Out.find('\x7f', At))
        Out.replace(At, 1, "\\u007f");
    return Out;
}

std::string NumberDigits(double Value) {
    if (std::isnan(Value)) return "nan";
    if (std::isinf(Value)) return Value < 0 ? "-inf" : "inf";
    std::string Out;
    AppendDigits(Out, Value);
    return Out;
}

std::string JsonNumber(double Value) {
    if (!std::isfinite(Value)) return "null";
    return NumberDigits(Value);
}
