// The one table of error numbers: a row for every number the services
// raise, no host error read two ways, and words that never tell of another
// number.
#include "text_services/failures/error_table.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <set>
#include <string>

#include "host/file_system.h"
#include "support/error_numbers.h"

namespace tullog {

namespace {

// Steps are swept by the overlap test below, so a step left out of this list has its causes go
// unchecked there.
constexpr FileStep kSteps[] = {FileStep::open_input, FileStep::open_append, FileStep::create, FileStep::list_directory,
                               FileStep::describe,   FileStep::lock,        FileStep::read,   FileStep::write,
                               FileStep::seek,       FileStep::truncate,    FileStep::close};

std::string lower(std::string_view text) {
  std::string lowered(text);
  // The cast to unsigned char comes first because std::tolower is undefined for a negative char
  // other than EOF.
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered;
}

TEST(ErrorTable, EveryNumberHasOneRowAndANumberWithoutOneIsUnprintable) {
  std::set<std::string_view> messages;
  for (const ErrorRow& row : error_rows()) {
    // Addresses are compared, not contents: the lookup yields one row per number, so a second row
    // with the same number fails here.
    EXPECT_EQ(&error_row(row.number), &row) << row.number;
    EXPECT_TRUE(messages.insert(row.message).second) << row.message;
    EXPECT_FALSE(row.words.empty()) << row.number;
    EXPECT_EQ(error_message(row.number), row.message);
  }
  // These numbers have no row, and passing EIO shows that a host error does not change the
  // fallback words.
  for (const ErrorNumber number : {ErrorNumber{1}, ErrorNumber{100}, ErrorNumber{254}}) {
    EXPECT_EQ(error_message(number), "Unprintable error") << number;
    EXPECT_EQ(error_words(number, EIO), "unprintable error") << number;
  }
}

TEST(ErrorTable, AHostErrorRaisesOneNumberInAStep) {
  for (const ErrorRow& row : error_rows()) {
    for (const HostCause& cause : row.host_causes) {
      // A zero host error ends a row's causes, so a cause placed after one would go unchecked
      // here.
      if (cause.host_error == 0) break;
      for (const FileStep step : kSteps) {
        if ((cause.steps & step_bit(step)) == 0) continue;
        // Counts the causes in other rows that claim this host error in this step. ENOSPC can
        // stand under both kDiskFull and kTooManyFiles as long as no step bit is set in both
        // masks. The row's own number is left out, since the outer loop always meets the cause
        // itself.
        int rows_naming = 0;
        for (const ErrorRow& other : error_rows()) {
          for (const HostCause& other_cause : other.host_causes) {
            rows_naming += other_cause.host_error == cause.host_error && (other_cause.steps & step_bit(step)) != 0 &&
                           other.number != row.number;
          }
        }
        EXPECT_EQ(rows_naming, 0) << "errno " << cause.host_error << " in step " << static_cast<int>(step);
        // With no rival row, the lookup by step and host error must lead back to the row that
        // names the cause.
        EXPECT_EQ(host_error_number(step, cause.host_error), row.number);
      }
    }
  }
}

// A user reads the message and the words side by side: the words may say
// more, never what another number says.
TEST(ErrorTable, NoWordsSpeakOfAnotherNumber) {
  for (const ErrorRow& row : error_rows()) {
    // Gathers everything a user could read under this number: the row's plain words, then the
    // words for each of its host errors.
    std::vector<std::string_view> said{row.words};
    for (const HostCause& cause : row.host_causes) {
      if (cause.host_error != 0) said.push_back(error_words(row.number, cause.host_error));
    }
    for (const ErrorRow& other : error_rows()) {
      if (other.number == row.number) continue;
      for (const std::string_view words : said) {
        // The message is lowered because the words are written in lower case: "File not found" is
        // sought as "file not found". The words themselves are not lowered, so a capital in them
        // could hide a match.
        EXPECT_EQ(words.find(lower(other.message)), std::string_view::npos)
            << row.number << " says \"" << words << "\", the message of " << other.number;
      }
    }
  }
}

TEST(ErrorTable, AHostErrorTellsMoreOnlyWithinItsOwnNumber) {
  struct Case {
    ErrorNumber number;
    int host_error;
    std::string_view words;
  };
  // The number picks the words as much as the host error does: ENOENT reads "file not found" under
  // one number and tells of a missing directory under another. A host error of 0 gives the plain
  // words.
  for (const Case& c : {
           // A socket refuses to be opened as a device with no driver does.
           Case{ErrorNumber::kPathFileAccessError, ENXIO, "access refused"},
           Case{ErrorNumber::kDeviceUnavailable, ENXIO, "device unavailable"},
           Case{ErrorNumber::kPathFileAccessError, EACCES, "access refused"},
           Case{ErrorNumber::kPathFileAccessError, EISDIR, "it is a directory"},
           Case{ErrorNumber::kDiskFull, ENOSPC, "disk full"},
           Case{ErrorNumber::kTooManyFiles, ENOSPC, "no room for a new file"},
           Case{ErrorNumber::kPermissionDenied, EROFS, "the file system is read-only"},
           Case{ErrorNumber::kFileNotFound, ENOENT, "file not found"},
           Case{ErrorNumber::kPathNotFound, ENOENT, "a directory on its path does not exist"},
           Case{ErrorNumber::kFileNotFound, 0, "file not found"},
       }) {
    EXPECT_EQ(error_words(c.number, c.host_error), c.words) << c.number << ", errno " << c.host_error;
  }
  EXPECT_TRUE(is_known_host_error(ENXIO));
  EXPECT_FALSE(is_known_host_error(EBADF));
}

}  // namespace

}  // namespace tullog
