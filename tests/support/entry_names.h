// Entry names for the tests from plain strings, taken as they stand (at
// most 24 bytes), and back.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/log_tally.h"

namespace tullog {

inline EntryName as_entry_name(std::string_view text) {
  EntryName name;
  const std::size_t size = std::min(text.size(), name.bytes.size());
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size), name.bytes.begin());
  name.size = static_cast<std::uint8_t>(size);
  return name;
}

inline std::vector<EntryName> as_entry_names(const std::vector<std::string>& texts) {
  std::vector<EntryName> names;
  for (const std::string& text : texts) names.push_back(as_entry_name(text));
  return names;
}

inline std::vector<std::string> texts_of(const std::vector<EntryName>& names) {
  std::vector<std::string> texts;
  for (const EntryName& name : names) texts.emplace_back(name.text());
  return texts;
}

}  // namespace tullog
