// Appends fixed-width numbers to a byte string in the order a file format asks for.
#pragma once

#include <cstdint>
#include <string>

namespace vintrel {

// Keeps only the low eight bits of `value`, so callers can pass a wider number shifted right
// without masking it; e.g. 0x1234 appends the byte 0x34.
inline void AppendByte(std::string& out, std::uint32_t value)
{
    out.push_back(static_cast<char>(value & 0xFFu));
}

// Most significant byte first: 0x01020304 appends the bytes 01 02 03 04.
inline void AppendBE32(std::string& out, std::uint32_t value)
{
    AppendByte(out, value >> 24);
    AppendByte(out, value >> 16);
    AppendByte(out, value >> 8);
    AppendByte(out, value);
}

// Overwrites four bytes already in place, for a value known only after the data after it was
// appended; `at` must point at four writable bytes.
inline void StoreBE32(char* at, std::uint32_t value)
{
    at[0] = static_cast<char>((value >> 24) & 0xFFu);
    at[1] = static_cast<char>((value >> 16) & 0xFFu);
    at[2] = static_cast<char>((value >> 8) & 0xFFu);
    at[3] = static_cast<char>(value & 0xFFu);
}

inline void AppendLE16(std::string& out, std::uint32_t value)
{
    AppendByte(out, value);
    AppendByte(out, value >> 8);
}

// Least significant byte first: 0x01020304 appends 04 03 02 01.
inline void AppendLE32(std::string& out, std::uint32_t value)
{
    AppendByte(out, value);
    AppendByte(out, value >> 8);
    AppendByte(out, value >> 16);
    AppendByte(out, value >> 24);
}

// The inverse of StoreBE32. Each char goes through uint8_t first, so a byte at or above 0x80 is
// not sign-extended into the upper bits.
inline std::uint32_t LoadBE32(const char* at)
{
    return (std::uint32_t{static_cast<std::uint8_t>(at[0])} << 24) |
           (std::uint32_t{static_cast<std::uint8_t>(at[1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(at[2])} << 8) |
           std::uint32_t{static_cast<std::uint8_t>(at[3])};
}

} // namespace vintrel
