// A report screen drawn through the console model, in the colours the
// screen report uses, for the tests that compare a display with the model.
#pragma once

#include <string>
#include <string_view>

#include "text_services/console/text_console.h"

namespace tullog {

inline void write_sample_report_row(std::string_view name, std::string_view minutes, std::string_view calls) {
  set_colour(7, 0, 0);
  write_text(name);
  set_colour(4, 0, 0);
  move_to_column(30);
  for (const char c : minutes) put_char(static_cast<unsigned char>(c));
  move_to_column(40);
  for (const char c : calls) put_char(static_cast<unsigned char>(c));
  end_line();
}

// A cleared screen: the heading in 12, the column names in 3, two rows,
// and "Totals" with a blinking " !" after it on row 6, the line unfinished.
inline void draw_sample_report() {
  set_colour(7, 0, 0);
  clear_screen();
  set_colour(12, 0, 0);
  write_text("Calls from 01/02/93 to 03-04-93");
  end_line();
  end_line();
  set_colour(3, 0, 0);
  write_text("Name");
  move_to_column(30);
  write_text("Minutes");
  move_to_column(40);
  write_text("Calls");
  end_line();
  write_sample_report_row("The Night Board", "   12", "   3");
  write_sample_report_row("Modem Mania", "  140", "  21");
  set_colour(12, 0, 0);
  write_text("Totals");
  set_colour(28, 0, 0);  // blinking
  write_text(" !");
}

// A heading in 12, then more numbered rows than any test screen holds, in
// colours that change from row to row: the screen must scroll.
inline void draw_scrolling_rows() {
  constexpr int kRows = 40;
  set_colour(12, 0, 0);
  write_text("Heading");
  end_line();
  for (int line = 1; line <= kRows; ++line) {
    set_colour(line % 2 == 0 ? 3 : 4, line % 3, 0);
    write_text("entry " + std::to_string(line));
    end_line();
  }
}

}  // namespace tullog
