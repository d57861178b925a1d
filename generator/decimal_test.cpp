#include "generator/decimal.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

std::string TextOf(std::int32_t value) {
  char room[DecimalRoom + 4];
  std::string(sizeof room, '#').copy(room, sizeof room);
  const char* end = DecimalText(room, value);
  // Nothing is written beyond the room it asks for.
  for (std::size_t i = DecimalRoom; i < sizeof room; ++i) EXPECT_EQ(room[i], '#') << value;
  return std::string(room, static_cast<std::size_t>(end - room));
}

TEST(DecimalText, AtTheLimitsOfEachLength) {
  struct Case {
    std::int32_t value;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {7, "7"},
      {-1, "-1"},
      {9, "9"},
      {10, "10"},
      {99, "99"},
      {100, "100"},
      {9999, "9999"},
      {10000, "10000"},
      {999999, "999999"},
      {-1000000, "-1000000"},
      {1000000, "1000000"},
      {9999999, "9999999"},
      {10000000, "10000000"},
      {99999999, "99999999"},
      {100000000, "100000000"},
      {-99999999, "-99999999"},
      {-100000000, "-100000000"},
      {INT32_MAX, "2147483647"},
      {INT32_MIN, "-2147483648"},
  };
  for (const Case& c : cases) EXPECT_EQ(TextOf(c.value), c.text) << c.value;
}

// Against the C library's own formatting, over values of every length and
// around every power of ten.
TEST(DecimalText, AgreesWithTheCLibrary) {
  std::uint32_t state = 12345;
  const auto check = [](std::int32_t value) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "%" PRId32, value);
    ASSERT_EQ(TextOf(value), expected);
  };
  for (int i = 0; i < 200000; ++i) {
    state = state * 1664525u + 1013904223u;
    // A random width, so that short texts come up as often as long ones.
    check(static_cast<std::int32_t>(state) >> (state % 31));
  }
  for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
    for (const std::int64_t near : {power - 1, power, power + 1}) {
      check(static_cast<std::int32_t>(near));
      check(static_cast<std::int32_t>(-near));
    }
  }
}

// Every item the run can draw, from -1000000 to 999999, against the C
// library: the texts of the table's way, one by one.
TEST(DecimalText, EveryItemAgreesWithTheCLibrary) {
  for (std::int32_t value = -1000000; value < 1000000; ++value) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "%" PRId32, value);
    ASSERT_EQ(TextOf(value), expected);
  }
}

std::string ElementTextOf(std::int32_t value) {
  char room[DecimalRoom + 4];
  std::string(sizeof room, '#').copy(room, sizeof room);
  const char* end = ElementText(room, value);
  for (std::size_t i = DecimalRoom; i < sizeof room; ++i) EXPECT_EQ(room[i], '#') << value;
  return std::string(room, static_cast<std::size_t>(end - room));
}

// An element's text and its space against the C library: every item the
// run can draw, and the limits of every length beyond them.
TEST(ElementText, EveryItemAndTheLimitsAgreeWithTheCLibrary) {
  const auto check = [](std::int32_t value) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "%" PRId32 " ", value);
    ASSERT_EQ(ElementTextOf(value), expected);
  };
  for (std::int32_t value = -1000000; value < 1000000; ++value) check(value);
  for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
    for (const std::int64_t near : {power - 1, power, power + 1}) {
      check(static_cast<std::int32_t>(near));
      check(static_cast<std::int32_t>(-near));
    }
  }
  check(INT32_MAX);
  check(INT32_MIN);
}

}  // namespace
