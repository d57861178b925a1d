// The built program on real standard streams, compared byte for byte.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/worked_cases.h"

namespace {

const std::string Program = SUBSEQGEN_PROGRAM;

Outcome Generate(const std::vector<std::string>& arguments, const RunOptions& options = {}) {
  return RunProgram(Program, arguments, options);
}

TEST(EndToEnd, WorkedCasesGiveTheSameBytesOnEveryStream) {
  for (const Stream stream : {Stream::File, Stream::Pipe, Stream::Terminal}) {
    for (const WorkedCase& c : WorkedCases) {
      RunOptions options;
      options.output = stream;
      const Outcome outcome = Generate(c.arguments, options);
      const std::string args = ::testing::PrintToString(c.arguments);
      EXPECT_EQ(outcome.status, 0) << args << " on stream " << static_cast<int>(stream);
      EXPECT_EQ(outcome.output, c.output) << args << " on stream " << static_cast<int>(stream);
      EXPECT_EQ(outcome.error, "") << args;
    }
  }
}

TEST(EndToEnd, CountsBeyondTwoHundredFollowTheSameRules) {
  for (const ModelCase& c : ModelCases) {
    for (const Stream stream : {Stream::File, Stream::Pipe}) {
      RunOptions options;
      options.output = stream;
      const Outcome outcome = Generate({std::to_string(c.count), c.chance}, options);
      EXPECT_EQ(outcome.status, 0) << c.count << " " << c.chance;
      EXPECT_TRUE(outcome.output == ModelOutput(c.count, c.keepBelow))
          << c.count << " " << c.chance << ": output of " << outcome.output.size() << " bytes differs";
    }
  }
}

TEST(EndToEnd, NonBlockingPipeReadSlowlyLosesNoByte) {
  RunOptions options;
  options.output = Stream::SlowPipe;
  const Outcome outcome = Generate({"20000", "0.5"}, options);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.error, "");
  EXPECT_TRUE(outcome.output == ModelOutput(20000, 0x80000000u)) << outcome.output.size() << " bytes";
}

TEST(EndToEnd, DecimalCommaUnderAGermanLocale) {
  RunOptions german;
  german.environment = {"LANG=de_DE.UTF-8"};
  const Outcome comma = Generate({"2", "0,5"}, german);
  if (comma.status != 0 && comma.error.find("'0,5'") != std::string::npos) {
    GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
  }
  EXPECT_EQ(comma.status, 0);
  EXPECT_EQ(comma.output, "1 2\r\n591124 \r\n714791 591124 \r\n");
  const Outcome point = Generate({"2", "0.5"}, german);
  EXPECT_EQ(point.status, 1);
  EXPECT_NE(point.error.find("'0.5' is not a valid floating point value."), std::string::npos) << point.error;
  // Under the C locale the comma is no mark.
  EXPECT_EQ(Generate({"2", "0,5"}).status, 1);
}

}  // namespace
