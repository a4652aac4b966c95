/*
 * Turns numbers and strings into tagged little-endian bytes and back, with doubles passing through
 * the 10-byte extended form. A write puts the tag and the value's bytes or length in a small
 * buffer and hands it to Put, which raises once the stream has failed. A read takes the tag with
 * ReadTag, switches on it for the width, and fetches the bytes through Get, which moves Offset on.
 * Values carry no names, so they must be read in the order they were written. Offset counts from
 * where the reader started, and an exception leaves the stream partway through a value.
 */
#include "uStream.h"

#include <bit>
#include <cstring>
#include <limits>

namespace {

// N must be 0 to 63: a shift by 64 is undefined, which is why the narrowing code treats a shift of
// 64 or more apart.
constexpr uint64_t Bit(int N) {
    return uint64_t{1} << N;
}

// Little-endian byte order independent of the host.
template <class T> void StoreLE(T Value, uint8_t* Out) {
    // Going through the unsigned type keeps the bit pattern of negative values: -2 as int16_t is
    // stored as FE FF.
    auto U = static_cast<std::make_unsigned_t<T>>(Value);
    for (size_t i = 0; i < sizeof(T); ++i)
        Out[i] = static_cast<uint8_t>(U >> (8 * i));
}

// The inner casts widen the byte before it is shifted, and the last one gives the sign back: FE FF
// read as int16_t is -2 again.
template <class T> T LoadLE(const uint8_t* In) {
    std::make_unsigned_t<T> U = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        U |= static_cast<std::make_unsigned_t<T>>(static_cast<std::make_unsigned_t<T>>(In[i])
                                                  << (8 * i));
    return static_cast<T>(U);
}

// Reading grows strings in pieces of this size, so a length field that claims more data
// than the file holds fails at the end of the data instead of allocating the claimed size.
constexpr uint64_t ReadChunk = 65536;

} // namespace

// The ranges decide between one and four bytes; U+20AC falls in the third and gives E2 82 AC.
// Surrogates and values above 0x10FFFF are not checked here, so the caller has to keep them out.
void AppendUtf8(std::string& Out, uint32_t C) {
    if (C < 0x80) {
        Out += static_cast<char>(C);
    } else if (C < 0x800) {
        Out += static_cast<char>(0xC0 | (C >> 6));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Out += static_cast<char>(0xE0 | (C >> 12));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (C >> 18));
        Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    }
}

// ---- Extended <-> double ----

void DoubleToExtended(double Value, uint8_t (&Bytes)[10]) {
    const uint64_t D = std::bit_cast<uint64_t>(Value);
    const uint16_t Sign = (D >> 63) ? 0x8000 : 0;
    const int Exp = static_cast<int>((D >> 52) & 0x7FF);
    const uint64_t Frac = D & (Bit(52) - 1);
    uint64_t Mant;
    int E;
    if (Exp == 0x7FF) {
        // Infinity keeps only the integer bit; a NaN keeps its payload bits.
        E = 0x7FFF;
        // The 52 fraction bits move up by 11 to sit right under the integer bit, which the
        // extended format stores and a double only implies.
        Mant = Bit(63) | (Frac << 11);
    } else if (Exp == 0) {
        if (Frac == 0) {
            E = 0;
            Mant = 0;
        } else {
            // Subnormal double: normalise, the extended range holds it as a normal number.
            const int P = 63 - std::countl_zero(Frac); // highest set bit, 0..51
            // The value is Frac x 2^-1074, so its leading bit P has the exponent P - 1074. The
            // smallest double has Frac = 1 and P = 0, which gives Mant = 2^63 and E = 15309.
            Mant = Frac << (63 - P);
            E = 16383 - 1074 + P;
        }
    } else {
        // Only the bias changes, from 1023 to 16383: 1.0 has Exp = 1023 and Frac = 0 and becomes E
        // = 16383 with Mant = 2^63.
        Mant = Bit(63) | (Frac << 11);
        E = Exp - 1023 + 16383;
    }
    StoreLE<uint64_t>(Mant, Bytes);
    StoreLE<uint16_t>(static_cast<uint16_t>(Sign | E), Bytes + 8);
}

