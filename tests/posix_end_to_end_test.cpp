// The cases only a Posix system gives the built program: descriptors that
// Windows has no counterpart for, and the locale taken from the environment.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/launch_posix.h"
#include "tests/reference_case.h"
#include "tests/report_patterns.h"
#include "tests/worked_cases.h"

namespace {

const std::string Program = SUBSEQGEN_PROGRAM;

TEST(PosixEndToEnd, NonBlockingPipeReadSlowlyLosesNoByte) {
  const Launched run = LaunchOn(PosixOutput::SlowPipe, Program, {"20000", "0.5"});
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(run.error, "");
  EXPECT_TRUE(run.output == ReferenceCase(20000, 0.5L)) << run.output.size() << " bytes";
}

TEST(PosixEndToEnd, FullDiskIsReportedAndEndsWithStatusOne) {
  const Launched run = LaunchOn(PosixOutput::Full, Program, {"5", "0.5"});
  EXPECT_EQ(run.status, 1u);
  EXPECT_TRUE(std::regex_match(run.error, std::regex(ReportPattern("subseqgen", "EInOutError", "I/O error 112\\."))))
      << "standard error was [" << run.error << "]";
  EXPECT_EQ(run.output, "");
  // Also when the report has nowhere to go.
  LaunchOptions noError;
  noError.errorGiven = false;
  EXPECT_EQ(LaunchOn(PosixOutput::Full, Program, {"5", "0.5"}, noError).status, 1u);
}

TEST(PosixEndToEnd, DecimalCommaUnderAGermanLocale) {
  const std::vector<std::string> german = {"LANG=de_DE.UTF-8"};
  const Launched comma = LaunchIn(german, Program, {"2", "0,5"});
  if (comma.status != 0 && comma.error.find("'0,5'") != std::string::npos) {
    GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
  }
  EXPECT_EQ(comma.status, 0u);
  EXPECT_EQ(comma.output, "1 2\r\n591124 \r\n714791 591124 \r\n");
  const Launched point = LaunchIn(german, Program, {"2", "0.5"});
  EXPECT_EQ(point.status, 1u);
  EXPECT_NE(point.error.find("'0.5' is not a valid floating point value."), std::string::npos) << point.error;
  // Under the C locale the comma is no mark.
  EXPECT_EQ(Launch(Program, {"2", "0,5"}).status, 1u);
}

// What a terminal shows after receiving `bytes`: a carriage return goes back
// to the start of the row, a line feed to the start of the next, any other
// byte takes the next column. Each row up to the cursor's, its trailing
// blanks dropped, then CR LF; the cursor's row after them when it holds text.
std::string Screen(const std::string& bytes) {
  std::vector<std::string> rows(1);
  std::size_t column = 0;
  for (const char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      rows.emplace_back();
      column = 0;
    } else {
      std::string& row = rows.back();
      if (row.size() <= column) row.resize(column + 1, ' ');
      row[column++] = c;
    }
  }
  std::string shown;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::size_t end = rows[i].find_last_not_of(' ');
    const std::string text = end == std::string::npos ? "" : rows[i].substr(0, end + 1);
    if (i + 1 < rows.size()) {
      shown += text + "\r\n";
    } else {
      shown += text;
    }
  }
  return shown;
}

// A run long enough to draw its progress line, into a file, watched on a
// terminal: the line comes, is redrawn in place, and nothing of it stays.
TEST(PosixEndToEnd, ProgressLineOnATerminalLeavesNothingBehind) {
  LaunchOptions options;
  options.output = Output::File;
  const Launched run = LaunchWatched({"LANG=C"}, Program, {"20000000", "0.5"}, options);
  EXPECT_EQ(run.status, 0u);
  EXPECT_NE(run.error.find("\rsubseqgen: "), std::string::npos) << "no progress line came";
  EXPECT_NE(run.error.find(" items, "), std::string::npos) << run.error;
  EXPECT_EQ(run.error.find('\n'), std::string::npos) << "the line moved down";
  EXPECT_EQ(Screen(run.error), "") << "[" << run.error << "]";
  // The test case itself is as ever.
  EXPECT_EQ(run.output.substr(0, 30), ReferenceCase(20000000, 0.5L, 30).substr(0, 30));
}

// A report after the line starts where the line began: the terminal shows
// the report alone.
TEST(PosixEndToEnd, ProgressLineMakesWayForTheReport) {
  LaunchOptions options;
  options.output = Output::File;
  options.interruptAfter = 1800;
  const Launched run = LaunchWatched({"LANG=C"}, Program, {"50000000", "0.5"}, options);
  ASSERT_TRUE(run.interrupted);
  EXPECT_EQ(run.status, 1u);
  EXPECT_NE(run.error.find("\rsubseqgen: "), std::string::npos) << "no progress line came";
  EXPECT_TRUE(
      std::regex_match(Screen(run.error), std::regex(ReportPattern("subseqgen", "EControlC", "Control-C hit\\."))))
      << "[" << run.error << "]";
}

// SUBSEQGEN_PROGRESS=0 turns the line off.
TEST(PosixEndToEnd, ProgressLineCanBeTurnedOff) {
  LaunchOptions options;
  options.output = Output::File;
  const Launched run = LaunchWatched({"LANG=C", "SUBSEQGEN_PROGRESS=0"}, Program, {"20000000", "0.5"}, options);
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(run.error, "");
}

}  // namespace
