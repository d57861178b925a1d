// The software unit against the x87 and GNU MPFR. The first input byte picks
// the work: 3 modulo 4 a text through the conversion on both units, the
// second byte picking the mark (',' for a comma, else a point), the rest the
// text; anything else the operations on two operands, the 20 bytes that
// follow (missing ones are 0), each the 10 bytes of the memory format.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/difference.h"
#include "tests/mpfr_reference.h"
#include "tests/unit_comparison.h"

namespace {

ExtendedBits OperandAt(const std::uint8_t* bytes) {
  ExtendedBits bits;
  for (int i = 0; i < 8; ++i) bits.Significand |= std::uint64_t{bytes[i]} << (8 * i);
  bits.SignAndExponent = static_cast<std::uint16_t>(bytes[8] | bytes[9] << 8);
  return bits;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mpfr_reference::UseExtendedRange();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (data[0] % 4 == 3) {
    const char mark = size > 1 && data[1] == ',' ? ',' : '.';
    const std::string_view text = size > 2 ? input.substr(2) : std::string_view();
    const std::string difference = CompareText(text, mark);
    if (!difference.empty())
      Difference(std::string("TextToReal with the mark '") + mark + "'", input, difference, "the same on all three");
    return 0;
  }
  std::uint8_t operands[20] = {};
  std::memcpy(operands, data + 1, size - 1 < sizeof operands ? size - 1 : sizeof operands);
  const ExtendedBits a = OperandAt(operands), b = OperandAt(operands + 10);
  // The three operations on the two operands and their neighbours (the
  // significand one up and one down, which moves results across midpoints
  // and range edges): 27 operations an input.
  for (const char operation : {'*', '+', '/'}) {
    for (const std::uint64_t da : {0ull, 1ull, ~0ull}) {
      for (const std::uint64_t db : {0ull, 1ull, ~0ull}) {
        const ExtendedBits x{a.SignAndExponent, a.Significand + da}, y{b.SignAndExponent, b.Significand + db};
        const std::string difference = CompareOperation(operation, x, y);
        if (!difference.empty()) {
          Difference(Describe(x) + " " + operation + " " + Describe(y), input, difference, "the same on all three");
        }
      }
    }
  }
  return 0;
}
