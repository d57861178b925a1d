// The kept-count pass: how many of a run's fractions its keep bound keeps,
// counted before anything is written, since the first line holds it. Its
// body steps chains of the generator side by side, each hit counted in its
// own lane, in plain loops over arrays, which the compiler turns into vector
// code as wide as the function it is inlined into may use.
#pragma once

#include <cstdint>

#include "generator/random.h"

// How many consecutive states CountStatesBelow goes through between two
// calls of its `look`: well under a millisecond's work at a vector level,
// some two at the portable one, so that a control-C ends the pass at once.
inline constexpr std::uint64_t StatesBetweenLooks = std::uint64_t{8} << 20;

// How many of the `count` states that follow `state` (the states of steps 1
// to `count` from it) `keep` keeps: the kept count of a run, from the state
// after its items. Calls `look` after each stretch of at most StatesBetweenLooks
// states, so that a long count can be ended from there (by a failure `look`
// raises); never fails itself. The portable build of kept_count::CountInLanes,
// which runs on every processor.
std::uint64_t CountStatesBelow(std::uint32_t state, std::uint64_t count, KeepBound keep, void (*look)());

namespace kept_count {

// How many chains step side by side. Where the baseline has a vector unit
// that multiplies 32-bit words (SSE2 by halves, NEON), four vectors of the
// widest unit's states, so that while one waits on its multiply the others
// go on. Elsewhere (32-bit Windows, WebAssembly, riscv64) the words are
// stepped one by one, and more chains than the registers hold only add
// loads and stores: eight.
#if defined(__SSE2__) || defined(__ARM_NEON)
inline constexpr int Lanes = 64;
#else
inline constexpr int Lanes = 8;
#endif

// CountStatesBelow's contract: the lanes go through whole rounds of Lanes
// steps, in stretches of at most StatesBetweenLooks states with a look after
// each, and the last states of a count that is no whole number of rounds are
// taken one by one from the lanes, without a look.
[[gnu::always_inline]] inline std::uint64_t CountInLanes(std::uint32_t state, std::uint64_t count, KeepBound keep,
                                                         void (*look)()) {
  if (keep.KeepsEvery()) return count;
  const std::uint32_t bound = keep.Word();
  if (bound == 0) return 0;
  constexpr StepJump LaneStep = StepsOf(Lanes);
  constexpr std::uint64_t RoundsBetweenLooks = StatesBetweenLooks / Lanes;
  // A lane hits at most once a round: within one stretch a 32-bit counter a
  // lane, as wide as its state, holds its hits.
  static_assert(RoundsBetweenLooks <= UINT32_MAX);
  std::uint32_t lanes[Lanes];
  StartLanes(state, lanes);
  // Invariant: lanes[j] is the state of step done + j + 1.
  std::uint64_t below = 0;
  std::uint64_t done = 0;
  while (count - done >= Lanes) {
    const std::uint64_t rounds =
        (count - done) / Lanes < RoundsBetweenLooks ? (count - done) / Lanes : RoundsBetweenLooks;
    std::uint32_t hits[Lanes] = {};
    for (std::uint64_t r = 0; r < rounds; ++r) {
      for (int j = 0; j < Lanes; ++j) {
        hits[j] += lanes[j] < bound ? 1u : 0u;
        lanes[j] = LaneStep.From(lanes[j]);
      }
    }
    for (const std::uint32_t h : hits) below += h;
    done += rounds * Lanes;
    look();
  }
  for (int j = 0; done < count; ++j, ++done) below += lanes[j] < bound ? 1 : 0;
  return below;
}

// How many of the `count` states after `state` (from the state of step 1)
// lie at or above `bound` before the first that lies below it: the items a
// kept sequence leaves out before its next kept one, or `count` where it
// keeps none of them. The states are gone through in CountInLanes' lanes, a
// round at a time, and the round that holds a kept state state by state.
// Never fails.
[[gnu::always_inline]] inline std::uint64_t LeftOutBefore(std::uint32_t state, std::uint64_t count,
                                                          std::uint32_t bound) {
  constexpr StepJump LaneStep = StepsOf(Lanes);
  std::uint32_t lanes[Lanes];
  StartLanes(state, lanes);
  // Invariant: lanes[j] is the state of step done + j + 1, and none of the
  // first `done` states lies below the bound.
  std::uint64_t done = 0;
  while (count - done >= Lanes) {
    std::uint32_t least = UINT32_MAX;
    for (const std::uint32_t lane : lanes) least = lane < least ? lane : least;
    if (least < bound) break;
    for (std::uint32_t& lane : lanes) lane = LaneStep.From(lane);
    done += Lanes;
  }
  for (int j = 0; done < count; ++j, ++done) {
    if (lanes[j] < bound) return done;
  }
  return count;
}

}  // namespace kept_count
