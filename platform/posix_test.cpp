#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/arguments.h"

namespace {

// POSIX has no command-line text: the one a Windows user would have typed is
// rebuilt from the argument vector, and cut again by the same rules.
TEST(PosixCommandLine, RebuiltSoThatCuttingGivesTheArgumentsBack) {
  std::vector<std::string> arguments = {"/opt/sub seq/subseqgen", "5", " 0.5 ", "", "tab\there", "a\"b"};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  platform::StartProcess(static_cast<int>(argv.size()), argv.data());

  EXPECT_STREQ(platform::CommandLine(), "\"/opt/sub seq/subseqgen\" 5 \" 0.5 \" \"\" \"tab\there\" a\"b");
  EXPECT_EQ(ArgumentText(1), "5");
  EXPECT_EQ(ArgumentText(2), " 0.5 ");
  // The empty argument is "" on the line, which is no argument at all.
  EXPECT_EQ(ArgumentText(3), "tab\there");
  EXPECT_EQ(ArgumentText(4), "ab");  // a double quote cannot be passed
  EXPECT_EQ(ArgumentText(5), "");
}

TEST(PosixCommandLine, ArgumentZeroIsTheProgramsOwnPath) {
  const std::string path = ArgumentText(0);
  ASSERT_GE(path.size(), 11u);
  EXPECT_EQ(path[0], '/');
  EXPECT_EQ(path.substr(path.size() - 11), "/unit_tests");
}

}  // namespace