double ExtendedToDouble(const uint8_t (&Bytes)[10]) {
    const uint64_t Mant = LoadLE<uint64_t>(Bytes);
    const uint16_t SE = LoadLE<uint16_t>(Bytes + 8);
    const uint64_t Sign = (SE & 0x8000) ? Bit(63) : 0;
    const int E = SE & 0x7FFF;
    constexpr uint64_t Inf = uint64_t{0x7FF} << 52;
    if (E == 0x7FFF) {
        // The integer bit is masked off, so infinity is recognised with or without it. The 11
        // lowest payload bits have no room in a double.
        const uint64_t Payload = (Mant & (Bit(63) - 1)) >> 11;
        if ((Mant & (Bit(63) - 1)) == 0) return std::bit_cast<double>(Sign | Inf);
        // A NaN whose payload is lost in narrowing stays a (quiet) NaN.
        return std::bit_cast<double>(Sign | Inf | (Payload ? Payload : Bit(51)));
    }
    // Zero must leave here whatever its exponent says, because the normalising shift below needs
    // at least one set bit.
    if (Mant == 0) return std::bit_cast<double>(Sign);
    // Value = Mant x 2^(E' - 16383 - 63), with E' = 1 for the extended denormals.
    const int H = 63 - std::countl_zero(Mant);
    const uint64_t M = Mant << (63 - H);             // leading bit at 63
    // For 1.0, H = 63 and E = 16383, so X = 0. Counting from H also covers significands whose
    // integer bit is clear.
    const int X = H + (E == 0 ? 1 : E) - 16383 - 63; // exponent of the leading bit
    if (X > 1023) return std::bit_cast<double>(Sign | Inf);
    if (X >= -1022) {
        // A double holds 53 significant bits, so 11 of the 64 drop out and 0x400 is exactly half a
        // unit. On a tie the odd Kept goes up and the even one stays.
        uint64_t Kept = M >> 11;
        const uint64_t Rest = M & 0x7FF;
        if (Rest > 0x400 || (Rest == 0x400 && (Kept & 1))) ++Kept;
        int XE = X;
        // Rounding up 53 one bits carries into bit 53; halving restores the width and the exponent
        // takes the factor of two. With X = 1023 this can pass the double range, hence the second
        // check for infinity.
        if (Kept == Bit(53)) {
            Kept >>= 1;
            ++XE;
        }
        if (XE > 1023) return std::bit_cast<double>(Sign | Inf);
        return std::bit_cast<double>(Sign | (uint64_t(XE + 1023) << 52) | (Kept & (Bit(52) - 1)));
    }
    // Subnormal result: units of 2^-1074; M x 2^(X - 63) = M / 2^S units.
    const int S = -1011 - X; // > 11
    uint64_t Kept;
    // Here the value is below half of 2^-1074 and rounds to zero. S = 64 lies between half a unit
    // and a whole one and needs its own branch, as shifting a 64-bit value by 64 is undefined.
    if (S > 64) {
        Kept = 0;
    } else if (S == 64) {
        Kept = M > Bit(63) ? 1 : 0; // exactly half rounds to the even zero
    } else {
        Kept = M >> S;
        const uint64_t Rest = M & (Bit(S) - 1);
        const uint64_t Half = Bit(S - 1);
        if (Rest > Half || (Rest == Half && (Kept & 1))) ++Kept;
    }
    // A carry into bit 52 yields the smallest normal number, which is the right encoding.
    return std::bit_cast<double>(Sign | Kept);
}

