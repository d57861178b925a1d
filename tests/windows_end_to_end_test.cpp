// The built Windows program, started through CreateProcessA, compared byte
// for byte with the worked test cases, on real Windows command lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/launcher.h"
#include "tests/worked_cases.h"

namespace {

const std::string Program = SUBSEQGEN_PROGRAM;

const char* NameOf(Output kind) { return kind == Output::File ? "file" : "pipe"; }

TEST(WindowsEndToEnd, WorkedCasesGiveTheSameBytesOnFilesAndPipes) {
  for (const Output kind : {Output::File, Output::Pipe}) {
    for (const WorkedCase& c : WorkedCases) {
      LaunchOptions options;
      options.output = kind;
      const std::string line = CommandLineOf("subseqgen", c.arguments);
      const Launched run = Launch(Program, line, options);
      EXPECT_EQ(run.status, 0u) << line << " on a " << NameOf(kind);
      EXPECT_EQ(run.output, c.output) << line << " on a " << NameOf(kind);
      EXPECT_EQ(run.error, "") << line;
    }
  }
}

// On a character device every write statement goes out at its end; the NUL
// device shows no bytes, but each of those writes must succeed.
TEST(WindowsEndToEnd, CharacterDeviceTakesEveryStatement) {
  for (const WorkedCase& c : WorkedCases) {
    LaunchOptions options;
    options.output = Output::Device;
    const std::string line = CommandLineOf("subseqgen", c.arguments);
    const Launched run = Launch(Program, line, options);
    EXPECT_EQ(run.status, 0u) << line;
    EXPECT_EQ(run.error, "") << line;
  }
}

TEST(WindowsEndToEnd, CountsBeyondTwoHundredFollowTheSameRules) {
  for (const ModelCase& c : ModelCases) {
    for (const Output kind : {Output::File, Output::Pipe}) {
      LaunchOptions options;
      options.output = kind;
      const std::string line = CommandLineOf("subseqgen", {std::to_string(c.count), c.chance});
      const Launched run = Launch(Program, line, options);
      EXPECT_EQ(run.status, 0u) << line;
      EXPECT_TRUE(run.output == ModelOutput(c.count, c.keepBelow))
          << line << " on a " << NameOf(kind) << ": output of " << run.output.size() << " bytes differs";
    }
  }
}

// The cutting rules against command lines as Windows hands them over. The
// program's path is given apart, so the name at the front is free text.
TEST(WindowsEndToEnd, RawCommandLinesAreCutByTheConsoleRules) {
  const std::string fiveHalf = WorkedCases[0].output;
  const std::string twoHalf = WorkedCases[1].output;
  const auto notInteger = [](const std::string& text) { return "'" + text + "' is not a valid integer value.\r\n"; };
  const auto notReal = [](const std::string& text) { return "'" + text + "' is not a valid floating point value.\r\n"; };
  struct Case {
    const char* why;
    std::string line;
    std::string output;   // the whole test case, or empty after a failure
    std::string message;  // the report's second line, or empty after success
  };
  const Case cases[] = {
      {"plain", "subseqgen 5 0.5", fiveHalf, ""},
      {"tabs and runs of blanks", "subseqgen\t5 \t  0.5\t", fiveHalf, ""},
      {"every byte from 1 to 32 separates", "subseqgen\x01" "5\x1F\x0B" "0.5", fiveHalf, ""},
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
    const Launched run = Launch(Program, c.line);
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
TEST(WindowsEndToEnd, DecimalMarkOfTheUsersLocale) {
  const char* expected = std::getenv("SUBSEQGEN_DECIMAL_MARK");
  const char mark = expected != nullptr && expected[0] != '\0' ? expected[0] : '.';
  const char other = mark == ',' ? '.' : ',';
  const std::string accepted = std::string("0") + mark + "5";
  const std::string refused = std::string("0") + other + "5";
  const Launched good = Launch(Program, "subseqgen 2 " + accepted);
  EXPECT_EQ(good.status, 0u) << accepted << ": " << good.error;
  EXPECT_EQ(good.output, WorkedCases[1].output) << accepted;
  const Launched bad = Launch(Program, "subseqgen 2 " + refused);
  EXPECT_EQ(bad.status, 1u) << refused;
  EXPECT_NE(bad.error.find("\r\n'" + refused + "' is not a valid floating point value.\r\n"), std::string::npos)
      << refused << ": " << bad.error;
  EXPECT_EQ(bad.output, "") << refused;
}

}  // namespace
