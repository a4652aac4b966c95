// Design-file bytes built value by value, as the writer writes them, for tests that mutate
// records.
#pragma once

#include "uStream.h"

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>

namespace stream_bytes {

inline std::string Float(double D) {
    std::ostringstream Out;
    TValueWriter W(Out);
    W.WriteFloat(D);
    return Out.str();
}
inline std::string Str(const std::string& S) {
    std::ostringstream Out;
    TValueWriter W(Out);
    W.WriteString(S);
    return Out.str();
}
inline std::string Int(int64_t I) {
    std::ostringstream Out;
    TValueWriter W(Out);
    W.WriteInteger(I);
    return Out.str();
}
// A block record: its class, then its numbers.
inline std::string Record(const std::string& Class, std::initializer_list<double> Values) {
    std::string S = Str(Class);
    for (double V : Values)
        S += Float(V);
    return S;
}

} // namespace stream_bytes
