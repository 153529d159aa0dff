/*
 * Checks how a failure travels from the place that raises it to the text that reports it. Raising
 * throws a FatalError with a number, a call site and, if given, a shared context; held_failure
 * catches one and hands it back as a value, and raise_again throws that value later. A SignalStop
 * is a separate type that passes through the holding step. The rest turns numbers into messages
 * and call sites into addresses.
 */
#include "text_services/fatal_error.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>

namespace tullog {

TEST(ErrorMessage, NumbersWithoutARowAreUnprintable) {
  EXPECT_EQ(error_message(ErrorNumber::kFileNotFound), "File not found");
  EXPECT_EQ(error_message(ErrorNumber::kDiskMediaError), "Disk-media error");
  for (const int number : {1, 100, 254, 255}) {
    EXPECT_EQ(error_message(static_cast<ErrorNumber>(number)), "Unprintable error") << number;
  }
}

// The return inside the handler keeps a correct run away from FAIL, which is reached if nothing
// was thrown.
TEST(RaiseError, CarriesNumberAndCallersSite) {
  try {
    raise_error(ErrorNumber::kDiskFull, CallSite{0x0123});
  } catch (const FatalError& error) {
    EXPECT_EQ(error.number, ErrorNumber::kDiskFull);
    EXPECT_EQ(error.site.position, 0x0123);
    return;
  }
  FAIL() << "raise_error returned";
}

// A held failure is the one raised, context and all, and raising it again
// throws that same failure; a signal's stop is no failure to hold.
TEST(HeldFailure, HoldsWhatWasRaisedAndLetsASignalStopThrough) {
  EXPECT_FALSE(held_failure([] {}).has_value());

  const std::optional<FatalError> held = held_failure([] {
    ErrorContext context;
    context.line = 3;
    raise_error(ErrorNumber::kInputPastEndOfFile, context, CallSite{0x0042});
  });
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->number, ErrorNumber::kInputPastEndOfFile);
  EXPECT_EQ(held->site, CallSite{0x0042});
  ASSERT_NE(held->context, nullptr);
  EXPECT_EQ(held->context->line, 3u);
  try {
    raise_again(*held);
    FAIL() << "raise_again returned";
  } catch (const FatalError& again) {
    EXPECT_EQ(again.number, held->number);
    EXPECT_EQ(again.site, held->site);
    // Compares pointers, not contents: the context must be the same shared object.
    EXPECT_EQ(again.context, held->context);
  }

  try {
    (void)held_failure([] { throw SignalStop{15}; });
    FAIL() << "a SignalStop was held";
  } catch (const SignalStop& stop) {
    EXPECT_EQ(stop.signal_number, 15);
  }
}

TEST(ErrorReport, NamesModuleAndFourDigitLocation) {
  const std::string text = error_report_text(FatalError{ErrorNumber::kFileNotFound, CallSite{0x0142}});
  const std::string_view prefix = "File not found in module TULLOG10 at address ";
  ASSERT_EQ(text.substr(0, prefix.size()), prefix);
  const std::string location = text.substr(prefix.size());
  // Four hex digits, a colon and four more make nine characters; a position such as 0x0142 keeps
  // its leading zero.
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
  EXPECT_EQ(location_text(CallSite{}), "1C4E:0000");
}

}  // namespace tullog
