// The built program on real standard streams, compared byte for byte with
// the worked test cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/launch.h"
#include "tests/reference_case.h"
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

// The keep test is strict: a run of 96 items draws the fraction
// 3079897088 / 2^32 = 0.71709442138671875 for its 42nd item (a multiple of
// 2^-19, so the text is exact), and under that chance the item is left out.
TEST(EndToEnd, AnItemWhoseFractionIsTheChanceIsLeftOut) {
  const Launched exact = Launch(Program, {"96", "0.71709442138671875"});
  const Launched above = Launch(Program, {"96", "0.7170944214"});
  EXPECT_EQ(exact.output, ReferenceCase(96, 0.71709442138671875L));
  EXPECT_EQ(above.output, ReferenceCase(96, 0.7170944214L));
  // A chance so little above keeps one item more: a fraction lies in
  // between, and the only multiple of 2^-32 there is the chance itself.
  const auto countsOf = [](const std::string& output) {
    return std::stoul(output) + std::stoul(output.substr(output.find(' ')));
  };
  EXPECT_EQ(countsOf(above.output), countsOf(exact.output) + 1);
}

// Counts around and far beyond 200 against the slow reference, each chance
// with the extended value its text converts to; into a file once more on
// one processor, where a long run formats on its own thread instead of its
// workers'.
TEST(EndToEnd, CountsBeyondTwoHundredFollowTheSameRules) {
  struct Case {
    std::int32_t count;
    const char* chance;
    long double value;
  };
  const Case cases[] = {
      {199, "0.5", 0.5L},         {200, "0.5", 0.5L},       {201, "0.25", 0.25L}, {1000, "1", 1.0L},
      {4097, "0.3", 0.3L},        {65536, "0.75", 0.75L},   {300000, "0", 0.0L},  {1000000, "0.5", 0.5L},
      {1000000, "0.375", 0.375L}, {1000001, "1e-3", 1e-3L},
  };
  for (const Case& c : cases) {
    const std::string expected = ReferenceCase(c.count, c.value);
    for (const auto& [kind, oneProcessor] :
         {std::pair{Output::File, false}, std::pair{Output::Pipe, false}, std::pair{Output::File, true}}) {
      LaunchOptions options;
      options.output = kind;
      options.oneProcessor = oneProcessor;
      const Launched run = Launch(Program, {std::to_string(c.count), c.chance}, options);
      const std::string what = std::to_string(c.count) + " " + c.chance + (oneProcessor ? " on one processor" : "");
      EXPECT_EQ(run.status, 0u) << what;
      EXPECT_TRUE(run.output == expected) << what << " on a " << NameOf(kind) << ": " << run.output.size() << " bytes, "
                                          << expected.size() << " expected";
    }
  }
}

// The largest count takes no more memory than any other: under a judge's
// bound its run writes its first megabytes, the same as the reference's,
// until its reader goes.
TEST(EndToEnd, LargestCountRunsInBoundedMemory) {
  if (MemoryBoundRefusal != nullptr) GTEST_SKIP() << MemoryBoundRefusal;
  constexpr std::size_t Prefix = 4 << 20;
  const std::string expected = ReferenceCase(2147483647, 0.5L, Prefix);
  LaunchOptions options;
  options.boundedMemory = true;
  options.readLimit = Prefix;
  const Launched run = Launch(Program, {"2147483647", "0.5"}, options);
  ASSERT_GE(run.output.size(), Prefix) << run.error;
  EXPECT_TRUE(run.output.compare(0, Prefix, expected, 0, Prefix) == 0) << "the first bytes differ";
  // It ends as any run whose reader has gone.
  EXPECT_EQ(run.status, 1u);
  EXPECT_NE(run.error.find("Exception EInOutError"), std::string::npos) << run.error;
}

// No progress line where standard error is no terminal: a run into a file,
// long enough to draw one, writes nothing to standard error, a pipe.
TEST(EndToEnd, NoProgressLineIntoAFileWhenStandardErrorIsAPipe) {
  LaunchOptions options;
  options.output = Output::File;
  const Launched run = Launch(Program, {"20000000", "0.5"}, options);
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(run.error, "");
}

}  // namespace
