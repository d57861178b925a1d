// The ways of making a stretch's text on a processor without run-time
// choices: the portable one alone.
#include "run/piece_text.h"

std::span<const FormatLevel> FormatLevels() {
  static constexpr FormatLevel Levels[] = {{"portable", FormatItemsPortably, true}};
  return Levels;
}
