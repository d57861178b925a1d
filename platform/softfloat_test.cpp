// The extended-real units against a table of worked cases: operands and
// results as bits, with the flags each operation raises with every
// exception masked. The results were taken from the x87 and checked
// against GNU MPFR; the table runs on every processor, so that the software
// unit meets them where there is no x87, and on x86 the x87 meets them too.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/extended.h"
#include "platform/softfloat.h"
#include "tests/describe_bits.h"

namespace {

// One encoding of each kind the x87 tells apart, either sign, as its
// manual's table of the extended format lists them.
TEST(ExtendedClass, ClassOfTellsEachEncoding) {
  // Rows are plain aggregates, so the order of the fields is the order of the braces. The inner
  // pair gives the sign and exponent first and the significand second, the reverse of
  // SoftwareUnit::Extended, which holds the significand first.
  struct Case {
    ExtendedBits bits;
    ExtendedClass kind;
    const char* what;
  };
  // The exponent field and bit 63 of the significand decide together, and the rows stand on both
  // sides of each border. The significand 0x7FFFFFFFFFFFFFFF is finite under exponent 0 but
  // unsupported under exponent 1, because bit 63 may be clear only at exponent 0. Under 0x7FFF,
  // bit 63 alone is infinity, one more bit makes a NaN, and a clear bit 63 is again no format at
  // all.
  const Case cases[] = {
      {{0x0000, 0x0000000000000000u}, ExtendedClass::Zero, "+0"},
      {{0x8000, 0x0000000000000000u}, ExtendedClass::Zero, "-0"},
      {{0x0000, 0x0000000000000001u}, ExtendedClass::Finite, "the smallest denormal"},
      {{0x8000, 0x7FFFFFFFFFFFFFFFu}, ExtendedClass::Finite, "the largest negative denormal"},
      {{0x0000, 0x8000000000000000u}, ExtendedClass::Finite, "a pseudo-denormal"},
      {{0x0001, 0x8000000000000000u}, ExtendedClass::Finite, "the smallest normal"},
      {{0xBFFF, 0x8000000000000000u}, ExtendedClass::Finite, "-1"},
      {{0x7FFE, 0xFFFFFFFFFFFFFFFFu}, ExtendedClass::Finite, "the largest finite value"},
      {{0x0001, 0x7FFFFFFFFFFFFFFFu}, ExtendedClass::Unsupported, "an unnormal at the smallest exponent"},
      {{0x3FFF, 0x4000000000000000u}, ExtendedClass::Unsupported, "an unnormal"},
      {{0x7FFE, 0x0000000000000000u}, ExtendedClass::Unsupported, "an unnormal zero at the largest exponent"},
      {{0x7FFF, 0x8000000000000000u}, ExtendedClass::Infinity, "+infinity"},
      {{0xFFFF, 0x8000000000000000u}, ExtendedClass::Infinity, "-infinity"},
      {{0x7FFF, 0xC000000000000000u}, ExtendedClass::NaN, "a quiet NaN"},
      {{0x7FFF, 0x8000000000000001u}, ExtendedClass::NaN, "a signaling NaN"},
      {{0xFFFF, 0xC000000000000000u}, ExtendedClass::NaN, "the indefinite NaN"},
      {{0x7FFF, 0x0000000000000000u}, ExtendedClass::Unsupported, "a pseudo-infinity"},
      {{0xFFFF, 0x4000000000000000u}, ExtendedClass::Unsupported, "a pseudo-NaN"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each encoding that is
  // misjudged, named by its text.
  for (const Case& c : cases) EXPECT_EQ(ClassOf(c.bits), c.kind) << c.what;
}

// One row of the table, held as raw bits and not as a unit's own value type, so that the same rows
// serve every unit through its FromBits and BitsOf.
struct OperationCase {
  // WorkedOperations tests for '*' and '+' and takes whatever else stands here as a division, so a
  // mistyped character is not reported as such.
  char operation;  // '*', '+' or '/'
  // For '/' a is the dividend and b the divisor. A row runs in this order only; an operation meant
  // to be checked with its operands exchanged needs a second row.
  ExtendedBits a, b;
  // Compared as bits, since a comparison of values would take -0 for +0 and could never match a
  // NaN. In 3 x 5 the significands 0xC0... and 0xA0... multiply to 0x78... in the upper half; its
  // top bit is clear, so it moves up by one to 0xF0..., and the exponent is 0x4000 + 0x4001 -
  // 0x3FFF + 1 - 1 = 0x4002.
  ExtendedBits result;
  // The whole set, compared for equality: a flag too many fails as one too few does. Half the
  // smallest denormal shows how they add up: the operand unpacks to exponent -62 and the product
  // has -63, so Round shifts by 64 and leaves 0 with exactly a half below it. The tie goes to the
  // even 0, which raises underflow and inexact, 0x30, and the denormal operand adds 0x02, hence
  // 0x32.
  std::uint16_t flags;  // FloatFlags
  const char* what;
};

// The cases stand one a line, with what they show.
// clang-format off
const OperationCase OperationCases[] = {
    {'*', {0x4000, 0xC000000000000000u}, {0x4001, 0xA000000000000000u}, {0x4002, 0xF000000000000000u}, 0x00, "3 x 5, exact"},
    {'*', {0x4002, 0xA000000000000000u}, {0x403D, 0xCCCCCCCCCCCCCCCDu}, {0x4041, 0x8000000000000000u}, 0x20, "10 x 0xCCCCCCCCCCCCCCCD x 2^-1: rounds up to 2^66"},
    {'*', {0x3FFF, 0xFFFFFFFFFFFFFFFFu}, {0x3FFF, 0xFFFFFFFFFFFFFFFFu}, {0x4000, 0xFFFFFFFFFFFFFFFEu}, 0x20, "(2 - 2^-63)^2, inexact"},
    {'*', {0x3FFF, 0x8000000000000001u}, {0x3FFE, 0xFFFFFFFFFFFFFFFEu}, {0x3FFF, 0x8000000000000000u}, 0x20, "(1 + 2^-63)(1 - 2^-64): rounds down to 1"},
    {'*', {0x4000, 0xC000000000000000u}, {0x3FFF, 0x8000000000000001u}, {0x4000, 0xC000000000000002u}, 0x20, "3(1 + 2^-63): a tie, to even upward"},
    {'*', {0x4000, 0xC000000000000000u}, {0x3FFF, 0x8000000000000003u}, {0x4000, 0xC000000000000004u}, 0x20, "3(1 + 3 x 2^-63): a tie, to even downward"},
    {'*', {0x0001, 0x8000000000000001u}, {0x3FFE, 0x8000000000000000u}, {0x0000, 0x4000000000000000u}, 0x30, "half the smallest normal and a bit: a denormal tie, to even"},
    {'*', {0x0001, 0x8000000000000003u}, {0x3FFE, 0x8000000000000000u}, {0x0000, 0x4000000000000002u}, 0x30, "a denormal tie, to even upward"},
    {'*', {0x0001, 0x8000000000000000u}, {0x3FFE, 0xFFFFFFFFFFFFFFFFu}, {0x0001, 0x8000000000000000u}, 0x30, "tiny before rounding, the smallest normal after"},
    {'*', {0x3FFF, 0x8000000000000001u}, {0x0000, 0x7FFFFFFFFFFFFFFFu}, {0x0001, 0x8000000000000000u}, 0x22, "just below the smallest normal, which rounding to 64 bits reaches: no underflow"},
    {'*', {0x0000, 0x0000000000000001u}, {0x3FFE, 0x8000000000000000u}, {0x0000, 0x0000000000000000u}, 0x32, "half the smallest denormal: a tie, to zero"},
    {'*', {0x0000, 0x0000000000000003u}, {0x3FFE, 0x8000000000000000u}, {0x0000, 0x0000000000000002u}, 0x32, "1.5 smallest denormals: a tie, to 2"},
    {'*', {0x0000, 0x0000000000000001u}, {0x3FFE, 0xC000000000000000u}, {0x0000, 0x0000000000000001u}, 0x32, "0.75 smallest denormal: up to 1"},
    {'*', {0x0001, 0x8000000000000000u}, {0x0001, 0x8000000000000000u}, {0x0000, 0x0000000000000000u}, 0x30, "underflow to zero"},
    {'*', {0x8000, 0x0000000000000005u}, {0x4010, 0xF000000000000000u}, {0x8000, 0x000000000012C000u}, 0x02, "a negative denormal times an integer, exact"},
    {'*', {0x7FFE, 0xFFFFFFFFFFFFFFFFu}, {0x3FFF, 0x8000000000000001u}, {0x7FFF, 0x8000000000000000u}, 0x28, "beyond the largest finite value: overflow"},
    {'*', {0x7FFE, 0xFFFFFFFFFFFFFFFFu}, {0x3FFF, 0x8000000000000000u}, {0x7FFE, 0xFFFFFFFFFFFFFFFFu}, 0x00, "the largest finite value times 1"},
    {'*', {0x7BCA, 0xAE3511626ED559F0u}, {0x4639, 0xB83ED8DC0795A262u}, {0x7FFF, 0x8000000000000000u}, 0x28, "10^4608 x 10^480, the largest powers"},
    {'*', {0xFFFF, 0x8000000000000000u}, {0x0000, 0x0000000000000000u}, {0xFFFF, 0xC000000000000000u}, 0x01, "-infinity x 0: invalid"},
    {'*', {0x7FFF, 0x8000000000000000u}, {0x8000, 0x0000000000000007u}, {0xFFFF, 0x8000000000000000u}, 0x02, "infinity x a negative denormal"},
    {'*', {0x8000, 0x0000000000000000u}, {0x4001, 0xA000000000000000u}, {0x8000, 0x0000000000000000u}, 0x00, "-0 x 5"},
    {'*', {0x7FFF, 0xA000000000000000u}, {0x3FFF, 0x8000000000000000u}, {0x7FFF, 0xE000000000000000u}, 0x01, "a signaling NaN: invalid, quieted"},
    {'*', {0x7FFF, 0xC000000000000001u}, {0xFFFF, 0xC000000000000002u}, {0xFFFF, 0xC000000000000002u}, 0x00, "two quiet NaNs: the larger significand"},
    {'*', {0x4000, 0x4000000000000000u}, {0x3FFF, 0x8000000000000000u}, {0xFFFF, 0xC000000000000000u}, 0x01, "an unnormal: invalid"},
    {'+', {0x3FFF, 0x8000000000000000u}, {0x3FBF, 0x8000000000000000u}, {0x3FFF, 0x8000000000000000u}, 0x20, "1 + half an ulp: a tie, to even 1"},
    {'+', {0x3FFF, 0x8000000000000001u}, {0x3FBF, 0x8000000000000000u}, {0x3FFF, 0x8000000000000002u}, 0x20, "(1 + ulp) + half an ulp: a tie, to even upward"},
    {'+', {0x3FFF, 0x8000000000000000u}, {0x3FBF, 0x8000000000000001u}, {0x3FFF, 0x8000000000000001u}, 0x20, "just above half an ulp: upward"},
    {'+', {0x3FFF, 0x8000000000000000u}, {0xBFBE, 0x8000000000000000u}, {0x3FFF, 0x8000000000000000u}, 0x20, "1 - 2^-65, halfway below 1: a tie, to even 1"},
    {'+', {0x3FFF, 0x8000000000000000u}, {0xBF00, 0x8000000000000000u}, {0x3FFF, 0x8000000000000000u}, 0x20, "1 - 2^-191: 1"},
    {'+', {0x3FFF, 0x8000000000000000u}, {0xBFBE, 0x8000000000000001u}, {0x3FFE, 0xFFFFFFFFFFFFFFFFu}, 0x20, "1 - (2^-65 + 2^-128): below the midpoint by bits the shift lost"},
    {'+', {0x3FFF, 0x8000000000000000u}, {0xBFFE, 0xFFFFFFFFFFFFFFFFu}, {0x3FBF, 0x8000000000000000u}, 0x00, "1 - (1 - 2^-64): cancellation, exact"},
    {'+', {0x4002, 0xA000000000000000u}, {0xC002, 0xA000000000000000u}, {0x0000, 0x0000000000000000u}, 0x00, "10 - 10: +0"},
    {'+', {0x8000, 0x0000000000000000u}, {0x8000, 0x0000000000000000u}, {0x8000, 0x0000000000000000u}, 0x00, "-0 + -0"},
    {'+', {0x8000, 0x0000000000000000u}, {0x0000, 0x0000000000000000u}, {0x0000, 0x0000000000000000u}, 0x00, "-0 + 0"},
    {'+', {0x0000, 0x0000000000000003u}, {0x0000, 0x0000000000000000u}, {0x0000, 0x0000000000000003u}, 0x02, "a denormal + 0"},
    {'+', {0x0000, 0x7FFFFFFFFFFFFFFFu}, {0x0000, 0x0000000000000001u}, {0x0001, 0x8000000000000000u}, 0x02, "two denormals sum to the smallest normal"},
    {'+', {0x403E, 0xFFFFFFFFFFFFFFFFu}, {0x3FFF, 0x8000000000000000u}, {0x403F, 0x8000000000000000u}, 0x00, "(2^64 - 1) + 1 carries to 2^64"},
    {'+', {0x403F, 0x8000000000000000u}, {0x4000, 0xC000000000000000u}, {0x403F, 0x8000000000000002u}, 0x20, "2^64 + 3: a tie, to even upward"},
    {'+', {0x7FFE, 0xFFFFFFFFFFFFFFFFu}, {0x7FBE, 0x8000000000000000u}, {0x7FFF, 0x8000000000000000u}, 0x28, "the largest value + half its ulp: overflow by a tie"},
    {'+', {0x7FFE, 0xFFFFFFFFFFFFFFFFu}, {0x7FBD, 0xFFFFFFFFFFFFFFFFu}, {0x7FFE, 0xFFFFFFFFFFFFFFFFu}, 0x20, "the largest value + less than half its ulp"},
    {'+', {0x7FFF, 0x8000000000000000u}, {0xFFFF, 0x8000000000000000u}, {0xFFFF, 0xC000000000000000u}, 0x01, "infinity - infinity: invalid"},
    {'+', {0x7FFF, 0x8000000000000000u}, {0xC002, 0xA000000000000000u}, {0x7FFF, 0x8000000000000000u}, 0x00, "infinity - 10"},
    {'+', {0x7FFF, 0x8000000000000001u}, {0x7FFF, 0xC000000000000001u}, {0x7FFF, 0xC000000000000001u}, 0x01, "a signaling and a quiet NaN: the quiet one"},
    {'/', {0x3FFF, 0x8000000000000000u}, {0x4000, 0xC000000000000000u}, {0x3FFD, 0xAAAAAAAAAAAAAAABu}, 0x20, "1 / 3"},
    {'/', {0x4000, 0x8000000000000000u}, {0x4000, 0xC000000000000000u}, {0x3FFE, 0xAAAAAAAAAAAAAAABu}, 0x20, "2 / 3"},
    {'/', {0x3FFF, 0x8000000000000000u}, {0x4002, 0xA000000000000000u}, {0x3FFB, 0xCCCCCCCCCCCCCCCDu}, 0x20, "1 / 10"},
    {'/', {0x4058, 0xCECB8F27F4200F3Au}, {0x4058, 0xCECB8F27F4200F3Au}, {0x3FFF, 0x8000000000000000u}, 0x00, "10^27 / 10^27"},
    {'/', {0x3FFF, 0xFFFFFFFFFFFFFFFFu}, {0x3FFF, 0x8000000000000001u}, {0x3FFF, 0xFFFFFFFFFFFFFFFDu}, 0x20, "near 2 over near 1"},
    {'/', {0x3FFF, 0x8000000000000000u}, {0x3FFF, 0xFFFFFFFFFFFFFFFFu}, {0x3FFE, 0x8000000000000001u}, 0x20, "1 / (2 - 2^-63)"},
    {'/', {0x0000, 0x0000000000000003u}, {0x4000, 0x8000000000000000u}, {0x0000, 0x0000000000000002u}, 0x32, "1.5 smallest denormals: a tie, to 2"},
    {'/', {0x0000, 0x0000000000000005u}, {0x4000, 0x8000000000000000u}, {0x0000, 0x0000000000000002u}, 0x32, "2.5 smallest denormals: a tie, to 2"},
    {'/', {0x0001, 0x8000000000000000u}, {0x4002, 0xA000000000000000u}, {0x0000, 0x0CCCCCCCCCCCCCCDu}, 0x30, "the smallest normal / 10: a denormal, rounded at its position"},
    {'/', {0x3FFF, 0x8000000000000000u}, {0x7BCA, 0xAE3511626ED559F0u}, {0x0433, 0xBC1905F3E898CCA3u}, 0x20, "1 / 10^4608"},
    {'/', {0x4033, 0x8000000000000000u}, {0x7BCA, 0xAE3511626ED559F0u}, {0x0467, 0xBC1905F3E898CCA3u}, 0x20, "2^52 / 10^4608"},
    {'/', {0x7FFE, 0xFFFFFFFFFFFFFFFFu}, {0x3FFE, 0x8000000000000000u}, {0x7FFF, 0x8000000000000000u}, 0x28, "the largest value / 0.5: overflow"},
    {'/', {0x3FFF, 0x8000000000000000u}, {0x0000, 0x0000000000000000u}, {0x7FFF, 0x8000000000000000u}, 0x04, "1 / 0: division by zero"},
    {'/', {0x8000, 0x0000000000000001u}, {0x0000, 0x0000000000000000u}, {0xFFFF, 0x8000000000000000u}, 0x04, "a negative denormal / 0"},
    {'/', {0x0000, 0x0000000000000000u}, {0x8000, 0x0000000000000000u}, {0xFFFF, 0xC000000000000000u}, 0x01, "0 / -0: invalid"},
    {'/', {0x7FFF, 0x8000000000000000u}, {0x7FFF, 0x8000000000000000u}, {0xFFFF, 0xC000000000000000u}, 0x01, "infinity / infinity: invalid"},
    {'/', {0x4002, 0xA000000000000000u}, {0xFFFF, 0x8000000000000000u}, {0x8000, 0x0000000000000000u}, 0x00, "10 / -infinity"},
    {'/', {0x7FFF, 0x8000000000000000u}, {0x0000, 0x0000000000000000u}, {0x7FFF, 0x8000000000000000u}, 0x00, "infinity / 0"},
    {'/', {0x0000, 0x0000000000000000u}, {0x0000, 0x0000000000000009u}, {0x0000, 0x0000000000000000u}, 0x02, "0 / a denormal"},
};
// clang-format on

// Every unit the build has: the software unit, and the processor's.
template <class Unit>
class ExtendedUnit : public ::testing::Test {
 protected:
  // Under the conversion's control word: everything masked, nearest, 64 bits.
  void SetUp() override {
    // Read before the load below overwrites it; TearDown has no other source for the word to put
    // back.
    outside_ = Unit::ControlWord();
    // The low six bits, 0x3F, mask the exceptions, 0x0300 selects 64-bit precision, and the clear
    // bits of 0x0C00 mean round to nearest. The software unit merely stores the word, but x87
    // results depend on it.
    Unit::LoadControlWord(0x133F);
    // Tests may count on starting with no flag raised: FlagsStayUntilCleared and
    // NegateTurnsTheSignAlone compare the flags without clearing them first.
    Unit::ClearFlags();
  }
  void TearDown() override {
    // The flags go before the word comes back. If the outer word leaves an exception unmasked, the
    // x87 would find its flag still raised and trap at a later floating-point instruction, far
    // from the test that raised it.
    Unit::ClearFlags();
    // Also undoes the words that ControlWordReadsBackAsLoaded loads and the reset it makes, so no
    // test's mode reaches the next.
    Unit::LoadControlWord(outside_);
  }

 private:
  // GoogleTest makes a new fixture object for each test, so the saved word belongs to exactly one
  // SetUp and TearDown pair.
  std::uint16_t outside_ = 0;
};
using Units = ::testing::Types<SoftwareUnit, FloatUnit>;
// Each TYPED_TEST below is built and run once for each type in the list. A further unit joins by
// being added there, provided it has the same static functions and flag names that the tests call.
TYPED_TEST_SUITE(ExtendedUnit, Units);

// Runs each row through the unit in a fixed order: clear the flags, convert, compute, read the
// flags, and only then format and compare.
TYPED_TEST(ExtendedUnit, WorkedOperations) {
  using Unit = TypeParam;
  for (const OperationCase& c : OperationCases) {
    // The flags are sticky, so without this a row would inherit those of the rows before it: the
    // largest value times 1 expects 0x00 right after a row that overflows with 0x28.
    Unit::ClearFlags();
    // The conversions lie between the clearing and the reading, so a FromBits that raised a flag,
    // say on a signaling NaN, would fail the row too.
    const auto a = Unit::FromBits(c.a), b = Unit::FromBits(c.b);
    const auto result = c.operation == '*'   ? Unit::Multiply(a, b)
                        : c.operation == '+' ? Unit::Add(a, b)
                                             : Unit::Divide(a, b);
    // Taken before any text is built or compared, so that nothing but the conversions and the
    // operation can have added to it.
    const std::uint16_t flags = Unit::RaisedFlags();
    const std::string operation = Describe(c.a) + " " + c.operation + " " + Describe(c.b) + ": " + c.what;
    // Both sides pass through Describe, so a failure prints the values in the same form as the
    // operands in the message.
    EXPECT_EQ(Describe(Unit::BitsOf(result)), Describe(c.result)) << operation;
    EXPECT_EQ(flags, c.flags) << operation;
  }
}

TYPED_TEST(ExtendedUnit, FlagsStayUntilCleared) {
  using Unit = TypeParam;
  const auto largest = Unit::FromBits({0x7FFE, 0xFFFFFFFFFFFFFFFFu});
  const auto zero = Unit::FromBits({});
  const auto two = Unit::FromBits({0x4000, 0x8000000000000000u});
  // The product's significand has its top bit clear and moves up by one, which leaves the exponent
  // 0x7FFE + 0x4000 - 0x3FFF + 1 - 1 = 0x7FFF. That is already the infinities' exponent, so Round
  // overflows without any carry.
  Unit::Multiply(largest, two);  // overflow
  Unit::Multiply(two, two);      // exact: takes no flag away
  // An overflow raises inexact along with its own flag, so two bits are expected from the one
  // operation.
  EXPECT_EQ(Unit::RaisedFlags(), Unit::Overflow | Unit::Inexact);
  Unit::Divide(zero, zero);  // invalid
  // The new flag joins the earlier two; an operation that stored its flags instead of adding them
  // would leave invalid alone.
  EXPECT_EQ(Unit::RaisedFlags(), Unit::Overflow | Unit::Inexact | Unit::InvalidOperation);
  Unit::ClearFlags();
  EXPECT_EQ(Unit::RaisedFlags(), 0);
}

TYPED_TEST(ExtendedUnit, ControlWordReadsBackAsLoaded) {
  using Unit = TypeParam;
  // The process's word, then the conversion's; the x87 reads bit 6 back set.
  Unit::LoadControlWord(0x1332);
  // 0x1332 with 0x0040 added. This word leaves bits 0, 2 and 3 clear, which on the x87 unmasks
  // invalid, division by zero and overflow, so no operation may run until the next word is loaded.
  EXPECT_EQ(Unit::ControlWord(), 0x1372);
  // Masks invalid again, which the 0 / 0 further down needs in order to give a NaN and not trap.
  Unit::LoadControlWord(0x133F);
  EXPECT_EQ(Unit::ControlWord(), 0x137F);
  // A reset is the power-on state: everything masked, no flag.
  Unit::Divide(Unit::FromBits({}), Unit::FromBits({}));
  // By now the word is 0x137F and the invalid flag is raised, so both differ from the power-on
  // state and the two checks below can pass only if the reset changes both.
  Unit::Reset();
  EXPECT_EQ(Unit::ControlWord(), 0x037F);
  EXPECT_EQ(Unit::RaisedFlags(), 0);
}

// Negation has to be a change of bits, not arithmetic: 0 - x would turn +0 into +0, and would
// quiet a signaling NaN and raise invalid.
TYPED_TEST(ExtendedUnit, NegateTurnsTheSignAlone) {
  using Unit = TypeParam;
  // Each pair is the operand and then its expected negation, which differ in bit 15 of the first
  // number alone.
  const ExtendedBits cases[][2] = {
      {{0x3FFF, 0x8000000000000000u}, {0xBFFF, 0x8000000000000000u}},
      {{0x0000, 0x0000000000000000u}, {0x8000, 0x0000000000000000u}},
      {{0x7FFF, 0xA000000000000000u}, {0xFFFF, 0xA000000000000000u}},  // a signaling NaN stays one
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Describe(Unit::BitsOf(Unit::Negate(Unit::FromBits(c[0])))), Describe(c[1]));
  }
  // Checked once after the loop, which is enough because flags are sticky: it covers the
  // conversions and negations of all the pairs.
  EXPECT_EQ(Unit::RaisedFlags(), 0);
}

}  // namespace
