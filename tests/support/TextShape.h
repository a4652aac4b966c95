// Plain checks of a text's shape for the tests, in place of regular expressions (which cost
// seconds of compile time in every test file that uses them).
// In a pattern '#' is one digit, '*' one or more digits, '_' one or more spaces and "[ab]" one
// of the characters listed; every other character stands for itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text_shape {

inline bool IsDigit(char C) {
    return C >= '0' && C <= '9';
}

// Length of the part of Text from At that has the shape of Pattern, or npos. Runs of digits and
// spaces are taken whole, which is all the patterns of the tests need.
inline size_t MatchAt(std::string_view Text, size_t At, std::string_view Pattern) {
    size_t t = At;
    for (size_t p = 0; p < Pattern.size(); ++p) {
        const char P = Pattern[p];
        if (P == '*' || P == '_') {
            const size_t From = t;
            while (t < Text.size() && (P == '*' ? IsDigit(Text[t]) : Text[t] == ' '))
                ++t;
            if (t == From) return std::string_view::npos;
        } else if (P == '[') {
            const size_t Close = Pattern.find(']', p + 1);
            if (Close == std::string_view::npos || t >= Text.size() ||
                Pattern.substr(p + 1, Close - p - 1).find(Text[t]) == std::string_view::npos)
                return std::string_view::npos;
            ++t;
            p = Close;
        } else {
            if (t >= Text.size() || (P == '#' ? !IsDigit(Text[t]) : Text[t] != P))
                return std::string_view::npos;
            ++t;
        }
    }
    return t - At;
}

// True when the whole of Text has the shape of Pattern.
inline bool HasShape(std::string_view Text, std::string_view Pattern) {
    return MatchAt(Text, 0, Pattern) == Text.size();
}

// True when some part of Text has the shape of Pattern.
inline bool ContainsShape(std::string_view Text, std::string_view Pattern) {
    for (size_t At = 0; At <= Text.size(); ++At)
        if (MatchAt(Text, At, Pattern) != std::string_view::npos) return true;
    return false;
}

// Text with every copy of From replaced by To.
inline std::string ReplaceAll(std::string Text, std::string_view From, std::string_view To) {
    for (size_t At = Text.find(From); At != std::string::npos; At = Text.find(From, At + To.size()))
        Text.replace(At, From.size(), To);
    return Text;
}

} // namespace text_shape
