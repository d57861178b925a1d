/*
 * Routes text making and kept counting through one level chosen per process, so both run on the
 * same vector unit.
 */
#include "run/piece_text.h"

#include "run/piece_lanes.h"

char* FormatItemsPortably(bool kept, NextStates& at, KeepBound keep, std::uint64_t count, char* text,
                          std::uint64_t& elements) {
  return piece_lanes::FormatInLanes(kept, at.item, at.fraction, keep, count, text, elements);
}

// Chosen by the first call: the others, the workers' first ones among
// them, wait for it.
const VectorLevel& ChosenLevel() {
  // The pointer outlives this call, so the array behind the span must have static storage.
  static const VectorLevel* const widest = [] {
    const VectorLevel* level = &VectorLevels().front();
    for (const VectorLevel& each : VectorLevels()) {
      // No break here: levels go from portable to widest, so a later one that runs replaces an
      // earlier, as avx2 does portable.
      if (each.runs) level = &each;
    }
    return level;
  }();
  return *widest;
}

char* FormatItems(bool kept, NextStates& at, KeepBound keep, std::uint64_t count, char* text, std::uint64_t& elements) {
  return ChosenLevel().format(kept, at, keep, count, text, elements);
}

std::uint64_t CountKept(std::uint32_t state, std::uint64_t count, KeepBound keep, void (*look)()) {
  return ChosenLevel().count(state, count, keep, look);
}
