// The software unit against the x87 and GNU MPFR, on x86 where all three
// are at hand: a million seeded operations of each kind (multiply, add,
// divide) over every kind of operand the conversion can meet and more, and a
// million seeded texts through the whole conversion on both units.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "platform/softfloat.h"
#include "platform/x87.h"
#include "runtime/conversion.h"
#include "tests/mpfr_reference.h"
#include "tests/unit_comparison.h"

namespace {

constexpr int Operations = 1000000;
// Enough differences to see what went wrong; the count says how many more.
constexpr int DifferencesShown = 10;

// Operands of every kind, from a fixed seed so that a failure comes again.
class Operands {
 public:
  explicit Operands(std::uint64_t seed) : random_(seed) {}

  ExtendedBits Next() {
    const std::uint64_t pick = random_();
    const auto sign = static_cast<std::uint16_t>((pick >> 63) != 0 ? 0x8000 : 0);
    std::uint64_t significand = random_() | Leading;
    std::uint16_t exponent = 0;
    switch (pick % 16) {
      case 0: return {sign, 0};  // a zero
      case 1:                    // a denormal, of any width
        return {sign, random_() >> (pick >> 8) % 64};
      case 2: return {static_cast<std::uint16_t>(sign | 0x7FFF), Leading};  // an infinity
      case 3:                                                               // a NaN, quiet or signaling
        return {static_cast<std::uint16_t>(sign | 0x7FFF), Leading | (random_() >> 1 | 1)};
      case 4:  // an integer, a digit or a random state of at most 32 bits
        return Integer((pick >> 8) % 2 == 0 ? static_cast<std::uint32_t>(random_() % 11)
                                            : static_cast<std::uint32_t>(random_()));
      case 5:  // an entry of the power tables
      {
        const std::uint64_t i = (pick >> 8) % (32 + 15 + 9);
        if (i < 32) return SmallPowerBits[i];
        if (i < 32 + 15) return MediumPowerBits[i - 31];
        return LargePowerBits[i - 46];
      }
      case 6:  // the top of the exponent range
        exponent = static_cast<std::uint16_t>(0x7FFE - (pick >> 8) % 80);
        break;
      case 7:  // the bottom of the normal range
        exponent = static_cast<std::uint16_t>(1 + (pick >> 8) % 80);
        break;
      case 8:  // few significant bits, for exact results and ties
        significand &= ~std::uint64_t{0} << (pick >> 8) % 64;
        exponent = static_cast<std::uint16_t>(0x3FFF - 70 + (pick >> 16) % 140);
        break;
      case 9:  // a pattern the x87 refuses: an unnormal or pseudo-infinity
        return {static_cast<std::uint16_t>(sign | (pick >> 8) % 0x8000), random_() >> 1};
      default:  // any normal value
        exponent = static_cast<std::uint16_t>(1 + (pick >> 8) % 0x7FFE);
        break;
    }
    return {static_cast<std::uint16_t>(sign | exponent), significand};
  }

  // A second operand close to `a` in magnitude, for cancellation in a sum
  // and quotients near 1; or one just past its last bit, so that a sum
  // loses a bit or two to the shift right at a midpoint.
  ExtendedBits Near(ExtendedBits a) {
    const std::uint64_t pick = random_();
    if (pick % 4 == 0) {
      const auto exponent = static_cast<std::uint16_t>((a.SignAndExponent & 0x7FFF) - 63 - (pick >> 8) % 4);
      const std::uint64_t top = (pick >> 16) % 2 == 0 ? Leading : Leading | Leading >> 1;
      return {static_cast<std::uint16_t>(((a.SignAndExponent ^ 0x8000) & 0x8000) | (exponent & 0x7FFF)),
              top | (pick >> 24) % 4};
    }
    a.Significand += pick % 7 - 3;
    if ((pick >> 8) % 4 == 0) a.SignAndExponent = static_cast<std::uint16_t>(a.SignAndExponent + (pick >> 16) % 3 - 1);
    if ((pick >> 24) % 2 == 0) a.SignAndExponent ^= 0x8000;
    return a;
  }

  bool OneIn(unsigned n) { return random_() % n == 0; }

 private:
  static constexpr std::uint64_t Leading = std::uint64_t{1} << 63;
  static ExtendedBits Integer(std::uint32_t n) { return SoftwareUnit::BitsOf(ExactExtended<SoftwareUnit>(n)); }
  std::mt19937_64 random_;
};

class SoftwareAndX87 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mpfr_reference::UseExtendedRange(); }

  // `Operations` operations `operation` on operands seeded with `seed`;
  // every difference fails.
  static void Compare(char operation, std::uint64_t seed) {
    Operands operands(seed);
    int differences = 0;
    for (int i = 0; i < Operations; ++i) {
      const ExtendedBits a = operands.Next();
      const ExtendedBits b = operands.OneIn(4) ? operands.Near(a) : operands.Next();
      const std::string difference = CompareOperation(operation, a, b);
      if (!difference.empty() && ++differences <= DifferencesShown) {
        ADD_FAILURE() << Describe(a) << " " << operation << " " << Describe(b) << ": " << difference;
      }
    }
    EXPECT_EQ(differences, 0) << "operations that differ, of " << Operations;
  }
};

