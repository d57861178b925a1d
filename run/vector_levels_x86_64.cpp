// The ways of making a stretch's text and of counting the kept states on
// x86-64: the portable ones, which the static program's baseline (SSE2)
// runs everywhere, and the same bodies built for AVX2 and for AVX-512, each
// taken only where the processor reports its unit; for AVX2 and for AVX-512
// with VBMI2, the text laid in vectors (the latter's count is AVX-512's).
#include "generator/kept_count.h"
#include "platform/vector_units.h"
#include "run/piece_lanes.h"
#include "run/piece_text.h"
#include "run/text_avx2.h"
#include "run/text_avx512.h"

namespace {

// The same draws, with the kept items packed by permutation and the text
// laid eight elements at a time in vector registers.
[[gnu::target("avx2,bmi2")]] char* FormatItemsAvx2(bool kept, NextStates& at, KeepBound keep, std::uint64_t count,
                                                   char* text, std::uint64_t& elements) {
  return piece_lanes::FormatInLanes<text_avx2::PackedText>(kept, at.item, at.fraction, keep, count, text, elements);
}

[[gnu::target("avx2,bmi2")]] std::uint64_t CountKeptAvx2(std::uint32_t state, std::uint64_t count, KeepBound keep,
                                                         void (*look)()) {
  return kept_count::CountInLanes(state, count, keep, look);
}

[[gnu::target("avx512f,avx512bw,avx512vl,avx512dq,avx2,bmi2")]] char* FormatItemsAvx512(bool kept, NextStates& at,
                                                                                        KeepBound keep,
                                                                                        std::uint64_t count, char* text,
                                                                                        std::uint64_t& elements) {
  return piece_lanes::FormatInLanes(kept, at.item, at.fraction, keep, count, text, elements);
}

[[gnu::target("avx512f,avx512bw,avx512vl,avx512dq,avx2,bmi2")]] std::uint64_t CountKeptAvx512(std::uint32_t state,
                                                                                              std::uint64_t count,
                                                                                              KeepBound keep,
                                                                                              void (*look)()) {
  return kept_count::CountInLanes(state, count, keep, look);
}

// The same draws, with the kept items and the text made by vector
// compression (VBMI2) of their digits placed by byte permutation (VBMI).
[[gnu::target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi,avx512vbmi2,avx2,bmi2,popcnt")]] char*
FormatItemsAvx512Vbmi2(bool kept, NextStates& at, KeepBound keep, std::uint64_t count, char* text,
                       std::uint64_t& elements) {
  return piece_lanes::FormatInLanes<text_avx512::CompressedText>(kept, at.item, at.fraction, keep, count, text,
                                                                 elements);
}

}  // namespace

std::span<const VectorLevel> VectorLevels() {
  static const VectorLevel Levels[] = {
      {"portable", FormatItemsPortably, CountStatesBelow, true},
      {"avx2", FormatItemsAvx2, CountKeptAvx2, platform::Runs(platform::VectorUnit::Avx2)},
      {"avx512", FormatItemsAvx512, CountKeptAvx512, platform::Runs(platform::VectorUnit::Avx512)},
      {"avx512vbmi2", FormatItemsAvx512Vbmi2, CountKeptAvx512, platform::Runs(platform::VectorUnit::Avx512Vbmi2)},
  };
  return Levels;
}
