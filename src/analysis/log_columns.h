// Where the fields of the two files the run reads stand: the dialing
// directory's entry name and the call log's date, minutes and name. Columns
// are counted from 1, as the files' own layout counts them; every other
// position that reading them uses (a field's offset from a line's start, the
// column after it, the size of a key made of it) is worked out from these.
#pragma once

#include <cstddef>

namespace tullog {

// The dialing directory, one entry a line: the entry's name in columns 1-24.
inline constexpr std::size_t kDirectoryNameColumn = 1;
inline constexpr std::size_t kEntryNameWidth = 24;

// The call log. A date line's date field: columns 8-15.
inline constexpr std::size_t kLogDateColumn = 8;
inline constexpr std::size_t kLogDateWidth = 8;

// The minutes line's minutes field: columns 28-29, or column 28 alone when
// column 29 is a blank.
inline constexpr std::size_t kLogMinutesColumn = 28;
inline constexpr std::size_t kLogMinutesWidth = 2;
inline constexpr std::size_t kLogMinutesSecondColumn = kLogMinutesColumn + kLogMinutesWidth - 1;

// A connect line's name field, the called entry's name: columns 40-63.
inline constexpr std::size_t kLogNameColumn = 40;
inline constexpr std::size_t kLogNameWidth = 24;
// Its first byte counted from 0 at the line's start.
inline constexpr std::size_t kLogNameStart = kLogNameColumn - 1;

}  // namespace tullog
