// The cases only Windows gives the built program: raw command lines as
// CreateProcessA hands them over, the console's code page of the report, and
// the decimal mark of the user's locale.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/launch_win32.h"
#include "tests/worked_cases.h"

namespace {

const std::string Program = SUBSEQGEN_PROGRAM;

// The cutting rules against command lines as Windows hands them over. The
// program's path is given apart, so the name at the front is free text.
TEST(Win32EndToEnd, RawCommandLinesAreCutByTheConsoleRules) {
  const std::string fiveHalf = WorkedCases[0].output;
  const std::string twoHalf = WorkedCases[1].output;
  const auto notInteger = [](const std::string& text) { return "'" + text + "' is not a valid integer value.\r\n"; };
  const auto notReal = [](const std::string& text) {
    return "'" + text + "' is not a valid floating point value.\r\n";
  };
  struct Case {
    const char* why;
    std::string line;
    std::string output;   // the whole test case, or empty after a failure
    std::string message;  // the report's second line, or empty after success
  };
  const Case cases[] = {
      {"plain", "subseqgen 5 0.5", fiveHalf, ""},
      {"tabs and runs of blanks", "subseqgen\t5 \t  0.5\t", fiveHalf, ""},
      {"every byte from 1 to 32 separates", "subseqgen\0015\037\0130.5", fiveHalf, ""},
      {"quoted program path with blanks", "\"C:\\Program Files\\sub seq\\subseqgen.exe\" 5 0.5", fiveHalf, ""},
      {"blanks before the program name", "   subseqgen 5 0.5", fiveHalf, ""},
      {"quoted arguments lose their quotes", "subseqgen \"5\" \"0.5\"", fiveHalf, ""},
      {"quoted blanks stay in the argument", "subseqgen \" 5\" \" 0.5 \"", fiveHalf, ""},
      {"stand-alone \"\" is no argument", "subseqgen \"\" 5 \"\" \"\"\t\"\" 0.5", fiveHalf, ""},
      {"\"\" where an argument begins is skipped", "subseqgen \"\"5 0.5", fiveHalf, ""},
      {"an empty stretch after text adds nothing", "subseqgen 5\"\" 0.5", fiveHalf, ""},
      {"stretches join without a break", "subseqgen 2 0\".\"5", twoHalf, ""},
      {"unclosed quote at the end", "subseqgen 5 \"0.5", fiveHalf, ""},
      {"unclosed quote takes the rest of the line", "subseqgen 5 \"0.5 7", "", notReal("0.5 7")},
      {"quoted stretch inside an argument", "subseqgen a\"b c\"d 0.5", "", notInteger("ab cd")},
      {"quoted trailing blank", "subseqgen \"5 \" 0.5", "", notInteger("5 ")},
      {"empty argument 2 is skipped", "subseqgen 5 \"\"", "", notReal("")},
      {"empty argument 1 is skipped", "subseqgen \"\" \"\"", "", notInteger("")},
      {"argument 2 missing", "subseqgen 5", "", notReal("")},
      {"nothing but the program name", "subseqgen", "", notInteger("")},
      {"an empty command line", "", "", notInteger("")},
  };
  for (const Case& c : cases) {
    const Launched run = LaunchCommandLine(Program, c.line);
    const bool fails = !c.message.empty();
    EXPECT_EQ(run.status, fails ? 1u : 0u) << c.why << ": [" << c.line << "]";
    EXPECT_EQ(run.output, c.output) << c.why << ": [" << c.line << "]";
    const std::size_t lineEnd = run.error.find("\r\n");
    const std::string message = lineEnd == std::string::npos ? "" : run.error.substr(lineEnd + 2);
    EXPECT_EQ(message, fails ? c.message + "\r\n" : "") << c.why << ": [" << c.line << "] wrote [" << run.error << "]";
  }
}

// wine gives a process the locale of the environment it was started in from
// outside, and a launched program its launcher's: so this test runs as it
// is, under the C locale, and once more under LANG=de_DE.UTF-8, with
// SUBSEQGEN_DECIMAL_MARK telling it which mark to expect.
TEST(Win32EndToEnd, DecimalMarkOfTheUsersLocale) {
  const char* expected = std::getenv("SUBSEQGEN_DECIMAL_MARK");
  const char mark = expected != nullptr && expected[0] != '\0' ? expected[0] : '.';
  const char other = mark == ',' ? '.' : ',';
  const std::string accepted = std::string("0") + mark + "5";
  const std::string refused = std::string("0") + other + "5";
  const Launched good = LaunchCommandLine(Program, "subseqgen 2 " + accepted);
  EXPECT_EQ(good.status, 0u) << accepted << ": " << good.error;
  EXPECT_EQ(good.output, WorkedCases[1].output) << accepted;
  const Launched bad = LaunchCommandLine(Program, "subseqgen 2 " + refused);
  EXPECT_EQ(bad.status, 1u) << refused;
  EXPECT_NE(bad.error.find("\r\n'" + refused + "' is not a valid floating point value.\r\n"), std::string::npos)
      << refused << ": " << bad.error;
  EXPECT_EQ(bad.output, "") << refused;
}

// The report is written in the console's code page, the argument in the
// program's: a byte beyond ASCII comes out as the console's form of its
// character.
TEST(Win32EndToEnd, ReportIsInTheConsoleCodePage) {
  const char ansi[] = "\xE9";  // e acute in the Western code pages
  wchar_t wide[2];
  char console[4];
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, ansi, 1, wide, 2), 1);
  ASSERT_EQ(WideCharToMultiByte(CP_OEMCP, 0, wide, 1, console, sizeof console, nullptr, nullptr), 1);
  ASSERT_NE(console[0], ansi[0]) << "code pages " << GetACP() << " and " << GetOEMCP() << " agree on the byte";
  const Launched run = LaunchCommandLine(Program, std::string("subseqgen ") + ansi);
  EXPECT_EQ(run.status, 1u);
  EXPECT_NE(run.error.find(std::string("\r\n'") + console[0] + "' is not a valid integer value.\r\n"),
            std::string::npos)
      << run.error;
}

// Standard output and standard error one pipe that nobody reads, and a
// control-C while a write waits on it: the held bytes' write is given up,
// and then the report's own write waits on the same full pipe, which a
// canceller that gave up only one write would leave waiting for ever.
TEST(Win32EndToEnd, ControlCEndsWritesOnOneUnreadPipeForBothStreams) {
  LaunchOptions options;
  options.output = Output::Unread;
  options.errorIntoOutput = true;
  options.interruptWhenBlocked = true;
  const Launched run = Launch(Program, {"30000000", "0.5"}, options);
  ASSERT_TRUE(run.interrupted);
  EXPECT_EQ(run.status, ControlCStatus);
}

}  // namespace
