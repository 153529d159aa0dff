#include "text_services/fatal_error.h"

#include <gtest/gtest.h>

#include <cctype>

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
  const std::string_view prefix = "File not found in module TULLOG10 at address ";
  ASSERT_EQ(text.substr(0, prefix.size()), prefix);
  const std::string location = text.substr(prefix.size());
  ASSERT_EQ(location.size(), 9u) << text;
  for (std::size_t i = 0; i < location.size(); ++i) {
    if (i == 4) {
      EXPECT_EQ(location[i], ':');
    } else {
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(location[i])) || (location[i] >= 'A' && location[i] <= 'F'))
          << text;
    }
  }
  EXPECT_NE(location_text(CallSite{"run_sequence.cpp", 10}), location_text(CallSite{"log_tally.cpp", 10}));
}
