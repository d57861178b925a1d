// TextToReal against a model of the same steps in GNU MPFR: digits
// accumulated one by one, each × 10 and + d rounded to a 64-bit significand;
// the exponent read up to the digit that reaches 500; the scaling by at most
// three table powers, which the model computes itself as the nearest 64-bit
// values of 10^n; negation; overflow anywhere refuses. MPFR runs with the
// extended format's exponent range and its denormals, so every rounding,
// overflow included, is the one the x87 unit should make, and the results
// must agree bit for bit, the sign of zero too.
//
// The first input byte picks the decimal mark: ',' for a comma, anything
// else for a point. The rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz/difference.h"
#include "generator/control_word.h"
#include "platform/extended.h"
#include "runtime/conversion.h"
#include "runtime/failure.h"
#include "tests/describe_bits.h"
#include "tests/mpfr_reference.h"

namespace {

std::string Describe(bool accepted, const ExtendedBits& bits, const std::string& message) {
  return accepted ? Describe(bits) : "refused: " + Printable(message);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mpfr_reference::UseExtendedRange();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char mark = data[0] == ',' ? ',' : '.';
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string what = std::string("TextToReal with the mark '") + mark + "'";

  // Called as the run calls it: under the process's own control word, with
  // the overflow and invalid-operation traps armed, so that a flag it left
  // behind would also trap at the next x87 operation.
  const std::uint16_t outside = FloatUnit::ControlWord();
  FloatUnit::LoadControlWord(StartupControlWord);
  const std::uint16_t loaded = FloatUnit::ControlWord();
  bool accepted = false;
  Extended value = 0;
  std::string message;
  try {
    value = TextToReal(text, mark);
    accepted = true;
  } catch (const EConvertError& failure) {
    message = failure.Message();
  }
  const std::uint16_t after = FloatUnit::ControlWord();
  const std::uint16_t flags = FloatUnit::RaisedFlags();
  FloatUnit::ClearFlags();
  FloatUnit::LoadControlWord(outside);
  if (after != loaded || flags != 0) {
    char got[64], expected[64];
    std::snprintf(got, sizeof got, "control word %04X, flags %02X", after, flags);
    std::snprintf(expected, sizeof expected, "control word %04X, flags 00", loaded);
    Difference("The x87 state after " + what, input, got, expected);
  }

  mpfr_reference::Real model;
  const bool modelAccepts = mpfr_reference::TextToReal(text, mark, model.value);
  const ExtendedBits gotBits = accepted ? FloatUnit::BitsOf(value) : ExtendedBits{};
  const ExtendedBits expectedBits = modelAccepts ? mpfr_reference::BitsOf(model.value) : ExtendedBits{};
  const std::string refusal = "'" + std::string(text) + "' is not a valid floating point value";
  if (accepted != modelAccepts || gotBits != expectedBits || (!accepted && message != refusal)) {
    Difference(what, input, Describe(accepted, gotBits, message), Describe(modelAccepts, expectedBits, refusal));
  }
  return 0;
}
