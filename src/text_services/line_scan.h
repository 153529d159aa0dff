// The scan over buffered file data that reading lines rests on: where the
// next byte with a line rule of its own stands, and where the lines that
// need none of those rules end. Many bytes at a time, the same result as a
// byte-by-byte loop. Which vector unit it uses is a build choice (the
// TULLOG_SCAN option), made in this file pair alone.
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

// The most bytes one plain_line_ends call looks at. Every line it gives is
// shorter, so none can reach the longest line a reader delivers.
constexpr std::size_t kPlainSpan = 4096;

// plain_line_ends marks line ends in windows of this many bytes, one
// 64-bit word a window.
constexpr std::size_t kPlainWindow = 64;
constexpr std::size_t kPlainWindows = kPlainSpan / kPlainWindow;

// `data` is at a line start. Marks the CR of each line from there on whose
// bytes before that CR are none of CR, LF, NUL and the end mark, and whose
// CR is not the last of the `size` bytes (whether an LF follows it is
// known): bit b of crs[w] for the byte at kPlainWindow * w + b. Stops at the
// first line that is not such a line, and looks at no more than kPlainSpan
// bytes. Gives how many words of `crs` it filled, up to the one with the
// last mark: 0 when there is no such line. A line end is its CR and an LF
// right after it.
std::size_t plain_line_ends(const char* data, std::size_t size, std::uint64_t* crs);
