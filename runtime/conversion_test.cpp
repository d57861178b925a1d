#include "runtime/conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "runtime/failure.h"

namespace {

// The message of the EConvertError a conversion raised, or nothing.
template <class Convert>
std::optional<std::string> FailureOf(Convert convert) {
  try {
    convert();
  } catch (const EConvertError& failure) {
    return failure.Message();
  }
  return std::nullopt;
}

// The message a refused text gets; `kind` is "integer" or "floating point".
std::string RefusalOf(const char* text, const char* kind) {
  std::string message = "'";
  message += text;
  message += "' is not a valid ";
  message += kind;
  message += " value";
  return message;
}

struct IntegerCase {
  const char* text;
  std::int32_t value;
  bool ok;
};

TEST(TextToInteger, AcceptedAndRefusedTexts) {
  // The cases stand in groups, a group a line.
  // clang-format off
  const IntegerCase cases[] = {
      {"5", 5, true}, {"+5", 5, true}, {"005", 5, true}, {"-0", 0, true}, {"   12", 12, true},
      {"12 ", 0, false}, {"\t12", 0, false}, {"1 2", 0, false},
      // Decimal limits, and the guard before a step that could wrap.
      {"2147483647", 2147483647, true}, {"2147483648", 0, false},
      {"-2147483648", INT32_MIN, true}, {"-2147483649", 0, false},
      {"4294967296", 0, false}, {"99999999999", 0, false},
      {"0000000000002147483647", 2147483647, true},
      // Hexadecimal: every prefix, two's complement, eight significant digits.
      {"$1F", 31, true}, {"x1F", 31, true}, {"X1f", 31, true}, {"0x1F", 31, true}, {"0X1F", 31, true},
      {"-$1F", -31, true}, {"+0x10", 16, true}, {"$FFFFFFFF", -1, true}, {"$80000000", INT32_MIN, true},
      {"-$80000000", INT32_MIN, true}, {"-$FFFFFFFF", 1, true}, {"$7fffffff", 2147483647, true},
      {"$100000000", 0, false}, {"$00000000FF", 255, true}, {"$0FFFFFFFF", -1, true},
      {"0x", 0, false}, {"$", 0, false}, {"$G", 0, false}, {"0xx1", 0, false}, {"$-1", 0, false},
      {"00x1", 0, false}, {"0", 0, true}, {"00", 0, true},
      // Forms that are never integers.
      {"", 0, false}, {"   ", 0, false}, {"+", 0, false}, {"-", 0, false}, {"+-5", 0, false},
      {"--5", 0, false}, {"1e3", 0, false}, {"12.0", 0, false}, {"1,000", 0, false}, {"- 5", 0, false},
      {"\xB9", 0, false},
  };
  // clang-format on
  for (const IntegerCase& c : cases) {
    std::int32_t got = 0;
    const auto failure = FailureOf([&] { got = TextToInteger(c.text); });
    if (c.ok) {
      EXPECT_FALSE(failure) << "TextToInteger(\"" << c.text << "\") failed: " << failure.value_or("");
      EXPECT_EQ(got, c.value) << "TextToInteger(\"" << c.text << "\")";
    } else {
      EXPECT_EQ(failure, RefusalOf(c.text, "integer")) << "TextToInteger(\"" << c.text << "\") gave " << got;
    }
  }
}

// The extended value sig × 2^exponent, written out bit for bit.
Extended Bits(std::uint64_t significand, int exponent) {
  return std::ldexp(static_cast<Extended>(significand), exponent);
}

struct RealCase {
  const char* text;
  Extended value;
  bool ok;
};

class TextToRealTest : public ::testing::Test {
 protected:
  static void Check(const RealCase& c, char mark = '.') {
    Extended got = 0;
    const auto failure = FailureOf([&] { got = TextToReal(c.text, mark); });
    if (c.ok) {
      EXPECT_FALSE(failure) << "TextToReal(\"" << c.text << "\") failed: " << failure.value_or("");
      EXPECT_EQ(got, c.value) << "TextToReal(\"" << c.text << "\")";
      EXPECT_EQ(std::signbit(got), std::signbit(c.value)) << "sign of TextToReal(\"" << c.text << "\")";
    } else {
      EXPECT_EQ(failure, RefusalOf(c.text, "floating point")) << "TextToReal(\"" << c.text << "\") gave " << got;
    }
  }
};

TEST_F(TextToRealTest, FormsWithPointAsMark) {
  // The cases stand in groups, a group a line.
  // clang-format off
  const RealCase cases[] = {
      {"0.5", 0.5L, true}, {".5", 0.5L, true}, {"5.", 5, true}, {".", 0, true}, {"-.", -0.0L, true},
      {"-0", -0.0L, true}, {"+1", 1, true}, {"  0.25  ", 0.25L, true}, {"007", 7, true},
      {"0,5", 0, false}, {"", 0, false}, {"   ", 0, false}, {"+", 0, false}, {"-", 0, false},
      {"- 5", 0, false}, {"\t1", 0, false}, {"1\t", 0, false}, {"1 2", 0, false}, {"..5", 0, false},
      {"1e5", 100000, true}, {"1E+5", 100000, true}, {"1e-2", 0.01L, true}, {"25e-1", 2.5L, true},
      {"1e", 1, true}, {"1e+", 1, true}, {"1e-", 1, true}, {"1e5 ", 100000, true}, {".e1", 0, true},
      {"e1", 0, false}, {"1e5.", 0, false}, {"1e+-5", 0, false}, {"1e 5", 0, false}, {"1ee5", 0, false},
      {"INF", 0, false}, {"NAN", 0, false}, {"0x10", 0, false}, {"1,000", 0, false}, {"+-1", 0, false},
      // Exponent reading stops at the digit that reaches 500.
      {"0e4999", 0, true}, {"0e5000", 0, false}, {"1e5000", 0, false}, {"1e-5000", 0, false},
      {"1e-4999", 0, true}, {"1e00000", 1, true},
  };
  // clang-format on
  for (const RealCase& c : cases) Check(c);
}

TEST_F(TextToRealTest, ValuesRoundOnceToNearestExtended) {
  // The cases stand in groups, a group a line.
  // clang-format off
  const RealCase cases[] = {
      // Exact decimal value taken once to the nearest extended, not via double.
      {"0.3", 0.3L, true}, {"0.1", 0.1L, true}, {"3.14159265358979323", 3.14159265358979323L, true},
      {"18446744073709551615", 18446744073709551615.0L, true},  // 2^64 - 1: the last exact sum
      {"123456789012345678e-27", 123456789012345678e-27L, true},
  };
  // clang-format on
  for (const RealCase& c : cases) Check(c);
  EXPECT_NE(TextToReal("0.3", '.'), static_cast<Extended>(0.3));
}

TEST_F(TextToRealTest, RangeEdges) {
  // Near 10^1000 and 10^4932: several rounded products, so close, not exact.
  EXPECT_NEAR(TextToReal("1e1000", '.') / 1e1000L, 1.0L, 1e-17L);
  EXPECT_NEAR(TextToReal("1e0499", '.') / 1e499L, 1.0L, 1e-17L);
  EXPECT_NEAR(TextToReal("1e4932", '.') / 1e4932L, 1.0L, 1e-17L);
  EXPECT_NEAR(TextToReal("1.18e4932", '.') / 1.18e4932L, 1.0L, 1e-17L);
  // The cases stand in groups, a group a line.
  // clang-format off
  const RealCase overflowing[] = {
      {"1e4933", 0, false}, {"2e4932", 0, false}, {"-1e4933", 0, false}, {"1.19e4932", 0, false},
  };
  // clang-format on
  for (const RealCase& c : overflowing) Check(c);

  // A value below the range is a denormal or zero, never a failure.
  const Extended tiny = TextToReal("1e-4940", '.');
  EXPECT_GT(tiny, 0);
  EXPECT_LT(tiny, std::numeric_limits<Extended>::min());
  EXPECT_EQ(TextToReal("-1e-4999", '.'), 0);
  EXPECT_TRUE(std::signbit(TextToReal("-1e-4999", '.')));
  // F + X of 5120 or more gives 0 at once.
  EXPECT_EQ(TextToReal("0." + std::string(200, '0') + "1e-4999", '.'), 0);

  // 4933 integer digits overflow during the accumulation; leading zeros do not count.
  EXPECT_TRUE(FailureOf([] { TextToReal("1" + std::string(4933, '0'), '.'); }));
  EXPECT_FALSE(FailureOf([] { TextToReal(std::string(6000, '0') + "1" + std::string(4931, '0'), '.'); }));
}

TEST_F(TextToRealTest, CommaAsMark) {
  const RealCase cases[] = {
      {"0,5", 0.5L, true}, {",25", 0.25L, true}, {"-,", -0.0L, true},
      {"1,5e1", 15, true}, {"0.5", 0, false},    {"1,000.0", 0, false},
  };
  for (const RealCase& c : cases) Check(c, ',');
}

TEST(RealForm, PartsOfTheText) {
  struct Case {
    const char* text;
    char mark;
    bool ok;
    bool negative;
    const char* integer;
    const char* fraction;
    std::int32_t exponent;
  };
  const Case cases[] = {
      {"  -12,50e-3 ", ',', true, true, "12", "50", -3},
      {"+.", '.', true, false, "", "", 0},
      {"007.e+0499", '.', true, false, "007", "", 499},
      {"1e4999", '.', true, false, "1", "", 4999},
      {"1e-", '.', true, false, "1", "", 0},
      {"1e5000", '.', false, false, "", "", 0},  // the fourth exponent digit is left over
      {"1.5", ',', false, false, "", "", 0},
      {"e1", '.', false, false, "", "", 0},
      {"", '.', false, false, "", "", 0},
  };
  for (const Case& c : cases) {
    RealDigits digits;
    ASSERT_EQ(RealForm(c.text, c.mark, digits), c.ok) << "[" << c.text << "] with mark " << c.mark;
    if (!c.ok) continue;
    EXPECT_EQ(digits.Negative, c.negative) << c.text;
    EXPECT_EQ(digits.IntegerDigits, c.integer) << c.text;
    EXPECT_EQ(digits.FractionDigits, c.fraction) << c.text;
    EXPECT_EQ(digits.WrittenExponent, c.exponent) << c.text;
  }
}

TEST_F(TextToRealTest, LeavesTheCallersControlWordAndNoFlags) {
  const std::uint16_t outside = FloatUnit::ControlWord();
  // The process's own word: a flag left raised would trap at the next operation.
  FloatUnit::LoadControlWord(0x1332);
  const std::uint16_t loaded = FloatUnit::ControlWord();  // reads back with its reserved bit set
  for (const char* text : {"0.1", "1e4933", "1e-4950", "x"}) {
    FailureOf([&] { TextToReal(text, '.'); });
    EXPECT_EQ(FloatUnit::ControlWord(), loaded) << text;
    EXPECT_EQ(FloatUnit::RaisedFlags(), 0) << text;
  }
  FloatUnit::LoadControlWord(outside);
}

TEST(ScaleByPowerOfTen, ExponentRules) {
  EXPECT_EQ(ScaleByPowerOfTen(7, 0), 7);
  EXPECT_EQ(ScaleByPowerOfTen(3, 2), 300);
  EXPECT_EQ(ScaleByPowerOfTen(300, -2), 3);
  EXPECT_EQ(ScaleByPowerOfTen(0, 5120), std::numeric_limits<Extended>::infinity());
  EXPECT_EQ(ScaleByPowerOfTen(1e300L, -5120), 0);
  EXPECT_EQ(ScaleByPowerOfTen(1, INT32_MIN), 0);
}

TEST(PowerTables, EntriesAreNearestExtendedValues) {
  // 5^27 fits in 64 bits, so 10^27 is exact; the larger ones are rounded
  // (values worked out in exact integer arithmetic).
  EXPECT_EQ(SmallPowersOfTen[27], Bits(7450580596923828125u, 27));
  EXPECT_EQ(SmallPowersOfTen[28], Bits(0x813f3978f8940984u, 30));
  EXPECT_EQ(SmallPowersOfTen[31], Bits(0xfc6f7c4045812296u, 39));
  EXPECT_EQ(MediumPowersOfTen[1], Bits(0x9dc5ada82b70b59eu, 43));
  EXPECT_EQ(MediumPowersOfTen[15], Bits(0xb83ed8dc0795a262u, 1531));
  EXPECT_EQ(LargePowersOfTen[1], Bits(0xe319a0aea60e91c7u, 1637));
  EXPECT_EQ(LargePowersOfTen[9], Bits(0xae3511626ed559f0u, 15244));
}

}  // namespace
