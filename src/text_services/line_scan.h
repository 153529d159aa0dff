// The scan over buffered file data that reading lines rests on: where the
// next byte with a line rule of its own stands. Many bytes at a time, the
// same result as a byte-by-byte loop.
#pragma once

#include <cstddef>
#include <cstdint>

// The bytes the line rules treat on their own.
constexpr char kNul = 0;
constexpr char kLf = 10;
constexpr char kCr = 13;
constexpr char kEndMark = 26;

// How many bytes from `data` on are none of CR, LF, NUL and the end mark.
std::size_t ordinary_prefix(const char* data, std::size_t size);

// How many bytes special_bytes looks at together.
constexpr std::size_t kSpecialWindow = 64;

// Bit b set when byte b of the kSpecialWindow bytes from `data` is a CR, LF,
// NUL or end mark, or when b is `size` or beyond (the bytes there are not
// looked at).
std::uint64_t special_bytes(const char* data, std::size_t size);
