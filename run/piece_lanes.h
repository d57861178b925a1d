// The body of every way of making a stretch's text: the draws in lanes of
// independent chains, the items made from them, and the kept ones gathered
// before any text is made, so that no dropped item is formatted. Written in
// plain loops over arrays, which the compiler turns into vector code as wide
// as the function it is inlined into may use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "generator/decimal.h"
#include "generator/kept_count.h"
#include "generator/random.h"

namespace piece_lanes {

// How many chains draw side by side: as many as the widest vector holds
// 32-bit states, so that no draw waits on the step before it.
inline constexpr int Lanes = 16;

// How many items a round goes through before its text is laid: its arrays
// stay within the first level of the cache.
inline constexpr std::size_t RoundItems = 256;
static_assert(RoundItems % Lanes == 0);

// Below this keep bound (a chance of 1/512) a kept sequence's kept items
// lie two rounds apart or more, on the mean: the items left out between
// them are then passed in the count's lanes, without drawing them, and each
// kept one drawn alone. Where the two ways cross is in bench/README.md.
inline constexpr std::uint32_t FewKeptBelow = std::uint32_t{1} << 23;

// The states of the next `rounds` × Lanes steps into `states`, in order; the
// lanes moved past them. Each state is the one a lane before it moved on by
// Lanes steps: a loop whose steps are Lanes apart, which vector code as wide
// as the lanes takes whole.
[[gnu::always_inline]] inline void DrawStates(std::uint32_t (&lanes)[Lanes], std::size_t rounds,
                                              std::uint32_t* states) {
  constexpr StepJump LaneStep = StepsOf(Lanes);
  for (int j = 0; j < Lanes; ++j) states[j] = lanes[j];
  for (std::size_t i = Lanes; i < rounds * Lanes; ++i) states[i] = LaneStep.From(states[i - Lanes]);
  for (int j = 0; j < Lanes; ++j) lanes[j] = LaneStep.From(states[(rounds - 1) * Lanes + j]);
}

// How a round's kept items are gathered and its text laid, in plain loops
// that any processor runs.
struct PlainText {
  // The items of `items` [0, n) whose fractions' states in `fractions` lie
  // below `bound`, in their order, at `gathered`; returns their count. The
  // three arrays hold n rounded up to whole rounds of Lanes, which a wider
  // way may read and write whole. Never fails.
  [[gnu::always_inline]] static std::size_t Gather(const std::int32_t* items, const std::uint32_t* fractions,
                                                   std::size_t n, std::uint32_t bound, std::int32_t* gathered) {
    // Gathered without a branch, which a chance near one half would
    // mispredict half the time: each item is stored, and the next one
    // stored over it unless it is kept.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
      gathered[kept] = items[i];
      kept += fractions[i] < bound ? 1 : 0;
    }
    return kept;
  }

  // The text of `count` elements of `values` at `text`; returns its end.
  // Scratch as ElementText's, within DecimalRoom of the last element.
  [[gnu::always_inline]] static char* Lay(const std::int32_t* values, std::size_t count, char* text) {
    for (std::size_t i = 0; i < count; ++i) text = ElementText(text, values[i]);
    return text;
  }
};

// The kept sequence of `count` items whose keep bound `bound` lies below
// FewKeptBelow, from the states before the next item's draw and before its
// fraction's: the items left out before each kept one passed in the count's
// lanes, and the kept one drawn by a jump over them; the text laid as
// `Text` does, a round's worth of elements at a time.
template <typename Text>
[[gnu::always_inline]] inline char* FormatFewKept(std::uint32_t item, std::uint32_t fraction, std::uint32_t bound,
                                                  std::uint64_t count, char* text, std::uint64_t& elements) {
  std::int32_t gathered[RoundItems];
  std::size_t held = 0;
  for (std::uint64_t left = count;;) {
    const std::uint64_t leftOut = kept_count::LeftOutBefore(fraction, left, bound);
    if (leftOut == left) break;
    const StepJump toKept = StepsOf(leftOut + 1);
    item = toKept.From(item);
    fraction = toKept.From(fraction);
    gathered[held++] = ItemOf(item);
    left -= leftOut + 1;
    if (held == RoundItems) {
      text = Text::Lay(gathered, held, text);
      elements += held;
      held = 0;
    }
  }
  elements += held;
  return Text::Lay(gathered, held, text);
}

// What FormatItems does, drawn in lanes, from the states before the next
// item's draw and before its fraction's, both moved past the stretch: each
// round draws its items' states (and their fractions', for a kept sequence
// that keeps some but not all), turns them into items, gathers those kept,
// and lays their text, both as `Text` does (PlainText's members). A kept
// sequence that keeps few goes the way of FormatFewKept.
template <typename Text = PlainText>
[[gnu::always_inline]] inline char* FormatInLanes(bool kept, std::uint32_t& item, std::uint32_t& fraction,
                                                  KeepBound keep, std::uint64_t count, char* text,
                                                  std::uint64_t& elements) {
  const StepJump past = StepsOf(count);
  const std::uint32_t itemAfter = past.From(item);
  const std::uint32_t fractionAfter = past.From(fraction);
  const bool all = !kept || keep.KeepsEvery();
  const std::uint32_t itemBefore = item;
  const std::uint32_t fractionBefore = fraction;
  item = itemAfter;
  fraction = fractionAfter;
  const std::uint32_t bound = keep.Word();
  if (!all && bound == 0) return text;
  if (!all && bound < FewKeptBelow)
    return FormatFewKept<Text>(itemBefore, fractionBefore, bound, count, text, elements);
  std::uint32_t itemLanes[Lanes];
  std::uint32_t fractionLanes[Lanes];
  StartLanes(itemBefore, itemLanes);
  StartLanes(fractionBefore, fractionLanes);
  std::uint32_t states[RoundItems];
  std::uint32_t fractions[RoundItems];
  std::int32_t items[RoundItems];
  std::int32_t gathered[RoundItems];
  for (std::uint64_t done = 0; done < count;) {
    const std::size_t n = count - done < RoundItems ? static_cast<std::size_t>(count - done) : RoundItems;
    const std::size_t rounds = (n + Lanes - 1) / Lanes;
    DrawStates(itemLanes, rounds, states);
    for (std::size_t i = 0; i < rounds * Lanes; ++i) items[i] = ItemOf(states[i]);
    std::size_t keptHere = n;
    const std::int32_t* laid = items;
    if (!all) {
      DrawStates(fractionLanes, rounds, fractions);
      keptHere = Text::Gather(items, fractions, n, bound, gathered);
      laid = gathered;
    }
    text = Text::Lay(laid, keptHere, text);
    elements += keptHere;
    done += n;
  }
  return text;
}

}  // namespace piece_lanes
