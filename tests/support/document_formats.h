// The documents for scripts and the extensions of the files that hold
// their expected bytes.
#pragma once

#include <array>
#include <string_view>

#include "analysis/script_report.h"

namespace tullog {

struct DocumentFormat {
  ScriptFormat format;
  std::string_view extension;
};

inline constexpr std::array<DocumentFormat, 3> kDocumentFormats = {
    DocumentFormat{ScriptFormat::csv, ".csv"}, DocumentFormat{ScriptFormat::tsv, ".tsv"},
    DocumentFormat{ScriptFormat::json, ".json"}};

}  // namespace tullog