std::string Utf16ToUtf8(const std::u16string& Text) {
    std::string Out;
    Out.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i) {
        const uint32_t C = Text[i];
        if (C >= 0xD800 && C <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 &&
            Text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The
            // extra step of i keeps the low half from being read again as an unpaired surrogate.
            AppendUtf8(Out, 0x10000 + ((C - 0xD800) << 10) + (Text[i + 1] - 0xDC00));
            ++i;
        } else if (C >= 0xD800 && C <= 0xDFFF) {
            AppendUtf8(Out, 0xFFFD);
        } else {
            AppendUtf8(Out, C);
        }
    }
    return Out;
}

// ---- Writer ----

void TValueWriter::Put(const void* Data, size_t Size) {
    Stream.write(static_cast<const char*>(Data), static_cast<std::streamsize>(Size));
    if (!Stream) throw TStreamError("Stream write error");
}

// N counts the value's bytes without the tag. 200 does not fit int8_t, so it goes out as 3, C8,
// 00. A value beyond 32 bits gets tag 19, which ReadFloat takes and ReadInteger refuses.
void TValueWriter::WriteInteger(int64_t Value) {
    uint8_t Buf[9];
    size_t N;
    if (Value >= INT8_MIN && Value <= INT8_MAX) {
        Buf[0] = vaInt8;
        StoreLE<int8_t>(static_cast<int8_t>(Value), Buf + 1);
        N = 1;
    } else if (Value >= INT16_MIN && Value <= INT16_MAX) {
        Buf[0] = vaInt16;
        StoreLE<int16_t>(static_cast<int16_t>(Value), Buf + 1);
        N = 2;
    } else if (Value >= INT32_MIN && Value <= INT32_MAX) {
        Buf[0] = vaInt32;
        StoreLE<int32_t>(static_cast<int32_t>(Value), Buf + 1);
        N = 4;
    } else {
        Buf[0] = vaInt64;
        StoreLE<int64_t>(Value, Buf + 1);
        N = 8;
    }
    Put(Buf, N + 1);
}

void TValueWriter::WriteFloat(double Value) {
    uint8_t Buf[11];
    Buf[0] = vaExtended;
    uint8_t Ext[10];
    DoubleToExtended(Value, Ext);
    std::memcpy(Buf + 1, Ext, 10);
    Put(Buf, sizeof Buf);
}

void TValueWriter::WriteString(const std::string& Value) {
    if (Value.size() <= 255) {
        const uint8_t Head[2] = {vaString, static_cast<uint8_t>(Value.size())};
        Put(Head, 2);
    } else {
        // The length field is a signed 32-bit number of bytes, not characters, so a longer string
        // is refused before anything is written.
        if (Value.size() > static_cast<size_t>(INT32_MAX))
            throw TStreamError("String too long for the stream");
        uint8_t Head[5] = {vaLString};
        StoreLE<int32_t>(static_cast<int32_t>(Value.size()), Head + 1);
        Put(Head, 5);
    }
    Put(Value.data(), Value.size());
}

// ---- Reader ----

void TValueReader::Get(void* Data, size_t Size) {
    Stream.read(static_cast<char*>(Data), static_cast<std::streamsize>(Size));
    // A short read raises with the offset where the data ended; Offset itself moves only after a
    // complete read.
    if (static_cast<size_t>(Stream.gcount()) != Size)
        throw TStreamError("Unexpected end of data at offset " +
                           std::to_string(Offset + static_cast<uint64_t>(Stream.gcount())));
    Offset += Size;
}

// For 150000 bytes the pieces are 65536, 65536 and 18928. A size of zero reads nothing and gives
// an empty string.
std::string TValueReader::GetBytes(uint64_t Size) {
    std::string Out;
    while (Out.size() < Size) {
        const uint64_t Piece = std::min<uint64_t>(Size - Out.size(), ReadChunk);
        const size_t Old = Out.size();
        Out.resize(Old + Piece);
        Get(Out.data() + Old, Piece);
    }
    return Out;
}

uint32_t TValueReader::GetLength() {
    uint8_t B[4];
    Get(B, 4);
    return LoadLE<uint32_t>(B);
}

