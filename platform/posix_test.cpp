#include "platform/platform.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "foundation/arguments.h"

namespace {

TEST(PosixArguments, ArgumentZeroIsTheProgramsOwnPath) {
  const std::string path = ArgumentText(0);
  ASSERT_GE(path.size(), 11u);
  EXPECT_EQ(path[0], '/');
  EXPECT_EQ(path.substr(path.size() - 11), "/unit_tests");
}

// The locale's separator follows LC_ALL, then LC_NUMERIC, then LANG, the
// first that is set and not empty; the C locale by any name gives a point.
TEST(PosixLocale, DecimalMarkFollowsTheVariablesInTheirOrder) {
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  std::setlocale(LC_NUMERIC, "C");
  struct Case {
    const char* all;
    const char* numeric;
    const char* lang;
    char mark;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, '.'},       {nullptr, nullptr, "de_DE.UTF-8", ','},
      {nullptr, nullptr, "C.UTF-8", '.'},     {nullptr, "de_DE.UTF-8", "C", ','},
      {"", "de_DE.UTF-8", "C", ','},          {"C", "de_DE.UTF-8", "de_DE.UTF-8", '.'},
      {"POSIX", nullptr, "de_DE.UTF-8", '.'}, {"de_DE.UTF-8", "C", "C", ','},
      {nullptr, "", "de_DE.UTF-8", ','},      {nullptr, nullptr, "xx_NOWHERE", '.'},
  };
  const char* const variables[] = {"LC_ALL", "LC_NUMERIC", "LANG"};
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i) {
    if (const char* value = std::getenv(variables[i])) saved[i] = value;
  }
  const auto set = [](const char* variable, const char* value) {
    if (value != nullptr) {
      setenv(variable, value, 1);
    } else {
      unsetenv(variable);
    }
  };
  for (const Case& c : cases) {
    set("LC_ALL", c.all);
    set("LC_NUMERIC", c.numeric);
    set("LANG", c.lang);
    EXPECT_EQ(platform::LocaleDecimalMark(), c.mark)
        << "LC_ALL=" << (c.all ? c.all : "(unset)") << " LC_NUMERIC=" << (c.numeric ? c.numeric : "(unset)")
        << " LANG=" << (c.lang ? c.lang : "(unset)");
    // Nothing else in the process sees the user's numbers.
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
  }
  for (int i = 0; i < 3; ++i) set(variables[i], saved[i] ? saved[i]->c_str() : nullptr);
}

}  // namespace
