// The text of a stretch of one of the run's two sequences: each element's
// decimal text and its space, made from the draws of its items (and of their
// fractions, for the kept sequence) without keeping any of them; and the
// kept count before it, by the same choice of vector unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "generator/kept_count.h"

// The most text an element takes: seven digits, a sign and its space.
inline constexpr std::size_t ElementRoom = 9;

// Where a stretch of a sequence stands: the states before its next item's
// draw and before that item's fraction's.
struct NextStates {
  std::uint32_t item;
  std::uint32_t fraction;
};

// The text of the next `count` items' elements at `text`, the stretch moved
// past them; returns its end and adds the elements written to `elements`.
// The full sequence (`kept` false) writes every item; the kept one only
// those whose fraction's state `keep` keeps.
// The text takes at most count × ElementRoom bytes, and scratch up to
// DecimalRoom beyond. Never fails.
char* FormatItems(bool kept, NextStates& at, KeepBound keep, std::uint64_t count, char* text, std::uint64_t& elements);

// One way of making a stretch's text, FormatItems' contract: the portable
// one, and on x86-64 the same source built for wider vector units.
using FormatItemsWay = char* (*)(bool kept, NextStates& at, KeepBound keep, std::uint64_t count, char* text,
                                 std::uint64_t& elements);

// The kept count, CountStatesBelow's contract, by the widest level that
// runs: how many of the `count` states after `state` `keep` keeps, with a
// call of `look` after each stretch of at most StatesBetweenLooks states.
// Fails only by what `look` raises.
std::uint64_t CountKept(std::uint32_t state, std::uint64_t count, KeepBound keep, void (*look)());

// One way of counting the kept states, CountStatesBelow's contract: the
// portable one, and on x86-64 the same source built for wider vector units.
using CountKeptWay = std::uint64_t (*)(std::uint32_t state, std::uint64_t count, KeepBound keep, void (*look)());

// The ways of making the text and of counting the kept states built for one
// vector unit, with its name, and whether this processor has that unit.
struct VectorLevel {
  const char* name;
  FormatItemsWay format;
  CountKeptWay count;
  bool runs;
};

// Every level this build has, the portable one first and the widest last;
// all give the same bytes and counts. FormatItems and CountKept take the
// widest that runs. Never fails.
std::span<const VectorLevel> VectorLevels();

// The level FormatItems and CountKept use: the widest of VectorLevels that
// runs on this processor, chosen once. Never fails.
const VectorLevel& ChosenLevel();

// The portable way, which runs on every processor.
char* FormatItemsPortably(bool kept, NextStates& at, KeepBound keep, std::uint64_t count, char* text,
                          std::uint64_t& elements);