uint8_t TValueReader::ReadTag(const char* Expected) {
    uint8_t Tag;
    Stream.read(reinterpret_cast<char*>(&Tag), 1);
    if (Stream.gcount() != 1)
        throw TStreamError(std::string("Unexpected end of data at offset ") +
                           std::to_string(Offset) + " where " + Expected + " is expected");
    ++Offset;
    return Tag;
}

// ReadTag has already stepped past the tag, so the tag's own offset is one less.
void TValueReader::BadTag(uint8_t Tag, const char* Expected) const {
    throw TStreamError("Invalid value type " + std::to_string(Tag) + " at offset " +
                       std::to_string(Offset - 1) + " where " + Expected + " is expected");
}

int32_t TValueReader::ReadInteger() {
    const char* What = "an integer";
    uint8_t B[4];
    switch (const uint8_t Tag = ReadTag(What)) {
    case vaInt8:
        Get(B, 1);
        return LoadLE<int8_t>(B);
    case vaInt16:
        Get(B, 2);
        return LoadLE<int16_t>(B);
    case vaInt32:
        Get(B, 4);
        return LoadLE<int32_t>(B);
    default:
        BadTag(Tag, What);
    }
}

double TValueReader::ReadFloat() {
    const char* What = "a number";
    uint8_t B[10];
    switch (const uint8_t Tag = ReadTag(What)) {
    case vaExtended:
        Get(B, 10);
        return ExtendedToDouble(B);
    case vaInt8:
        Get(B, 1);
        return LoadLE<int8_t>(B);
    case vaInt16:
        Get(B, 2);
        return LoadLE<int16_t>(B);
    case vaInt32:
        Get(B, 4);
        return LoadLE<int32_t>(B);
    case vaInt64:
        Get(B, 8);
        // Integers beyond 2^53 in size may be rounded here, since a double has 53 significant
        // bits.
        return static_cast<double>(LoadLE<int64_t>(B));
    default:
        BadTag(Tag, What);
    }
}

std::string TValueReader::ReadString(uint64_t MaxBytes) {
    const char* What = "a string";
    // Taken before the tag is read, so the message of Refuse points to the start of the value and
    // not into it.
    const uint64_t At = Offset;
    const auto Refuse = [&](uint64_t Size) {
        throw TStringTooLong("String of " + std::to_string(Size) + " bytes at offset " +
                             std::to_string(At) + " where at most " + std::to_string(MaxBytes) +
                             " are expected");
    };
    switch (const uint8_t Tag = ReadTag(What)) {
    case vaString: {
        uint8_t N;
        Get(&N, 1);
        if (N > MaxBytes) Refuse(N);
        return GetBytes(N);
    }
    case vaLString:
    case vaUTF8String: {
        const uint32_t N = GetLength();
        if (N > MaxBytes) Refuse(N);
        return GetBytes(N);
    }
    case vaWString:
    case vaUString: {
        // Every unit gives at least one UTF-8 byte, so a count beyond MaxBytes is refused
        // before the units are read.
        const uint32_t N = GetLength();
        if (N > MaxBytes) Refuse(N);
        // The count is widened before doubling: in 32 bits, 0x80000000 units would wrap to 0
        // bytes.
        const std::string Raw = GetBytes(uint64_t{N} * 2);
        std::u16string Units(Raw.size() / 2, u'\0');
        for (size_t i = 0; i < Units.size(); ++i)
            Units[i] = static_cast<char16_t>(
                LoadLE<uint16_t>(reinterpret_cast<const uint8_t*>(Raw.data()) + 2 * i));
        std::string Text = Utf16ToUtf8(Units);
        // One unit can give up to three bytes, so ten units of U+20AC pass the first check with
        // MaxBytes = 10 and are refused here at 30 bytes.
        if (Text.size() > MaxBytes) Refuse(Text.size());
        return Text;
    }
    default:
        BadTag(Tag, What);
    }
}
