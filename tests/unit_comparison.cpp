/*
 * Each case goes through the software unit, the x87 and MPFR, and the outcome is text: empty for
 * agreement, otherwise the differing results. The units share one template for each kind of case,
 * so both take the same steps. An operation reaches MPFR only once the units agree; a text is
 * always put to all three.
 */
#include "tests/unit_comparison.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "platform/softfloat.h"
#include "platform/x87.h"
#include "runtime/conversion.h"
#include "runtime/failure.h"
#include "tests/mpfr_reference.h"

namespace {

// All six exceptions masked, 64-bit significand, round to nearest even.
constexpr std::uint16_t ConversionControlWord = 0x133F;

std::string Hexadecimal(unsigned value) {
  // Callers pass 16-bit flags, at most four digits and the terminator: 5 gives "05".
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

template <class Unit>
std::pair<ExtendedBits, std::uint16_t> Operate(char operation, ExtendedBits a, ExtendedBits b) {
  const std::uint16_t outside = Unit::ControlWord();
  Unit::LoadControlWord(ConversionControlWord);
  // Flags are sticky, so one left by earlier arithmetic would be counted as this operation's.
  Unit::ClearFlags();
  const auto x = Unit::FromBits(a), y = Unit::FromBits(b);
  const auto result = operation == '*' ? Unit::Multiply(x, y) : operation == '+' ? Unit::Add(x, y) : Unit::Divide(x, y);
  const std::uint16_t flags = Unit::RaisedFlags();
  // Cleared before the old control word returns: on the x87, a flag still set becomes a pending
  // exception if that word unmasks it.
  Unit::ClearFlags();
  Unit::LoadControlWord(outside);
  return {Unit::BitsOf(result), flags};
}

template <class Unit>
std::pair<bool, ExtendedBits> Convert(std::string_view text, char mark) {
  try {
    return {true, Unit::BitsOf(TextToRealOn<Unit>(text, mark))};
  } catch (const EConvertError&) {
    // Zero bits make two refusals compare equal. The catch relies on the installed reporter
    // throwing a raised failure as its own class.
    return {false, {}};
  }
}

std::string Describe(const std::pair<bool, ExtendedBits>& conversion) {
  return conversion.first ? Describe(conversion.second) : "refused";
}

}  // namespace

std::string CompareOperation(char operation, ExtendedBits a, ExtendedBits b) {
  const auto [software, softwareFlags] = Operate<SoftwareUnit>(operation, a, b);
  const auto [x87, x87Flags] = Operate<X87Unit>(operation, a, b);
  if (software != x87 || softwareFlags != x87Flags) {
    return "software unit " + Describe(software) + " flags " + Hexadecimal(softwareFlags) + ", the x87 " +
           Describe(x87) + " flags " + Hexadecimal(x87Flags);
  }
  mpfr_reference::Real x, y;
  // Operands MPFR cannot take end the check here, with the units' agreement as the result.
  if (!mpfr_reference::FromBits(a, x.value) || !mpfr_reference::FromBits(b, y.value)) return "";
  const mpfr_reference::Outcome model = mpfr_reference::Operate(operation, a, b);
  // The x87 speaks for both units now; flags outside these three were compared only between the
  // units.
  if (model.result != x87 || model.invalid != ((x87Flags & FloatFlags::InvalidOperation) != 0) ||
      model.overflow != ((x87Flags & FloatFlags::Overflow) != 0) ||
      model.divisionByZero != ((x87Flags & FloatFlags::ZeroDivide) != 0)) {
    return "both units " + Describe(x87) + " flags " + Hexadecimal(x87Flags) + ", MPFR " + Describe(model.result) +
           (model.invalid ? " invalid" : "") + (model.overflow ? " overflow" : "") +
           (model.divisionByZero ? " division by zero" : "");
  }
  return "";
}

std::string CompareText(std::string_view text, char mark) {
  const auto software = Convert<SoftwareUnit>(text, mark);
  const auto x87 = Convert<X87Unit>(text, mark);
  mpfr_reference::Real model;
  const bool modelAccepts = mpfr_reference::TextToReal(text, mark, model.value);
  // A refusal carries zero bits as in Convert, so whatever model.value holds cannot cause a false
  // difference.
  const std::pair expected{modelAccepts, modelAccepts ? mpfr_reference::BitsOf(model.value) : ExtendedBits{}};
  if (software == x87 && x87 == expected) return "";
  return "software unit " + Describe(software) + ", the x87 " + Describe(x87) + ", MPFR " + Describe(expected);
}
