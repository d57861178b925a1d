// The built program on real standard streams, compared byte for byte with
// the worked test cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/launch.h"
#include "tests/worked_cases.h"

namespace {

const std::string Program = SUBSEQGEN_PROGRAM;

TEST(EndToEnd, WorkedCasesGiveTheSameBytesOnFilesAndPipes) {
  for (const Output kind : {Output::File, Output::Pipe}) {
    for (const WorkedCase& c : WorkedCases) {
      LaunchOptions options;
      options.output = kind;
      const Launched run = Launch(Program, c.arguments, options);
      const std::string args = ::testing::PrintToString(c.arguments);
      EXPECT_EQ(run.status, 0u) << args << " on a " << NameOf(kind);
      EXPECT_EQ(run.output, c.output) << args << " on a " << NameOf(kind);
      EXPECT_EQ(run.error, "") << args;
    }
  }
}

// On a character device every write statement goes out at its end; each of
// those writes must succeed, and where the device's bytes can be read back
// they are the same.
TEST(EndToEnd, CharacterDeviceTakesEveryStatement) {
  for (const WorkedCase& c : WorkedCases) {
    LaunchOptions options;
    options.output = Output::Device;
    const Launched run = Launch(Program, c.arguments, options);
    const std::string args = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(run.status, 0u) << args;
    if (DeviceBytesReadBack) {
      EXPECT_EQ(run.output, c.output) << args;
    }
    EXPECT_EQ(run.error, "") << args;
  }
}

TEST(EndToEnd, CountsBeyondTwoHundredFollowTheSameRules) {
  for (const ModelCase& c : ModelCases) {
    for (const Output kind : {Output::File, Output::Pipe}) {
      LaunchOptions options;
      options.output = kind;
      const Launched run = Launch(Program, {std::to_string(c.count), c.chance}, options);
      EXPECT_EQ(run.status, 0u) << c.count << " " << c.chance;
      EXPECT_TRUE(run.output == ModelOutput(c.count, c.keepBelow))
          << c.count << " " << c.chance << " on a " << NameOf(kind) << ": output of " << run.output.size()
          << " bytes differs";
    }
  }
}

}  // namespace