TEST_F(SoftwareAndX87, Multiply) { Compare('*', 1); }
TEST_F(SoftwareAndX87, Add) { Compare('+', 2); }
TEST_F(SoftwareAndX87, Divide) { Compare('/', 3); }

// Texts at the conversion's edges, from a fixed seed.
class Texts {
 public:
  explicit Texts(std::uint64_t seed) : random_(seed) {}

  // A text at the edges (`edges`), or one of any form or exponent.
  std::string Next(bool edges) {
    const std::uint64_t pick = random_();
    std::string text;
    switch (edges ? pick % 4 : 4 + pick % 4) {
      case 0:  // many digits, some of them fraction digits
        text = Digits(20 + random_() % 50) + "." + Digits(random_() % 30) + Exponent(-60, 60);
        break;
      case 1:  // an odd integer just above 2^64 or 2^65: the accumulation rounds a tie or near one
      {
        const std::uint64_t low = (random_() % 4096) * 2 + 1;
        text = (pick >> 8) % 2 == 0 ? "18446744073709" + std::to_string(551616 + low)
                                    : "36893488147419" + std::to_string(103232 + 2 * low);
        break;
      }
      case 2:  // the overflow edge: the largest finite value is about 1.18973149535723176502e4932
        text = "1.1897314953572317650" + Digits(random_() % 6) + "e4932";
        break;
      case 3:  // the denormal range, down to half the smallest denormal, about 1.8225997659412373012e-4951
        text = Digits(1 + random_() % 20) + "e-" + std::to_string(4930 + random_() % 45);
        break;
      case 4:  // any form, well or badly made
        for (std::uint64_t n = random_() % 12; n > 0; --n) text += " +-0123456789.,eE"[random_() % 17];
        break;
      default:  // a short decimal with an exponent anywhere in the range
        text = Digits(1 + random_() % 19);
        if ((pick >> 8) % 2 == 0) text += '.' + Digits(random_() % 10);
        text += Exponent(-4999, 4999);
        break;
    }
    if ((pick >> 16) % 4 == 0) text.insert(0, 1, '-');
    return text;
  }

 private:
  std::string Digits(std::uint64_t n) {
    std::string digits;
    for (; n > 0; --n) digits += static_cast<char>('0' + random_() % 10);
    return digits;
  }
  std::string Exponent(int low, int high) {
    std::string exponent = "e";
    exponent += std::to_string(low + static_cast<int>(random_() % static_cast<std::uint64_t>(high - low + 1)));
    return exponent;
  }
  std::mt19937_64 random_;
};

// Half the texts from each kind, `Operations` in all.
void CompareTexts(bool edges, std::uint64_t seed) {
  Texts texts(seed);
  int differences = 0;
  for (int i = 0; i < Operations / 2; ++i) {
    const std::string text = texts.Next(edges);
    const std::string difference = CompareText(text, '.');
    if (!difference.empty() && ++differences <= DifferencesShown) ADD_FAILURE() << "\"" << text << "\": " << difference;
  }
  EXPECT_EQ(differences, 0) << "texts that differ, of " << Operations / 2;
}

// Many digits, ties, the overflow edge and the denormals.
TEST_F(SoftwareAndX87, TextsAtTheEdges) { CompareTexts(true, 4); }
// Forms well and badly made, short decimals with any exponent.
TEST_F(SoftwareAndX87, TextsOfAnyForm) { CompareTexts(false, 5); }

TEST(PowerTables, BitsAreTheCompilersLiterals) {
  // GCC rounds a long double literal to the nearest x87 value on its own.
  const long double small[32] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L,
                                 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L,
                                 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L, 1e28L, 1e29L, 1e30L, 1e31L};
  const long double medium[16] = {0,      1e32L,  1e64L,  1e96L,  1e128L, 1e160L, 1e192L, 1e224L,
                                  1e256L, 1e288L, 1e320L, 1e352L, 1e384L, 1e416L, 1e448L, 1e480L};
  const long double large[10] = {0, 1e512L, 1e1024L, 1e1536L, 1e2048L, 1e2560L, 1e3072L, 1e3584L, 1e4096L, 1e4608L};
  for (int i = 0; i < 32; ++i) EXPECT_EQ(Describe(SmallPowerBits[i]), Describe(X87Unit::BitsOf(small[i]))) << i;
  for (int k = 1; k < 16; ++k) EXPECT_EQ(Describe(MediumPowerBits[k]), Describe(X87Unit::BitsOf(medium[k]))) << k;
  for (int j = 1; j < 10; ++j) EXPECT_EQ(Describe(LargePowerBits[j]), Describe(X87Unit::BitsOf(large[j]))) << j;
}

}  // namespace
