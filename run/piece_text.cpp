#include "run/piece_text.h"

#include "generator/decimal.h"
#include "generator/random.h"

namespace {

// How a stretch tells the kept items: all are, each by a computed step of
// its end, or by a branch taken mostly one way.
enum class Keeping { All, Computed, Predicted };

// How a sequence (the kept one when `kept`) tells its items.
Keeping KeepingOf(bool kept, KeepBound keep) {
  if (!kept || keep.KeepsEvery()) return Keeping::All;
  // Between 1/8 and 7/8 a test of the fraction would be mispredicted too
  // often: every element's text is made, and kept or not by where the next
  // one starts.
  constexpr std::uint64_t Eighth = std::uint64_t{1} << 29;
  if (keep.Word() >= Eighth && keep.Word() <= UINT32_MAX - Eighth) return Keeping::Computed;
  return Keeping::Predicted;
}

template <Keeping How>
char* FormatItems(Stretch& at, KeepBound keep, std::uint64_t count, char* text, std::uint64_t& elements) {
  RandomSource items;
  RandomSource fractions;
  items.RandomSeed = at.item;
  fractions.RandomSeed = at.fraction;
  std::uint64_t kept = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::int32_t item = ItemOf(items.NextState());
    if constexpr (How == Keeping::All) {
      text = ElementText(text, item);
      ++kept;
    } else if constexpr (How == Keeping::Computed) {
      char* end = ElementText(text, item);
      // Kept by a mask rather than a choice, which the compiler may turn
      // into the very branch this way avoids.
      const std::uint64_t taken = keep.Keeps(fractions.NextState()) ? 1 : 0;
      text += static_cast<std::uint64_t>(end - text) & (0 - taken);
      kept += taken;
    } else if (keep.Keeps(fractions.NextState())) {
      text = ElementText(text, item);
      ++kept;
    }
  }
  at = {items.RandomSeed, fractions.RandomSeed};
  elements += kept;
  return text;
}

}  // namespace

char* FormatItems(bool kept, Stretch& at, KeepBound keep, std::uint64_t count, char* text, std::uint64_t& elements) {
  switch (KeepingOf(kept, keep)) {
    case Keeping::All: return FormatItems<Keeping::All>(at, keep, count, text, elements);
    case Keeping::Computed: return FormatItems<Keeping::Computed>(at, keep, count, text, elements);
    default: return FormatItems<Keeping::Predicted>(at, keep, count, text, elements);
  }
}
