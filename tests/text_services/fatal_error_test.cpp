#include "text_services/fatal_error.h"

#include <gtest/gtest.h>

#include <regex>

TEST(ErrorMessage, NumbersWithoutARowAreUnprintable) {
  EXPECT_EQ(error_message(kFileNotFound), "File not found");
  EXPECT_EQ(error_message(kDiskMediaError), "Disk-media error");
  for (const int number : {1, 100, 254, 255}) {
    EXPECT_EQ(error_message(number), "Unprintable error") << number;
  }
}

TEST(RaiseError, CarriesNumberAndCallersLine) {
  const unsigned line = __LINE__ + 2;
  try {
    raise_error(kDiskFull);
  } catch (const FatalError& error) {
    EXPECT_EQ(error.number, kDiskFull);
    EXPECT_EQ(error.site.line, line);
    return;
  }
  FAIL() << "raise_error returned";
}

TEST(ErrorReport, NamesModuleAndFourDigitLocation) {
  const std::string text = error_report_text(FatalError{kFileNotFound, CallSite{"src/analysis/run_sequence.cpp", 42}});
  EXPECT_TRUE(std::regex_match(text, std::regex("File not found in module TULLOG10 at address [0-9A-F]{4}:[0-9A-F]{4}")))
      << text;
  EXPECT_NE(location_text(CallSite{"run_sequence.cpp", 10}), location_text(CallSite{"log_tally.cpp", 10}));
}
