/*
 * Gives the always-inlined lane loop an ordinary function to call.
 */
#include "generator/kept_count.h"

std::uint64_t CountStatesBelow(std::uint32_t state, std::uint64_t count, KeepBound keep, void (*look)()) {
  return kept_count::CountInLanes(state, count, keep, look);
}
