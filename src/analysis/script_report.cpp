#include "analysis/script_report.h"

std::optional<ScriptFormat> script_format_named(std::string_view name) {
  if (name == "csv") return ScriptFormat::csv;
  if (name == "tsv") return ScriptFormat::tsv;
  if (name == "json") return ScriptFormat::json;
  return std::nullopt;
}

// Still to come: the documents themselves.
std::string script_report_text(const ScriptReport&, ScriptFormat) { return {}; }
