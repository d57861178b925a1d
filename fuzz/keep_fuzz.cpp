// The run's integer keep and order tests against the comparisons they stand
// for, made by the x87 unit: "chance > state / 2^32" holds exactly when the
// state lies below StatesBelow(chance), and "state / 2^32 < 0.5" exactly when
// it lies below 2^31. The x87 comparison is monotone in the state, so
// agreeing at the bound's both sides (and at a state of the input's) is
// agreeing at every state.
//
// The first input byte picks how the chance is made from the rest:
//   0: its ten bytes as the extended value's bits, whatever they encode;
//   1: k / 2^32 for the 33-bit k of five bytes, moved by the signed sixth
//      byte in units of the last place;
//   2: one of the edge values, moved likewise.
// Four more bytes, when there are, give a state to try.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz/difference.h"
#include "generator/random.h"

namespace {

// The edge values of the keep bound.
const long double Edges[] = {
    0.0L,
    -0.0L,
    std::numeric_limits<long double>::denorm_min(),
    std::numeric_limits<long double>::min(),
    0x1p-32L,
    0.5L,
    1.0L - 0x1p-32L,
    1.0L - 0x1p-64L,
    1.0L,
    1.0L + 0x1p-63L,
    2.0L,
    4294967296.0L,
    std::numeric_limits<long double>::max(),
    std::numeric_limits<long double>::infinity(),
    std::numeric_limits<long double>::quiet_NaN(),
};

// `x` moved by `units` units in the last place, towards +infinity for a
// positive count.
long double Moved(long double x, int units) {
  for (; units > 0; --units) x = std::nextafter(x, std::numeric_limits<long double>::infinity());
  for (; units < 0; ++units) x = std::nextafter(x, -std::numeric_limits<long double>::infinity());
  return x;
}

// Reads `count` bytes from `data` as a little-endian number, zero past its end.
std::uint64_t Bytes(const std::uint8_t* data, std::size_t size, std::size_t at, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (at + i < size) value |= std::uint64_t{data[at + i]} << (8 * i);
  }
  return value;
}

std::string Describe(long double chance) {
  unsigned char bits[10];
  std::memcpy(bits, &chance, sizeof bits);
  char text[96];
  std::snprintf(text, sizeof text, "%.21Lg (bits %02X%02X %02X%02X%02X%02X%02X%02X%02X%02X)", chance, bits[9], bits[8],
                bits[7], bits[6], bits[5], bits[4], bits[3], bits[2], bits[1], bits[0]);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  long double chance = 0;
  std::size_t used = 1;
  switch (data[0] % 3) {
    case 0: {
      unsigned char bits[sizeof(long double)] = {};
      for (std::size_t i = 0; i < 10 && 1 + i < size; ++i) bits[i] = data[1 + i];
      std::memcpy(&chance, bits, sizeof chance);
      used = 11;
      break;
    }
    case 1: {
      const std::uint64_t k = Bytes(data, size, 1, 5) % ((std::uint64_t{1} << 32) + 1);
      chance = Moved(static_cast<long double>(k) * 0x1p-32L, static_cast<std::int8_t>(Bytes(data, size, 6, 1)));
      used = 7;
      break;
    }
    default: {
      const long double edge = Edges[Bytes(data, size, 1, 1) % (sizeof Edges / sizeof Edges[0])];
      chance = Moved(edge, static_cast<std::int8_t>(Bytes(data, size, 2, 1)) % 8);
      used = 3;
      break;
    }
  }

  const std::uint64_t bound = StatesBelow(chance);
  if (bound > (std::uint64_t{1} << 32)) Difference("StatesBelow's range", input, std::to_string(bound), "at most 2^32");
  const auto kept = [&](std::uint32_t state) { return chance > FractionOf(state); };
  const auto check = [&](std::uint32_t state) {
    if (kept(state) != (state < bound)) {
      Difference("The keep test for " + Describe(chance) + " at state " + std::to_string(state), input,
                 (state < bound ? "kept, below the bound " : "left out, not below the bound ") + std::to_string(bound),
                 kept(state) ? "kept by the x87 comparison" : "left out by the x87 comparison");
    }
  };
  if (bound > 0) check(static_cast<std::uint32_t>(bound - 1));
  if (bound <= UINT32_MAX) check(static_cast<std::uint32_t>(bound));
  const auto state = static_cast<std::uint32_t>(Bytes(data, size, used, 4));
  check(state);

  for (const std::uint32_t s : {state, HalfOfTheStates - 1, HalfOfTheStates}) {
    if ((FractionOf(s) < 0.5L) != (s < HalfOfTheStates)) {
      Difference("The order test at state " + std::to_string(s), input,
                 s < HalfOfTheStates ? "below 2^31" : "not below 2^31",
                 FractionOf(s) < 0.5L ? "the fraction below 0.5" : "the fraction not below 0.5");
    }
  }
  return 0;
}
