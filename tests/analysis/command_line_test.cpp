// The command line as people type it: every accepted form with the run or
// answer it comes to, and every refusal with what it says; the help and the
// shells' completions name every option there is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "analysis/command_line.h"
#include "analysis/script_report.h"

namespace tullog {

namespace {

// Checks the command line through three tables and lookups: argument lists are parsed and compared
// with the expected answer, while the help text and the completion files are searched for what
// command_options() lists. A case row fills its fields by position and leaves trailing ones at
// their defaults, so a row for an accepted form also states an empty refusal. The remaining fields
// count just for the answer they belong to: directory, no_history and format for a run, verbose
// for the version.
struct CommandCase {
  std::vector<std::string> arguments;
  CommandAnswer answer;
  std::string directory = {};  // for a run
  bool no_history = false;
  std::string format = {};
  bool verbose = false;   // for the version
  std::string refusal = {};  // for a refusal
};

constexpr CommandAnswer kRun = CommandAnswer::run;
constexpr CommandAnswer kHelp = CommandAnswer::help;
constexpr CommandAnswer kVersion = CommandAnswer::version;
constexpr CommandAnswer kRefusal = CommandAnswer::refusal;

// Fills the fields by position, so their order in CommandCase must match this list; the run and
// version fields stay at values the comparison skips for a refusal.
CommandCase refused(std::vector<std::string> arguments, std::string refusal) {
  return {std::move(arguments), kRefusal, "", false, "", false, std::move(refusal)};
}

TEST(CommandLine, EveryFormComesToItsRunOrAnswer) {
  // A std::string rather than a literal, so that the rows below can join it to their literals with
  // +.
  const std::string no_format = " (csv, tsv or json)";
  // The rows pin how forms are resolved. A long name may be cut to a prefix that fits one option:
  // "--vers" and "--verb" are settled, "--ver" is ambiguous. In a letter cluster, -C takes the
  // rest as its value, so "-Cn" is directory "n", while "-nC" takes the next argument, even one
  // that looks like an option. Help wins over the version and over refusals, and the version wins
  // over refusals, as "-x -V" shows.
  const std::vector<CommandCase> cases = {
      {{}, kRun},
      {{"--"}, kRun},
      {{"dir"}, kRun, "dir"},
      {{"-"}, kRun, "-"},
      {{"-C", "dir"}, kRun, "dir"},
      {{"-Cdir"}, kRun, "dir"},
      {{"-C", "-n"}, kRun, "-n"},
      {{"-C", "--help"}, kRun, "--help"},
      {{"-n"}, kRun, "", true},
      {{"--no-history"}, kRun, "", true},
      {{"--no-hist"}, kRun, "", true},
      {{"--no"}, kRun, "", true},
      {{"-n", "-n"}, kRun, "", true},
      {{"-nC", "dir"}, kRun, "dir", true},
      {{"-nCdir"}, kRun, "dir", true},
      {{"-Cn"}, kRun, "n"},
      {{"dir", "-n"}, kRun, "dir", true},
      {{"--format=csv"}, kRun, "", false, "csv"},
      {{"--format", "tsv"}, kRun, "", false, "tsv"},
      {{"--form=json"}, kRun, "", false, "json"},
      {{"--f", "json"}, kRun, "", false, "json"},
      {{"--format=csv", "--format=json"}, kRun, "", false, "json"},
      {{"-n", "--format=csv", "-C", "dir"}, kRun, "dir", true, "csv"},
      {{"--", "-n"}, kRun, "-n"},
      {{"--", "--help"}, kRun, "--help"},
      {{"-n", "--", "dir"}, kRun, "dir", true},
      {{"--help"}, kHelp},
      {{"-h"}, kHelp},
      {{"--he"}, kHelp},
      {{"dir", "--help"}, kHelp},
      {{"-nh"}, kHelp},
      {{"--version", "--help"}, kHelp},
      {{"--bogus", "--help"}, kHelp},
      {{"--help", "--verbose"}, kHelp, "", false, "", true},
      {{"-C", "a", "-C", "b", "-h"}, kHelp},
      {{"--version"}, kVersion},
      {{"-V"}, kVersion},
      {{"--vers"}, kVersion},
      {{"-V", "-n", "dir"}, kVersion},
      {{"-x", "-V"}, kVersion},
      {{"--version", "--verbose"}, kVersion, "", false, "", true},
      {{"--verbose", "--version"}, kVersion, "", false, "", true},
      {{"--verb", "-V"}, kVersion, "", false, "", true},
      {{"-nV", "--verbose"}, kVersion, "", false, "", true},
      refused({"-x"}, "unexpected argument '-x'"),
      refused({"-nx"}, "unexpected argument '-x'"),
      refused({"--bogus"}, "unexpected argument '--bogus'"),
      refused({"--no-histories"}, "unexpected argument '--no-histories'"),
      refused({"--=csv"}, "unexpected argument '--=csv'"),
      refused({"---"}, "unexpected argument '---'"),
      refused({""}, "unexpected argument ''"),
      refused({"--ver"}, "option '--ver' is ambiguous: --version or --verbose"),
      refused({"--v=1"}, "option '--v' is ambiguous: --version or --verbose"),
      refused({"-C"}, "option '-C' needs a value"),
      refused({"-nC"}, "option '-C' needs a value"),
      refused({"-C", ""}, "unexpected argument ''"),
      refused({"-n", "--format"}, "option '--format' needs a value"),
      refused({"--form"}, "option '--format' needs a value"),
      refused({"--format="}, "no format named ''" + no_format),
      refused({"--format=xml"}, "no format named 'xml'" + no_format),
      refused({"--format", "CSV"}, "no format named 'CSV'" + no_format),
      refused({"--format=\x1b[2J"}, "no format named '\\033[2J'" + no_format),
      refused({"--no-history=yes"}, "option '--no-history' takes no value"),
      refused({"--help=me"}, "option '--help' takes no value"),
      refused({"one", "two"}, "only one directory may be given"),
      refused({"-C", "one", "two"}, "only one directory may be given"),
      refused({"one", "-C", "two"}, "only one directory may be given"),
      refused({"-C", "a", "-C", "b"}, "only one directory may be given"),
      refused({"-Ca", "-Cb"}, "only one directory may be given"),
      refused({"--verbose"}, "option '--verbose' goes with '--version'"),
      refused({"-n", "--verbose"}, "option '--verbose' goes with '--version'"),
      // The first fault is the one told.
      refused({"-x", "one", "two"}, "unexpected argument '-x'"),
      refused({"--verbose", "-y"}, "unexpected argument '-y'"),
  };
  for (const CommandCase& c : cases) {
    // Brackets keep an empty argument visible in a failure's trace: {""} shows as " []", while an
    // empty list shows nothing.
    std::string shown;
    for (const std::string& argument : c.arguments) shown += " [" + argument + "]";
    SCOPED_TRACE("arguments:" + shown);
    const ParsedCommandLine parsed = parse_command_line(c.arguments);
    EXPECT_EQ(parsed.answer, c.answer);
    // Compared for accepted forms too, whose rows expect an empty text.
    EXPECT_EQ(parsed.refusal, c.refusal);
    // For other answers the row does not describe the options: "dir --help" expects help and says
    // nothing of the directory, so comparing them would test something the table does not state.
    if (c.answer == kRun) {
      EXPECT_EQ(parsed.options.directory, c.directory);
      EXPECT_EQ(parsed.options.no_history, c.no_history);
      EXPECT_EQ(parsed.options.format, c.format);
    }
    if (c.answer == kVersion) {
      EXPECT_EQ(parsed.verbose, c.verbose);
    }
  }
}

// How an option is typed: "-l" and "--name", as each has them.
std::vector<std::string> typed_forms(const CommandOption& option) {
  std::vector<std::string> forms;
  // A letter of 0 marks an option without one. The braces build a string of two characters;
  // parentheses would select the count-and-character constructor and repeat the letter '-' times,
  // 45 in ASCII. The letter goes first because the help test relies on that order.
  if (option.letter != 0) forms.push_back(std::string{'-', option.letter});
  if (!option.name.empty()) forms.push_back("--" + std::string(option.name));
  return forms;
}

TEST(CommandLine, TheHelpHasALineForEveryOptionAndTakesNoPlaceholder) {
  const std::string help = usage_text();
  for (const CommandOption& option : command_options()) {
    // The first form must open a line, indented by two spaces; an option without a letter is thus
    // looked up as its long name at the line's start.
    std::string line_start = "\n  ";
    for (const std::string& form : typed_forms(option)) {
      SCOPED_TRACE(form);
      EXPECT_NE(help.find(line_start + form), std::string::npos)
          << "no line of the help starts with it";
      // A second form follows the first after a comma: letter n with name no-history is sought as
      // "\n  -n" and then as ", --no-history".
      line_start = ", ";
    }
  }
  // A brace left in the text would be a placeholder that was not filled in.
  EXPECT_EQ(help.find('{'), std::string::npos) << help;
  EXPECT_EQ(help.find('\r'), std::string::npos);
}

// Reads a file by its path from the parent of the tests' source directory, in binary so that line
// ends arrive unchanged. A file that cannot be opened gives an empty string, not an error, so the
// caller has to check for that.
std::string source_file(const std::string& path) {
  std::ifstream file(std::filesystem::path(TULLOG_TESTS_SOURCE) / ".." / path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

struct CompletionCase {
  std::string file;
  std::string long_form;   // how the file names a long option: NAME stands for it
  std::string short_form;  // and a letter: L
};

// The completions are written by hand for each shell; each names every
// option there is, as its shell spells it, and every format.
TEST(CommandLine, EveryShellsCompletionNamesEveryOptionAndFormat) {
  // The blanks are part of the match. In the bash form " -L", the one in front keeps "-n" from
  // being found inside "--no-history"; in the fish forms, the one behind keeps a name from
  // matching the start of a longer one.
  const std::vector<CompletionCase> cases = {
      {"completions/tullog.bash", " --NAME", " -L"},
      {"completions/_tullog", "--NAME", "-L"},
      {"completions/tullog.fish", "-l NAME ", "-s L "},
  };
  for (const CompletionCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string text = source_file(c.file);
    // Ends the test at an unreadable file, before the lookups below report every option as missing
    // from it.
    ASSERT_FALSE(text.empty());
    for (const CommandOption& option : command_options()) {
      if (!option.name.empty()) {
        std::string form = c.long_form;
        // Swaps the four characters of NAME for the option's name: " --NAME" becomes " --format".
        // The form must contain NAME, since replace throws when find gives npos.
        form.replace(form.find("NAME"), 4, option.name);
        EXPECT_NE(text.find(form), std::string::npos) << form;
      }
      if (option.letter != 0) {
        std::string form = c.short_form;
        // Replaces one character at the L with one copy of the letter, so "-s L " becomes "-s n "
        // for the letter n.
        form.replace(form.find('L'), 1, 1, option.letter);
        EXPECT_NE(text.find(form), std::string::npos) << form;
      }
    }
    // Formats are sought as bare words anywhere in the text, as no spelling per shell is given for
    // them.
    for (const std::string_view format : kScriptFormatNames) {
      EXPECT_NE(text.find(format), std::string::npos) << format;
    }
  }
}

}  // namespace

}  // namespace tullog
