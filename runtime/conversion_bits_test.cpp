// The real conversion's results as bits, on every unit the build has: texts
// at the edges (many digits, ties, the overflow edge, denormals) with the
// fields of the value each gives, or its refusal. The bits were taken from
// the x87 and checked against GNU MPFR's model of the conversion; the table
// runs on every processor. And the fractions of the random source, made
// from the bits of a state.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "generator/random.h"
#include "platform/softfloat.h"
#include "runtime/conversion.h"
#include "runtime/failure.h"
#include "tests/describe_bits.h"

namespace {

struct TextCase {
  const char* text;
  bool accepted;
  ExtendedBits value;
};

// The cases stand one a line.
// clang-format off
const TextCase TextCases[] = {
    {"0.3", true, {0x3FFD, 0x999999999999999Au}},
    {"0.1", true, {0x3FFB, 0xCCCCCCCCCCCCCCCDu}},
    {"-0", true, {0x8000, 0x0000000000000000u}},
    {"-.", true, {0x8000, 0x0000000000000000u}},
    {"3.14159265358979323846", true, {0x4000, 0xC90FDAA22168C234u}},
    {"18446744073709551615", true, {0x403E, 0xFFFFFFFFFFFFFFFFu}},
    {"18446744073709551616", true, {0x403F, 0x8000000000000000u}},
    {"18446744073709551617", true, {0x403F, 0x8000000000000000u}},
    {"18446744073709551619", true, {0x403F, 0x8000000000000002u}},
    {"36893488147419103233", true, {0x4040, 0x8000000000000000u}},
    {"123456789012345678901234567890", true, {0x405F, 0xC77487FB61B9F076u}},
    {"0.000000000000000000000000000001", true, {0x3F9B, 0xA2425FF75E14FC31u}},
    {"1e27", true, {0x4058, 0xCECB8F27F4200F3Au}},
    {"1e28", true, {0x405C, 0x813F3978F8940984u}},
    {"1e-27", true, {0x3FA5, 0x9E74D1B791E07E48u}},
    {"123456789012345678e-27", true, {0x3FDE, 0x87BDFF2F129C581Fu}},
    {"1e1000", true, {0x4CF8, 0xF38DB1F9DD3DAC06u}},
    {"1e4932", true, {0x7FFE, 0xD72CB2A95C7EF6CDu}},
    {"1.18973149535723176502e4932", true, {0x7FFE, 0xFFFFFFFFFFFFFFFCu}},
    {"1.18973149535723176508e4932", true, {0x7FFE, 0xFFFFFFFFFFFFFFFFu}},
    {"1.1897314953572317651e4932", true, {0x7FFE, 0xFFFFFFFFFFFFFFFFu}},
    {"1e4933", false, {}},
    {"1e-4932", true, {0x0000, 0x261247C8F29357F0u}},
    {"3.3621031431120935063e-4932", true, {0x0001, 0x8000000000000001u}},
    {"1e-4940", true, {0x0000, 0x0000000663278E62u}},
    {"1e-4950", true, {0x0000, 0x0000000000000003u}},
    {"3.6451995318824746025e-4951", true, {0x0000, 0x0000000000000001u}},
    {"1.8225997659412373012e-4951", true, {0x0000, 0x0000000000000001u}},
    {"1.8225997659412373013e-4951", true, {0x0000, 0x0000000000000001u}},
    {"1e-4952", true, {0x0000, 0x0000000000000000u}},
    {"1e-4999", true, {0x0000, 0x0000000000000000u}},
    {"9999999999999999999999999999999999999999e-4990", true, {0x0000, 0x0000000000000003u}},
    {"0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001e-4900", true, {0x0000, 0x0000000000000000u}},
    {"1.1897314953572317652e4932", false, {}},
    {"1.189731495357231766e4932", false, {}},
    {"1.18973149535723176506e4932", true, {0x7FFE, 0xFFFFFFFFFFFFFFFFu}},
    {"1.18973149535723176507e4932", true, {0x7FFE, 0xFFFFFFFFFFFFFFFFu}},
    {"2e4932", false, {}},
    {"11897314953572317650857593266280070162e4895", true, {0x7FFE, 0xFFFFFFFFFFFFFFFCu}},
    {"1.19e4932", false, {}},
    {"3.6e-4951", true, {0x0000, 0x0000000000000001u}},
    {"1.82e-4951", true, {0x0000, 0x0000000000000000u}},
    {"1.83e-4951", true, {0x0000, 0x0000000000000001u}},
};
// clang-format on

template <class Unit>
class TextToRealBits : public ::testing::Test {};
using Units = ::testing::Types<SoftwareUnit, FloatUnit>;
TYPED_TEST_SUITE(TextToRealBits, Units);

TYPED_TEST(TextToRealBits, EdgeTexts) {
  using Unit = TypeParam;
  for (const TextCase& c : TextCases) {
    bool accepted = true;
    ExtendedBits value;
    try {
      value = Unit::BitsOf(TextToRealOn<Unit>(c.text, '.'));
    } catch (const EConvertError&) {
      accepted = false;
    }
    EXPECT_EQ(accepted, c.accepted) << c.text;
    if (accepted && c.accepted) {
      EXPECT_EQ(Describe(value), Describe(c.value)) << c.text;
    }
  }
}

TYPED_TEST(TextToRealBits, CommaAsMark) {
  using Unit = TypeParam;
  EXPECT_EQ(Describe(Unit::BitsOf(TextToRealOn<Unit>("0,3", ','))), "3FFD 999999999999999A");
  EXPECT_THROW(TextToRealOn<Unit>("0.3", ','), EConvertError);
}

TYPED_TEST(TextToRealBits, OverflowStaysRaisedThroughLaterSteps) {
  using Unit = TypeParam;
  const auto convert = [](const std::string& text) { return Describe(Unit::BitsOf(TextToRealOn<Unit>(text, '.'))); };
  // The accumulation: 4933 digits reach about 10^4932, one more overflows
  // and further steps work on infinity without raising the flag again.
  EXPECT_EQ(convert("1" + std::string(4932, '0')), "7FFE D72CB2A95C7EF6CD");
  EXPECT_THROW(convert("1" + std::string(4933, '0')), EConvertError);
  // The scaling: 10^4500 × 10^480 overflows, then × 10^512 stays infinite.
  EXPECT_EQ(convert("1" + std::string(4500, '0') + "e431"), "7FFB AC23C22116CBF8A3");
  EXPECT_THROW(convert("1" + std::string(4500, '0') + "e992"), EConvertError);
}

TEST(FractionOf, BitsOfTheState) {
  const struct {
    std::uint32_t state;
    ExtendedBits fraction;
  } cases[] = {
      {0, {0x0000, 0x0000000000000000u}},           {1, {0x3FDF, 0x8000000000000000u}},
      {3, {0x3FE0, 0xC000000000000000u}},           {0x80000000u, {0x3FFE, 0x8000000000000000u}},
      {0x7FFFFFFFu, {0x3FFD, 0xFFFFFFFE00000000u}}, {0xFFFFFFFFu, {0x3FFE, 0xFFFFFFFF00000000u}},
      {12345, {0x3FEC, 0xC0E4000000000000u}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Describe(FloatUnit::BitsOf(FractionOf(c.state))), Describe(c.fraction)) << c.state;
  }
}

}  // namespace
