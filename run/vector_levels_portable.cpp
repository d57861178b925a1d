// The ways of making a stretch's text and of counting the kept states on a
// processor without run-time choices: the portable ones alone.
#include "run/piece_text.h"

std::span<const VectorLevel> VectorLevels() {
  static constexpr VectorLevel Levels[] = {{"portable", FormatItemsPortably, CountStatesBelow, true}};
  return Levels;
}
