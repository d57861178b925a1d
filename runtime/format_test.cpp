/*
 * Checks the formatter's two entry points: the text each placeholder gives, including patterns
 * that must stay unfilled, and how the fixed buffer cuts a long text.
 */
#include "runtime/format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FormatMessage, Placeholders) {
  struct Case {
    std::string got, want;
  };
  const void* address = reinterpret_cast<const void*>(std::uintptr_t{0x4A1B});
  // INT32_MIN checks a negative number's sign and magnitude, and "%q %" an unknown letter and a
  // lone percent sign at the end.
  const Case cases[] = {
      {FormatMessage("'%s' is not", {"abc"}), "'abc' is not"},
      {FormatMessage("'%s'", {""}), "''"},
      {FormatMessage("I/O error %d", {112}), "I/O error 112"},
      {FormatMessage("%d %d", {INT32_MIN, std::int64_t{0}}), "-2147483648 0"},
      {FormatMessage("at %p.", {address}), "at 00004A1B."},
      {FormatMessage("%p", {0xFFFFFFFFu}), "FFFFFFFF"},
      {FormatMessage("External exception %x", {0xC000001Du}), "External exception C000001D"},
      {FormatMessage("%x", {0u}), "0"},
      {FormatMessage("100%% %s", {"sure"}), "100% sure"},
      {FormatMessage("%s and %s", {"one"}), "one and %s"},  // no argument left
      {FormatMessage("%q %", {"x"}), "%q %"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FormatInto, CutsAtTheBufferAndTerminates) {
  char buffer[8];
  EXPECT_EQ(FormatInto(buffer, sizeof buffer, "%s!", {"abcdef"}), 7u);
  EXPECT_STREQ(buffer, "abcdef!");
  // The full text has nine characters and the buffer takes seven, so both "h" and "!" are dropped.
  EXPECT_EQ(FormatInto(buffer, sizeof buffer, "%s!", {"abcdefgh"}), 7u);
  EXPECT_STREQ(buffer, "abcdefg");
  EXPECT_EQ(FormatInto(buffer, 1, "%s", {"abc"}), 0u);
  EXPECT_STREQ(buffer, "");
}

}  // namespace
