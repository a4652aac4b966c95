/*
 * Converts between numbers and text with one prefix letter, and finds the range an element value
 * must keep. Parsing splits off the prefix, reads the rest as a plain number and scales it;
 * formatting walks the same index upward until the number reaches 1. Both count positions in
 * ValuePrefixes from 1, so its order fixes the scale.
 */
#include "uValueText.h"

#include "uCoreBlock.h"
#include "uElementKinds.h"
#include "uFormat.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

int PrefixIndex(char Letter) {
    const size_t At = ValuePrefixes.find(Letter);
    return At == std::string_view::npos ? 0 : static_cast<int>(At) + 1;
}

double ScaleByPrefix(double Number, int Index) {
    // 4.7 with index 5 (u) becomes 4.7e6 and is divided four times, giving 4.7e-6.
    double V = Number * 1e6;
    for (int I = 1; I < Index; ++I)
        V = V / 1000;
    return V;
}

TPrefix TrailingPrefix(std::string_view Text) {
    constexpr std::string_view Micros[] = {"\xc2\xb5", "\xce\xbc"};
    for (const std::string_view Micro : Micros)
        if (Text.ends_with(Micro)) return {PrefixIndex('u'), Micro.size(), 1};
    if (Text.size() >= 3) {
        const std::string_view Tail = Text.substr(Text.size() - 3);
        const auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; };
        if (Lower(Tail[0]) == 'm' && Lower(Tail[1]) == 'e' && Lower(Tail[2]) == 'g')
            return {PrefixIndex('M'), 3, 3};
    }
    if (!Text.empty())
        if (const int Found = PrefixIndex(Text.back()); Found > 0) return {Found, 1, 1};
    return {};
}

double ParsePrefixedValue(std::string_view Text) {
    std::string_view Rest = Text;
    while (!Rest.empty() && Rest.front() == ' ')
        Rest.remove_prefix(1);
    while (!Rest.empty() && Rest.back() == ' ')
        Rest.remove_suffix(1);
    // The message names the text as written, not what is left once a prefix letter is taken.
    const std::string_view Whole = Rest;
    int Index = 3;
    if (const TPrefix Prefix = TrailingPrefix(Rest); Prefix.Index > 0) {
        Index = Prefix.Index;
        Rest.remove_suffix(Prefix.Bytes);
    }
    double V = 0;
    const char* End = Rest.data() + Rest.size();
    const auto R = std::from_chars(Rest.data(), End, V);
    // from_chars stops at the first character it cannot use, so the blank left over from "10 u" is
    // refused; "infinity" parses but is not finite.
    if (Rest.empty() || R.ec != std::errc() || R.ptr != End || !std::isfinite(V))
        throw std::runtime_error("\"" + std::string(Whole) + "\" is an invalid float");
    return ScaleByPrefix(V, Index);
}

const TValueLimit* ValueLimitFor(TElementKind Kind, int Slot) {
    const TKindValue* Value = FindKindValue(Kind, Slot);
    return Value ? &Value->Limit : nullptr;
}

// The entries point at the block's elements without owning them, so they must not outlive those.
std::vector<TBoundedValue> BoundedValues(const TBlock& Block) {
    std::vector<TBoundedValue> Values;
    for (const auto& E : Block.Elements) {
        const TValueRef Refs[] = {E->Value1, E->Value2, E->Value3, E->Value4};
        for (int Slot = 1; Slot <= 4; ++Slot)
            if (const TValueLimit* Limit = ValueLimitFor(E->Kind, Slot))
                Values.push_back({E.get(), Slot, Refs[Slot - 1], Limit});
    }
    return Values;
}

std::string FormatPrefixedValue(double Value) {
    // Written as a negation so that NaN is refused too.
    if (!(Value >= 0) || !std::isfinite(Value))
        throw std::runtime_error("Value out of range in TPropertyForm::FormatValue()");
    double V = Value;
    int Index = 3;
    // Zero would never reach 1 in the loop, so it keeps the blank prefix.
    if (V != 0) {
        V = V / 1e6;
        Index = 1;
        // 4.7e-5 starts as 4.7e-11 and reaches 47 at index 5, the u; a value still below 1 at
        // index 8 leaves with 9 and raises.
        while (V < 1 && Index <= 8) {
            V = V * 1000;
            ++Index;
        }
    }
    if (Index > 8) throw std::runtime_error("Value out of range in TPropertyForm::FormatValue()");
    std::string S = FormatGeneral(V);
    if (ValuePrefixes[Index - 1] != ' ') S += ValuePrefixes[Index - 1];
    return S;
}
