/*
 * Checks which part of a path ModuleName returns, building the paths with the platform's own
 * separator so the same cases hold on every build.
 */
#include "runtime/module_name.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/process.h"

namespace {

TEST(ModuleName, FileNameAfterTheLastSeparator) {
  const std::string s(1, platform::PathSeparator);
  struct Case {
    std::string path;
    char also;
    std::string name;
  };
  // With both separators present the later one decides, and an overlong name keeps its first 260
  // characters.
  const Case cases[] = {
      {"subseqgen", '\0', "subseqgen"},
      {s + "usr" + s + "bin" + s + "subseqgen", '\0', "subseqgen"},
      {"dir" + s, '\0', ""},
      {"", '\0', ""},
      {"C:prog", '\0', "C:prog"},
      {"C:prog", ':', "prog"},
      {"a:b" + s + "c", ':', "c"},
      {std::string(300, 'n'), '\0', std::string(260, 'n')},
  };
  for (const Case& c : cases) EXPECT_EQ(ModuleName(c.path, c.also), c.name) << "path [" << c.path << "]";
}

}  // namespace
