#include "runtime/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every argument ArgumentOf finds, from 0 up to the first empty one.
std::vector<std::string> Cut(const std::string& line) {
  std::vector<std::string> arguments;
  for (std::int32_t i = 0;; ++i) {
    std::string argument = ArgumentOf(line.c_str(), i);
    if (argument.empty()) return arguments;
    arguments.push_back(argument);
  }
}

TEST(ArgumentOf, CuttingRules) {
  struct Case {
    std::string line;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"prog", {"prog"}},
      {"", {}},
      {"prog 5 0.5", {"prog", "5", "0.5"}},
      {"  prog\t5\n\0010.5  ", {"prog", "5", "0.5"}},
      {"prog \"\" 5 0.5", {"prog", "5", "0.5"}},     // "" alone is no argument
      {"prog \"\"\"\" 5", {"prog", "5"}},            // nor are two of them
      {"prog \"\"5 x", {"prog", "5", "x"}},          // "" is skipped where an argument begins
      {"prog 5\"\" x", {"prog", "5", "x"}},          // an empty stretch inside adds nothing
      {"prog \" 0.5 \"", {"prog", " 0.5 "}},         // quoted blanks stay, quotes go
      {"prog a\"b c\"d e", {"prog", "ab cd", "e"}},  // stretches join without a break
      {"prog \"unclosed 5 0.5", {"prog", "unclosed 5 0.5"}},
      {"prog \"", {"prog"}},                                 // an unclosed quote with nothing in it
      {"prog \"\"\" 5", {"prog", " 5"}},                     // "" skipped, then an open stretch
      {"prog \x7f \xff\xfe", {"prog", "\x7f", "\xff\xfe"}},  // 127 and above belong to arguments
      {"\"C:\\Program Files\\s.exe\" 1", {"C:\\Program Files\\s.exe", "1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Cut(c.line), c.arguments) << "command line [" << c.line << "]";
}

TEST(ArgumentOf, MissingAndNegativeIndicesGiveEmptyText) {
  EXPECT_EQ(ArgumentOf("prog", 1), "");
  EXPECT_EQ(ArgumentOf("prog", 2), "");
  EXPECT_EQ(ArgumentOf("prog 5 0.5", 3), "");
  EXPECT_EQ(ArgumentOf("prog 5 0.5", -1), "");
  EXPECT_EQ(ArgumentOf("prog 5 0.5", INT32_MIN), "");
}

TEST(NextArgument, ReturnsThePositionAfterTheArgument) {
  const char line[] = "  \"a b\"c  d";
  std::string argument;
  const char* after = NextArgument(line, argument);
  EXPECT_EQ(argument, "a bc");
  EXPECT_EQ(after - line, 8);
  after = NextArgument(after, argument);
  EXPECT_EQ(argument, "d");
  EXPECT_EQ(*after, '\0');
  EXPECT_EQ(NextArgument(after, argument), after);
  EXPECT_EQ(argument, "");
}

}  // namespace
