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

}  // namespace
