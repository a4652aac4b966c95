/*
 * Converts between doubles and text with a one-letter prefix, and tells which element values have
 * limits. Both directions use a 1-based index into ValuePrefixes: index 1 stands for 1e6, each
 * further index for a thousandth of the one before, so index 3 is the plain number. The limits are
 * constants looked up by element kind and value slot, and BoundedValues pairs them with the values
 * of a whole block. Text or numbers that cannot be converted raise std::runtime_error.
 */
#include "uValueText.h"

#include "uCoreBlock.h"
#include "uFormat.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

// Gives 0 for a letter that is no prefix, so the result must be tested before it is used as an
// index.
int PrefixIndex(char Letter) {
    const size_t At = ValuePrefixes.find(Letter);
    return At == std::string_view::npos ? 0 : static_cast<int>(At) + 1;
}

// Index 3 gives 1e6 / 1000 / 1000 = 1, and 2.2 at index 6 gives 2.2e6 divided by 1000 five times,
// 2.2e-9.
double ScaleByPrefix(double Number, int Index) {
    double V = Number * 1e6;
    for (int I = 1; I < Index; ++I)
        V = V / 1000;
    return V;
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
    if (!Rest.empty()) {
        if (const int Found = PrefixIndex(Rest.back()); Found > 0) {
            Index = Found;
            Rest.remove_suffix(1);
        }
    }
    double V = 0;
    const char* End = Rest.data() + Rest.size();
    const auto R = std::from_chars(Rest.data(), End, V);
    // The number must fill the rest of the text, so a blank between number and prefix is refused.
    // from_chars also reads words for infinity and NaN, which the finite test turns away.
    if (Rest.empty() || R.ec != std::errc() || R.ptr != End || !std::isfinite(V))
        throw std::runtime_error("\"" + std::string(Whole) + "\" is an invalid float");
    return ScaleByPrefix(V, Index);
}

namespace {
constexpr const char* ResistorHelp = "rplx2help/edit_resistor_properties.html";
constexpr const char* CurrentHelp = "rplx2help/edit_current_properties.html";
constexpr TValueLimit Resistance{
    0.001, false, 1e9, "Resistor value must be in the range 0.001 to 1E9 ohms", ResistorHelp};
// The lower end sits a little under the 0.001uF of the message, so 1n passes.
constexpr TValueLimit Capacitance{9.9e-10, false, 1,
                                  "Capacitor value must be in the range 0.001uF to 1,000,000uF",
                                  "rplx2help/edit_capacitor_properties.html"};
constexpr TValueLimit Inductance{0.001, false, 250,
                                 "Inductor value must be in the range 1mH to 250H",
                                 "rplx2help/edit_inductor_properties.html"};
constexpr TValueLimit InductorDCR{
    0.001, false, 10000, "Resistor value must be in the range 0.001 to 10k ohms", ResistorHelp};
constexpr TValueLimit TransformerVoltage{2, false, 50000,
                                         "Transformer voltage must be in the range 2V to 50kV",
                                         "rplx2help/edit_transformer_properties.html"};
constexpr TValueLimit SourceResistance{
    0.001, false, 100000, "Source resistance value must be in the range 0.001 to 100k ohms",
    ResistorHelp};
// The sink takes exactly 1000 A although its message says "less than".
constexpr TValueLimit SinkCurrent{
    0, true, 1000, "Current value must greater than 0.0 and less than 1000.0 amps", CurrentHelp};
constexpr TValueLimit SinkStepTime{
    0, false, 1000, "Time value must be in the range 0.0 to 1000.0 seconds", CurrentHelp};
} // namespace

// Slots 1 to 4 are Value1 to Value4 of an element. nullptr means the slot has no limit; otherwise
// the pointer is to a constant that lasts for the whole program.
const TValueLimit* ValueLimitFor(TElementKind Kind, int Slot) {
    switch (Kind) {
    case TElementKind::ekTransformer:
        return Slot == 1 ? &TransformerVoltage : Slot == 4 ? &SourceResistance : nullptr;
    case TElementKind::ekCapacitor:
        return Slot == 1 ? &Capacitance : Slot == 4 ? &Resistance : nullptr;
    case TElementKind::ekInductor:
        return Slot == 1 ? &Inductance : Slot == 4 ? &InductorDCR : nullptr;
    case TElementKind::ekLoadResistor:
    case TElementKind::ekSeriesResistor:
        return Slot == 1 ? &Resistance : nullptr;
    case TElementKind::ekCurrentSink:
        return Slot == 1 || Slot == 2 ? &SinkCurrent : Slot == 3 ? &SinkStepTime : nullptr;
    case TElementKind::ekRectifier:
        return nullptr;
    }
    return nullptr;
}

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
    // The negated comparison refuses NaN along with negative numbers.
    if (!(Value >= 0) || !std::isfinite(Value))
        throw std::runtime_error("Value out of range in TPropertyForm::FormatValue()");
    double V = Value;
    int Index = 3;
    // Zero would never reach 1 by multiplying, so it keeps index 3 and is written without scaling.
    if (V != 0) {
        V = V / 1e6;
        Index = 1;
        // Looks for the largest prefix that leaves at least 1 before the point: 0.0047 starts as
        // 4.7e-9 at index 1 and becomes 4.7 at index 4. A value of 1e6 or more stays at index 1,
        // and one below about 1e-15 runs past index 8 and is refused.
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
