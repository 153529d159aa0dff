// Scans over a stretch of buffered file data that reading lines rests on:
// where the next byte with a line rule of its own stands, and how far a
// stretch holds nothing but lines ended by a CR. Many bytes at a time, the
// same results as a byte-by-byte loop.
#pragma once

#include <cstddef>
#include <string_view>

// The bytes the line rules treat on their own.
constexpr char kNul = 0;
constexpr char kLf = 10;
constexpr char kCr = 13;
constexpr char kEndMark = 26;

// How many bytes from `data` on are none of CR, LF, NUL and the end mark.
std::size_t ordinary_prefix(const char* data, std::size_t size);

// Where find_in_plain stopped.
struct PlainFind {
  std::size_t at = 0;  // where the needle starts, or where the plain stretch ends
  bool found = false;
};

// Looks for `needle` in the plain stretch from data[start], which begins a
// line: up to the first irregular byte (a NUL, an end mark, or an LF that
// does not come right after a CR; the byte at `start` comes after none), or
// to `end`. The stretch also ends where its current line might pass
// `longest_line` bytes: no line ended by a CR before its end is longer.
// Gives the needle's first place when it lies whole in the stretch, else
// where the stretch ends. `needle` is not empty and holds no CR, LF, NUL or
// end mark.
PlainFind find_in_plain(const char* data, std::size_t start, std::size_t end, std::string_view needle,
                        std::size_t longest_line);
