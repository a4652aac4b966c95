// Numbers with one SI prefix letter as the property dialogs read them, and the range every
// element value must keep, shared by the dialogs and the sweeps.
#pragma once

#include "uCoreElement.h"

#include <string>
#include <string_view>
#include <vector>

class TBlock;

// Index 1 "M" (x1e6) to 8 "f" (x1e-15); index 3 is the blank, no prefix.
inline constexpr std::string_view ValuePrefixes = "Mk munpf";

// The index of a prefix letter (case-sensitive: "M" mega, "m" milli), 0 for any other.
int PrefixIndex(char Letter);
// Number x 1e6, then divided by 1000 (Index - 1) times: the dialogs' own arithmetic, so a
// value typed in either place is the same double.
double ScaleByPrefix(double Number, int Index);

// The prefix that ends Text: SPICE's "meg" in any case (mega), the micro sign (U+00B5 or
// U+03BC in UTF-8), or one letter of ValuePrefixes. "M" stays mega, as the dialogs read it.
struct TPrefix {
    int Index = 0;      // as PrefixIndex gives it; 0 when Text ends in no prefix
    size_t Bytes = 0;   // UTF-8 bytes the prefix takes
    int Characters = 0; // characters (UTF-16 units) the prefix takes
};
TPrefix TrailingPrefix(std::string_view Text);

// A number in C notation with an optional prefix ("4.7u", "4.7\u00b5", "2.2M", "2.2meg", "10").
// Raises
// "\"<text>\" is an invalid float" for anything else, the empty text included, naming the
// whole text with its prefix letter ("\"nan\"", not "\"na\"").
double ParsePrefixedValue(std::string_view Text);

// A value's valid range, both ends included unless MinExcluded, and the dialogs' message.
struct TValueLimit {
    double Min;
    bool MinExcluded;
    double Max;
    const char* Message;
    const char* HelpKeyword;
    bool Contains(double Value) const {
        return (MinExcluded ? Value > Min : Value >= Min) && Value <= Max;
    }
};

// The range of an element kind's Value1..Value4 (Slot 1..4); null for a value the kind has no
// number field for.
const TValueLimit* ValueLimitFor(TElementKind Kind, int Slot);

// A value of a block's element that has a range: its element, slot, reference and range.
struct TBoundedValue {
    const TElement* Element;
    int Slot;
    TValueRef Ref;
    const TValueLimit* Limit;
};
// Every value of the block's elements that has a range, element by element, slot 1 to 4: what
// the property dialogs let the user edit, and so every number of the block's record.
std::vector<TBoundedValue> BoundedValues(const TBlock& Block);

// The text the property dialogs show for a value >= 0, with the core's decimal separator:
// 4.7e-5 -> "47u", 250 -> "250". Raises "Value out of range in TPropertyForm::FormatValue()"
// for a value it cannot show.
std::string FormatPrefixedValue(double Value);
