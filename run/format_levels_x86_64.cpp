// The ways of making a stretch's text on x86-64: the portable one, which
// the static program's baseline (SSE2) runs everywhere, and the same body
// built for AVX2 and for AVX-512, each taken only where the processor
// reports its unit.
#include "run/piece_lanes.h"
#include "run/piece_text.h"

namespace {

[[gnu::target("avx2,bmi2")]] char* FormatItemsAvx2(bool kept, Stretch& at, std::uint64_t keepBelow, std::uint64_t count,
                                                   char* text, std::uint64_t& elements) {
  return piece_lanes::FormatInLanes(kept, at.item, at.fraction, keepBelow, count, text, elements);
}

[[gnu::target("avx512f,avx512bw,avx512vl,avx512dq,avx2,bmi2")]] char* FormatItemsAvx512(bool kept, Stretch& at,
                                                                                        std::uint64_t keepBelow,
                                                                                        std::uint64_t count, char* text,
                                                                                        std::uint64_t& elements) {
  return piece_lanes::FormatInLanes(kept, at.item, at.fraction, keepBelow, count, text, elements);
}

}  // namespace

std::span<const FormatLevel> FormatLevels() {
  __builtin_cpu_init();
  static const FormatLevel Levels[] = {
      {"portable", FormatItemsPortably, true},
      {"avx2", FormatItemsAvx2, __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")},
      {"avx512", FormatItemsAvx512,
       __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("bmi2")},
  };
  return Levels;
}
