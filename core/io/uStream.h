// The tagged little-endian value stream of design files: one type byte, then the value's
// bytes. The writer picks the smallest tag; the reader accepts the tags each kind may have.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>

// Value type tags of the stream.
enum TValueTag : uint8_t {
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaExtended = 5,
    vaString = 6,
    vaLString = 12,
    vaWString = 18,
    vaInt64 = 19,
    vaUTF8String = 20,
    vaUString = 21,
};

// A read that meets an unexpected tag or the end of the data, or a write the stream refuses.
class TStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A string longer than the reader was told to take.
class TStringTooLong : public TStreamError {
public:
    using TStreamError::TStreamError;
};

// Exact conversions between a double and the 10-byte x87 extended format (little-endian:
// 8 bytes significand with explicit integer bit, then sign and 15-bit exponent). Narrowing
// rounds to nearest, ties to even; beyond the double range it gives infinity.
void DoubleToExtended(double Value, uint8_t (&Bytes)[10]);
double ExtendedToDouble(const uint8_t (&Bytes)[10]);

// UTF-16LE units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& Text);
// Appends the UTF-8 bytes of one code point.
void AppendUtf8(std::string& Out, uint32_t CodePoint);

class TValueWriter {
public:
    explicit TValueWriter(std::ostream& AStream) : Stream(AStream) {}

    // Tag 2, 3, 4 or 19, whichever is the smallest that holds the value.
    void WriteInteger(int64_t Value);
    // Tag 5, converted exactly.
    void WriteFloat(double Value);
    // Tag 6 up to 255 bytes, tag 12 beyond.
    void WriteString(const std::string& Value);

private:
    void Put(const void* Data, size_t Size);
    std::ostream& Stream;
};

class TValueReader {
public:
    explicit TValueReader(std::istream& AStream) : Stream(AStream) {}

    // Tags 2, 3 and 4.
    int32_t ReadInteger();
    // Tag 5, or an integer of tag 2, 3, 4 or 19.
    double ReadFloat();
    // Tags 6, 12, 18, 20 and 21; the UTF-16 forms arrive as UTF-8. A string of more than
    // MaxBytes bytes, in the data or as UTF-8, raises TStringTooLong before it is read.
    std::string ReadString(uint64_t MaxBytes = UINT64_MAX);
    // Byte offset of the next value, for error texts.
    uint64_t Position() const { return Offset; }

private:
    uint8_t ReadTag(const char* Expected);
    void Get(void* Data, size_t Size);
    std::string GetBytes(uint64_t Size);
    uint32_t GetLength();
    [[noreturn]] void BadTag(uint8_t Tag, const char* Expected) const;
    std::istream& Stream;
    uint64_t Offset = 0;
};
