// The built program on real standard streams, compared byte for byte.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/child_process.h"

namespace {

const std::string Program = SUBSEQGEN_PROGRAM;

Outcome Generate(const std::vector<std::string>& arguments, const RunOptions& options = {}) {
  return RunProgram(Program, arguments, options);
}

// A test case worked out by hand from the generator's rules: a plain model of
// the whole run, for counts and chances no table lists. The keep test
// "chance > state / 2^32" is made in integers: a state is kept when it is
// below `keepBelow`, the number of states whose fraction is below the chance.
std::string ModelOutput(std::int32_t count, std::uint64_t keepBelow) {
  std::uint32_t state = static_cast<std::uint32_t>(count) * 18238u + 82194u;
  const auto step = [&] { return state = state * 134775813u + 1u; };
  std::vector<std::int32_t> items, kept;
  for (std::int32_t i = 0; i < count; ++i) {
    items.push_back(static_cast<std::int32_t>((std::uint64_t{step()} * 2000000u) >> 32) - 1000000);
  }
  for (std::int32_t i = 0; i < count; ++i) {
    if (step() < keepBelow) kept.push_back(items[static_cast<std::size_t>(i)]);
  }
  const bool fullFirst = step() < 0x80000000u;
  const auto& first = fullFirst ? items : kept;
  const auto& second = fullFirst ? kept : items;
  std::string text = std::to_string(fullFirst ? count : static_cast<std::int32_t>(kept.size())) + ' ' +
                     std::to_string(fullFirst ? static_cast<std::int32_t>(kept.size()) : count) + "\r\n";
  for (const auto* sequence : {&first, &second}) {
    for (const std::int32_t item : *sequence) text += std::to_string(item) + ' ';
    text += "\r\n";
  }
  return text;
}

struct WorkedCase {
  std::vector<std::string> arguments;
  std::string output;
};

const WorkedCase WorkedCases[] = {
    {{"5", "0.5"}, "5 3\r\n558787 -441226 -736672 -828969 -556721 \r\n-441226 -828969 -556721 \r\n"},
    {{"2", "0.5"}, "1 2\r\n591124 \r\n714791 591124 \r\n"},
    {{"0", "0.5"}, "0 0\r\n\r\n\r\n"},
    {{"-5", "0.3"}, "0 -5\r\n\r\n\r\n"},
    {{"1", "0.5"}, "1 1\r\n100125 \r\n100125 \r\n"},
    {{"1", "0.3"}, "0 1\r\n\r\n100125 \r\n"},  // the fraction 0.3009... is not below 0.3
    {{"5", "0"}, "5 0\r\n558787 -441226 -736672 -828969 -556721 \r\n\r\n"},
    {{"5", "1"}, "5 5\r\n558787 -441226 -736672 -828969 -556721 \r\n"
                 "558787 -441226 -736672 -828969 -556721 \r\n"},
    {{"$5", " 5e-1 "}, "5 3\r\n558787 -441226 -736672 -828969 -556721 \r\n-441226 -828969 -556721 \r\n"},
    {{"5", "-7", "extra"}, "5 0\r\n558787 -441226 -736672 -828969 -556721 \r\n\r\n"},
};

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
  struct Case {
    std::int32_t count;
    const char* chance;
    std::uint64_t keepBelow;
  };
  const Case cases[] = {
      {199, "0.5", 0x80000000u}, {200, "0.5", 0x80000000u}, {201, "0.25", 0x40000000u},
      {1000, "1", 0x100000000u}, {65536, "0.75", 0xC0000000u}, {300000, "0", 0},
  };
  for (const Case& c : cases) {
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
