// The line on standard error: what the channels record of a failure, and how
// the line words it.
#include "text_services/program/failure_line.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "analysis/log_scan.h"
#include "support/fault_file_system.h"
#include "support/file_test_support.h"
#include "text_services/channels/sequential_file.h"

namespace tullog {

namespace {

// Control bytes come out as a backslash and three octal digits, so ESC (0x1b) reads \033 and DEL
// (0x7f) reads \177. The backslash is itself escaped, as \134; otherwise a name that really holds
// the four characters \033 would look the same as one with an ESC in it.
TEST(VisibleText, EscapesWhatCouldActOnATerminal) {
  struct Case {
    std::string text;
    std::string shown;
  };
  // The NUL case gives its length, 4, because a std::string made from the bare literal would end
  // before the NUL and the case would not test it.
  for (const Case& c : {
           Case{"plain /home/ann/term", "plain /home/ann/term"},
           Case{"a\x1b[2Jb", "a\\033[2Jb"},
           Case{std::string("nul\0", 4), "nul\\000"},
           Case{"tab\tline\nend\r", "tab\\011line\\012end\\015"},
           Case{"del\x7f", "del\\177"},
           Case{"back\\slash", "back\\134slash"},
           Case{"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
       }) {
    EXPECT_EQ(visible_text(c.text), c.shown) << c.shown;
  }
}

// A byte above 0x7F is kept only as part of a well-formed sequence for a character that is not a
// control. The C1 controls, C2 80 to C2 9F, are well formed and still escaped; C2 A0 is the first
// character kept after them. In a malformed sequence the bytes are escaped one by one and the text
// after it goes on unchanged: E2 82 before an x gives \342\202x.
TEST(VisibleText, KeepsWellFormedUtf8AndEscapesC1ControlsAndStrayBytes) {
  struct Case {
    std::string name;
    std::string text;
    std::string shown;
  };
  // Literals such as "\xa0" "b" are split because a hex escape takes in all the hex digits that
  // follow it; joined, the b would become part of the number.
  for (const Case& c : {
           Case{"two bytes", "caf\xc3\xa9", "caf\xc3\xa9"},
           Case{"no-break space, the first character after C1", "a\xc2\xa0" "b", "a\xc2\xa0" "b"},
           Case{"three bytes", "\xe2\x82\xac" "5", "\xe2\x82\xac" "5"},
           Case{"four bytes", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
           Case{"the last character", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
           Case{"C1: the first", "a\xc2\x80" "b", "a\\302\\200b"},
           Case{"C1: CSI", "\xc2\x9b" "2J", "\\302\\2332J"},
           Case{"C1: the last", "\xc2\x9f", "\\302\\237"},
           Case{"0xFF", "a\xff" "b", "a\\377b"},
           Case{"a stray CSI byte", "\x9b" "2J", "\\2332J"},
           Case{"a stray continuation byte", "\xbf", "\\277"},
           Case{"a sequence cut short at the end", "a\xc3", "a\\303"},
           Case{"a sequence cut short by ASCII", "\xe2\x82" "x", "\\342\\202x"},
           Case{"an overlong slash", "\xc0\xaf", "\\300\\257"},
           Case{"an overlong three-byte form", "\xe0\x80\xaf", "\\340\\200\\257"},
           Case{"a surrogate", "\xed\xa0\x80", "\\355\\240\\200"},
           Case{"above U+10FFFF", "\xf4\x90\x80\x80", "\\364\\220\\200\\200"},
           Case{"a first byte that begins nothing", "\xf8\x88\x80\x80\x80", "\\370\\210\\200\\200\\200"},
           Case{"a code page 437 name", "Caf\x82 \xae" "BBS\xaf", "Caf\\202 \\256BBS\\257"},
       }) {
    EXPECT_EQ(visible_text(c.text), c.shown) << c.name;
  }
}

TEST(VisibleText, BackslashesStandWhereTheHostSeparatesPathsWithThem) {
  const PathForm windows{'\\', true};
  struct Case {
    std::string text;
    PathForm form;
    std::string shown;
  };
  // The same path is given with and without the backslash form: only the default form turns its
  // separators into \134. With the backslash form, controls are still escaped, so in the last case
  // two backslashes meet: the first is the separator, the second begins \302.
  for (const Case& c : {
           Case{"Z:\\tmp\\term", windows, "Z:\\tmp\\term"},
           Case{"Z:\\tmp\\term", PathForm{}, "Z:\\134tmp\\134term"},
           Case{"Z:\\new\nline\x1b", windows, "Z:\\new\\012line\\033"},
           Case{"C:\\caf\xc3\xa9\\\xc2\x85", windows, "C:\\caf\xc3\xa9\\\\302\\205"},
       }) {
    EXPECT_EQ(visible_text(c.text, c.form), c.shown) << c.shown;
  }
}

TEST(HomeAbbreviation, OnlyTheHomeDirectoryAndWhatIsBelowIt) {
  struct Case {
    std::string directory;
    std::string home;
    std::string shown;
  };
  // A match has to end where a path component ends, so /home/anna is not below /home/ann, though
  // the text begins alike. A slash at the end of the home directory makes no difference. A home of
  // "/" or "" abbreviates nothing; if "/" counted, /srv/term would turn into ~/srv/term.
  for (const Case& c : {
           Case{"/home/ann/term", "/home/ann", "~/term"},
           Case{"/home/ann", "/home/ann", "~"},
           Case{"/home/ann/term", "/home/ann/", "~/term"},
           Case{"/home/anna/term", "/home/ann", "/home/anna/term"},
           Case{"/srv/term", "/home/ann", "/srv/term"},
           Case{"/srv/term", "/", "/srv/term"},
           Case{"/srv/term", "", "/srv/term"},
       }) {
    EXPECT_EQ(with_home_abbreviated(c.directory, c.home), c.shown) << c.directory << " under " << c.home;
  }
}

// A host error of 0 stands for a failure without a host code, such as a short write. The other
// fields keep their defaults until a test sets them.
ErrorContext file(std::string name, int host_error = 0) {
  ErrorContext context;
  context.file = std::move(name);
  context.host_error = host_error;
  return context;
}

TEST(FailureLine, NamesTheFileAndTheCauseInPlainWords) {
  ErrorContext not_found = file("tulma.log", ENOENT);
  // The tail is the terminal sequence that sets a window title, ended by BEL. The expected line
  // has the directory both abbreviated to ~ and escaped, so neither step may replace the other.
  not_found.directory = "/home/ann/term\x1b]0;x\a";
  // Two cases share this context, and the error number alone picks the words: an illegal function
  // call says the line is too long, out of string space says there is no memory for it.
  ErrorContext long_line = file("tulma.log");
  long_line.line = 1234;
  ErrorContext field = file("tulma.log");
  field.line = 88;
  field.field = "minutes field";
  field.field_text = "%\x1b";
  ErrorContext directory_missing = file("tulma.his", ENOENT);
  ErrorContext directory_removed = file("tulma.his", ENOENT);
  directory_removed.directory = "/home/ann/calls\x1b";
  directory_removed.directory_removed = true;
  // No directory is set here, so the line speaks of "the current directory"; directory_removed,
  // which has one, gets it named.
  ErrorContext current_removed = file("TULMA.FON", ENOENT);
  current_removed.directory_removed = true;
  ErrorContext on_output = file("tulma.his");
  on_output.standard_output = true;
  ErrorContext same_as = file("tulma.his");
  same_as.same_as = "tulma\x1blog";
  // With ENAMETOOLONG the directory decides the wording: when it is known the whole path is called
  // too long, and without it the name by itself is.
  ErrorContext too_deep = file("TULMA.FON", ENAMETOOLONG);
  too_deep.directory = "/home/ann/d\x1b/d";
  // An empty file name drops the file from the line, which then goes straight from the program's
  // name to the cause.
  const ErrorContext nothing = file("");
  // A code the error table does not know adds the host's text, lower-cased at its start.
  std::string other_cause = std::strerror(EBADF);
  // The expected text comes from the host's own strerror, so the test does not depend on its
  // wording. The cast to unsigned char is needed because std::tolower is undefined for a negative
  // char.
  other_cause.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(other_cause.front())));
  struct Case {
    std::string name;
    ErrorNumber number;
    ErrorContext context;
    std::string line;
  };
  // The words depend on the error number and the host error together. ENOSPC reads "disk full"
  // under kDiskFull but "no room for a new file" under kTooManyFiles, and ENXIO reads "device
  // unavailable" only under kDeviceUnavailable. The host's text is added for EBADF, but not for
  // ELOOP or ENXIO where they come with a number other than their own. A number without a row
  // still yields a line.
  for (const Case& c : {
           Case{"not found", ErrorNumber::kFileNotFound, not_found, "tullog: tulma.log: file not found in ~/term\\033]0;x\\007\n"},
           Case{"held by another run", ErrorNumber::kPermissionDenied, file("tulma.his", EWOULDBLOCK),
                "tullog: tulma.his: another run is writing it\n"},
           Case{"read-only", ErrorNumber::kPermissionDenied, file("tulma.his", EROFS),
                "tullog: tulma.his: the file system is read-only\n"},
           Case{"no room for the data", ErrorNumber::kDiskFull, file("tulma.his", ENOSPC), "tullog: tulma.his: disk full\n"},
           Case{"a short write", ErrorNumber::kDiskFull, file("tulma.his"), "tullog: tulma.his: disk full\n"},
           Case{"no room for a new file", ErrorNumber::kTooManyFiles, file("tulma.his", ENOSPC),
                "tullog: tulma.his: no room for a new file\n"},
           Case{"a directory", ErrorNumber::kPathFileAccessError, file("tulma.his", EISDIR),
                "tullog: tulma.his: it is a directory\n"},
           Case{"a missing directory", ErrorNumber::kPathNotFound, directory_missing,
                "tullog: tulma.his: a directory on its path does not exist\n"},
           Case{"a host error the table does not know", ErrorNumber::kPathFileAccessError, file("TULMA.FON", EBADF),
                "tullog: TULMA.FON: access refused (" + other_cause + ")\n"},
           Case{"a host error that raises another number", ErrorNumber::kFileNotFound, file("TULMA.FON", ELOOP),
                "tullog: TULMA.FON: file not found\n"},
           Case{"a socket, refused as a device without a driver is", ErrorNumber::kPathFileAccessError,
                file("tulma.log", ENXIO), "tullog: tulma.log: access refused\n"},
           Case{"a device", ErrorNumber::kDeviceUnavailable, file("tulma.log", ENXIO),
                "tullog: tulma.log: device unavailable\n"},
           Case{"the directory removed", ErrorNumber::kFileNotFound, directory_removed,
                "tullog: tulma.his: file not found: the directory ~/calls\\033 has been removed\n"},
           Case{"the current directory removed", ErrorNumber::kFileNotFound, current_removed,
                "tullog: TULMA.FON: file not found: the current directory has been removed\n"},
           Case{"standard output is the file", ErrorNumber::kFileAlreadyOpen, on_output,
                "tullog: tulma.his: standard output is this file\n"},
           Case{"the same file under two names", ErrorNumber::kFileAlreadyOpen, same_as,
                "tullog: tulma.his: the same file as tulma\\033log\n"},
           Case{"a current directory too deep", ErrorNumber::kBadFileName, too_deep,
                "tullog: TULMA.FON: its path is longer than the system allows, in ~/d\\033/d\n"},
           Case{"a name too long by itself", ErrorNumber::kBadFileName, file("TULMA.FON", ENAMETOOLONG),
                "tullog: TULMA.FON: its name is longer than the system allows\n"},
           Case{"a long line", ErrorNumber::kIllegalFunctionCall, long_line,
                "tullog: tulma.log: line 1234 is longer than 32766 characters\n"},
           Case{"no memory for a line", ErrorNumber::kOutOfStringSpace, long_line, "tullog: tulma.log: line 1234: not enough memory to hold the text\n"},
           Case{"a field", ErrorNumber::kTypeMismatch, field,
                "tullog: tulma.log: line 88: the minutes field \"%\\033\" is not a number\n"},
           Case{"no file", ErrorNumber::kOutOfMemory, nothing, "tullog: out of memory\n"},
           Case{"a number without a row", ErrorNumber{100}, nothing, "tullog: unprintable error\n"},
       }) {
    const FatalError error{c.number, {}, std::make_shared<ErrorContext>(c.context)};
    // The home directory is passed in, so the expected ~ does not depend on the account that runs
    // the test.
    EXPECT_EQ(failure_line(error, "/home/ann"), c.line) << c.name;
  }
}

TEST(FailureLine, AFileThatCannotBeWrittenNamesItsDirectoryAndWhatToDo) {
  const std::string advice = "use -n to look without writing the history";
  struct Case {
    std::string name;
    int host_error;
    std::string directory;  // where the file lies, as the open found it; empty: not known
    std::string advice;
    std::string line;
  };
  // EACCES and EPERM share one wording, while EROFS puts the directory into the sentence itself.
  // The advice goes in parentheses at the end and leaves no empty pair when there is none. Without
  // a directory the line falls back to the general wording and the advice is dropped, even though
  // it was given.
  for (const Case& c : {
           Case{"permission denied", EACCES, "/home/ann/term", advice,
                "tullog: tulma.his: permission denied in ~/term (use -n to look without writing the history)\n"},
           Case{"not permitted", EPERM, "/srv/calls", advice,
                "tullog: tulma.his: permission denied in /srv/calls (use -n to look without writing the history)\n"},
           Case{"a read-only file system", EROFS, "/media/cd\x1b", advice,
                "tullog: tulma.his: /media/cd\\033 is on a read-only file system (use -n to look without writing the "
                "history)\n"},
           Case{"nothing to advise", EACCES, "/home/ann/term", "", "tullog: tulma.his: permission denied in ~/term\n"},
           Case{"no directory known", EROFS, "", advice, "tullog: tulma.his: the file system is read-only\n"},
       }) {
    ErrorContext context = file("tulma.his", c.host_error);
    context.directory = c.directory;
    const FatalError error{ErrorNumber::kPermissionDenied, {}, std::make_shared<ErrorContext>(context)};
    EXPECT_EQ(failure_line(error, "/home/ann", c.advice), c.line) << c.name;
  }
  // Advice belongs to that failure alone.
  const FatalError full{ErrorNumber::kDiskFull, {}, std::make_shared<ErrorContext>(file("tulma.his", ENOSPC))};
  EXPECT_EQ(failure_line(full, "/home/ann", advice), "tullog: tulma.his: disk full\n");
}

TEST(FailureLine, TheLinesThatNameNoFailureOfAFile) {
  std::string bad_descriptor = std::strerror(EBADF);
  bad_descriptor.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(bad_descriptor.front())));
  struct Case {
    std::string line;
    std::string expected;
  };
  // ENOSPC is worded "disk full", as for a file, while EBADF shows the host's text with a small
  // first letter. The text given to lf_only_line follows a comma, so it has to read on as part of
  // the sentence.
  for (const Case& c : {
           Case{output_failure_line(ENOSPC), "tullog: cannot write to standard output: disk full\n"},
           Case{output_failure_line(EIO), "tullog: cannot write to standard output: input/output error\n"},
           Case{output_failure_line(EBADF), "tullog: cannot write to standard output: " + bad_descriptor + "\n"},
           Case{lock_wait_line("tulma.his", std::chrono::seconds(10)),
                "tullog: tulma.his: another run is writing it; waiting up to 10 seconds\n"},
           Case{lf_only_line("tulma.log", "so no call was counted; the terminal program ends them with CR LF"),
                "tullog: tulma.log: its lines end with LF only, so no call was counted; the terminal program ends "
                "them with CR LF\n"},
       }) {
    EXPECT_EQ(c.line, c.expected);
  }
}

// The context a channel gives: its name as given, the line counted as
// read_line reads lines, however they were read.
class ChannelContextTest : public ScratchDirectoryTest {};

// Runs the work and returns a copy of the context, since the error itself ends with the handler.
// ADD_FAILURE marks the test as failed without leaving it, so when nothing is thrown, or the error
// has no context, the caller goes on with an empty context and still reaches its clean-up. An
// exception of another type passes through.
ErrorContext context_of_failure(const std::function<void()>& work) {
  try {
    work();
  } catch (const FatalError& error) {
    if (error.context) return *error.context;
    ADD_FAILURE() << "a failure that names nothing";
    return {};
  }
  ADD_FAILURE() << "no failure";
  return {};
}

TEST_F(ChannelContextTest, ALongLineIsNumberedAsReadLineCountsLines) {
  // Lines 1-3; an LF alone and a CR right after an LF do not end a line.
  std::string text = "one\r\ntwo\nstill two\r\nthree\n\rstill three\r";
  // The three lines above and these 497 put the long line at 501. Counting LFs, or each CR and LF
  // by itself, would give another number.
  for (int line = 4; line <= 500; ++line) text += "filler " + std::to_string(line) + "\r\n";
  text += std::string(kLongestLine + 1, 'x') + "\r\nafter\r\n";  // line 501
  struct Case {
    const char* name;
    std::function<void()> read;
  };
  // Both ways of reading have to report the same number. The first loop has no exit of its own:
  // only the error thrown at the long line ends it.
  for (const Case& c : {
           Case{"line by line", [] { for (;;) read_line(2); }},
           Case{"many lines at a time",
                [] {
                  read_picked_lines(input_view(2), LinePick{}, NextLine::kFollowing, [](std::string_view, const auto&) { return NextLine::kFollowing; });
                }},
       }) {
    SCOPED_TRACE(c.name);
    put_file("log.txt", text);
    open_input("log.txt", 2);
    const ErrorContext context = context_of_failure(c.read);
    EXPECT_EQ(context.file, "log.txt");
    EXPECT_EQ(context.line, 501u);
    close_channel(2);
  }
}

TEST_F(ChannelContextTest, TheSameFileUnderAnotherNameNamesTheNameFirstGiven) {
  put_file("log.txt", "x\r\n");
  // A hard link gives one file two names of equal standing, so comparing or resolving the paths
  // would not show that they are the same.
  std::filesystem::create_hard_link("log.txt", "history.txt");
  open_input("log.txt", 2);
  // The log is closed before the history opens, so the refusal rests on what is remembered of a
  // file already read, not on a channel still open.
  close_channel(2);
  const ErrorContext context = context_of_failure([] { open_append("history.txt", 3); });
  EXPECT_EQ(context.file, "history.txt");
  EXPECT_EQ(context.same_as, "log.txt");
  close_all_channels();
}

TEST_F(ChannelContextTest, AFileThatMayNotBeWrittenNamesItsDirectory) {
  using Call = FaultFileSystem::Call;
  FaultFileSystem files;
  // The channels are given the address of a local object, so it has to be taken out again, with
  // nullptr, before the test returns.
  use_file_system(&files);
  struct Case {
    const char* name;
    bool exists;
    Call call;
    int host_error;
  };
  for (const Case& c : {
           Case{"created", false, Call::create_for_update, EACCES},
           Case{"appended to", true, Call::open_for_update, EPERM},
           Case{"on a read-only file system", true, Call::open_for_update, EROFS},
       }) {
    SCOPED_TRACE(c.name);
    // Whether the file exists decides which call open_append makes: create_for_update when it is
    // missing, open_for_update when it is there. Removing it first keeps one case from leaving a
    // file to the next; std::filesystem::remove does not fail when there is none.
    std::filesystem::remove("history.txt");
    if (c.exists) put_file("history.txt", "earlier\r\n");
    // The fault is set on the first call of that kind, so the result does not depend on the rights
    // of the account that runs the test.
    files.fail(c.call, 1, c.host_error);
    const ErrorContext context = context_of_failure([] { open_append("history.txt", 3); });
    files.clear_faults();
    EXPECT_EQ(context.host_error, c.host_error);
    // The channel was given a bare name, yet the context holds the full current directory, which
    // is what the failure line needs to say where writing was refused.
    EXPECT_EQ(context.directory, std::filesystem::current_path().string());
  }
  // Reading names no directory: there is nothing to write.
  put_file("log.txt", "x\r\n");
  files.fail(Call::open_for_reading, 1, EACCES);
  EXPECT_EQ(context_of_failure([] { open_input("log.txt", 2); }).directory, "");
  files.clear_faults();
  use_file_system(nullptr);
}

// Opening for reading does record the directory when the file is missing, unlike when access is
// refused; the line can then say "file not found in" and the place. No fault is set here: ENOENT
// comes from looking for a name that was never created.
TEST_F(ChannelContextTest, AMissingFileNamesWhereItWasLookedFor) {
  const ErrorContext context = context_of_failure([] { open_input("missing.txt", 1); });
  EXPECT_EQ(context.file, "missing.txt");
  EXPECT_EQ(context.host_error, ENOENT);
  EXPECT_EQ(context.directory, std::filesystem::current_path().string());
}

}  // namespace

}  // namespace tullog
