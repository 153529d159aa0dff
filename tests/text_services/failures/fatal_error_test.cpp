/*
 * Checks a failure from its making to its printed report. A failure can be thrown at once by
 * raise_error, or built by failure_value, held, and thrown later by raise_again; both ways must
 * carry the same number, site and context. The report then joins the number's message to the site,
 * written as a hexadecimal address.
 */
#include "text_services/failures/fatal_error.h"

#include <gtest/gtest.h>

#include <cctype>

namespace tullog {

TEST(ErrorMessage, NumbersWithoutARowAreUnprintable) {
  EXPECT_EQ(error_message(ErrorNumber::kFileNotFound), "File not found");
  EXPECT_EQ(error_message(ErrorNumber::kDiskMediaError), "Disk-media error");
  for (const int number : {1, 100, 254, 255}) {
    EXPECT_EQ(error_message(static_cast<ErrorNumber>(number)), "Unprintable error") << number;
  }
}

TEST(RaiseError, CarriesNumberAndCallersSite) {
  try {
    raise_error(ErrorNumber::kDiskFull, CallSite{0x0123});
  } catch (const FatalError& error) {
    EXPECT_EQ(error.number, ErrorNumber::kDiskFull);
    EXPECT_EQ(error.site.position, 0x0123);
    // Returning from the handler is the passing path; a raise_error that came back would fall
    // through to the FAIL below.
    return;
  }
  FAIL() << "raise_error returned";
}

// A failure made as a value is the one raise_error would throw, context
// and all, and raising it again throws that same failure.
TEST(HeldFailure, IsWhatRaiseErrorThrowsAndRaisesAgainAsItWas) {
  ErrorContext context;
  context.line = 3;
  const FatalError held = failure_value(ErrorNumber::kInputPastEndOfFile, context, CallSite{0x0042});
  EXPECT_EQ(held.number, ErrorNumber::kInputPastEndOfFile);
  EXPECT_EQ(held.site, CallSite{0x0042});
  ASSERT_NE(held.context, nullptr);
  EXPECT_EQ(held.context->line, 3u);
  try {
    raise_error(ErrorNumber::kInputPastEndOfFile, context, CallSite{0x0042});
    FAIL() << "raise_error returned";
  } catch (const FatalError& raised) {
    EXPECT_EQ(raised.number, held.number);
    EXPECT_EQ(raised.site, held.site);
    ASSERT_NE(raised.context, nullptr);
    // The two failures are made separately, so their contexts are compared by content, not by
    // pointer.
    EXPECT_EQ(raised.context->line, held.context->line);
  }
  try {
    raise_again(held);
    FAIL() << "raise_again returned";
  } catch (const FatalError& again) {
    EXPECT_EQ(again.number, held.number);
    EXPECT_EQ(again.site, held.site);
    // Here the pointers must match: raising again hands on the held context itself, not a rebuilt
    // one.
    EXPECT_EQ(again.context, held.context);
  }
}

TEST(ErrorReport, NamesModuleAndFourDigitLocation) {
  const std::string text = error_report_text(FatalError{ErrorNumber::kFileNotFound, CallSite{0x0142}});
  const std::string_view prefix = "File not found in module TULLOG10 at address ";
  // Asserted, not expected, because the substr below throws if the text is shorter than the
  // prefix.
  ASSERT_EQ(text.substr(0, prefix.size()), prefix);
  const std::string location = text.substr(prefix.size());
  // Nine characters are four digits, a colon at index 4, and four more digits.
  ASSERT_EQ(location.size(), 9u) << text;
  for (std::size_t i = 0; i < location.size(); ++i) {
    if (i == 4) {
      EXPECT_EQ(location[i], ':');
    } else {
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(location[i])) || (location[i] >= 'A' && location[i] <= 'F'))
          << text;
    }
  }
  EXPECT_EQ(location, "1C4E:0142");
  EXPECT_EQ(location_text(CallSite{0xABCD}), "1C4E:ABCD");
  // A default site has position 0, still padded to four digits.
  EXPECT_EQ(location_text(CallSite{}), "1C4E:0000");
}

}  // namespace tullog
