// The text of a stretch of one of the run's two sequences: each element's
// decimal text and its space, made from the draws of its items (and of their
// fractions, for the kept sequence) without keeping any of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "generator/random.h"

// The most text an element takes: seven digits, a sign and its space.
inline constexpr std::size_t ElementRoom = 9;

// Where a stretch of a sequence stands: the states before its next item's
// draw and before that item's fraction's.
struct Stretch {
  std::uint32_t item;
  std::uint32_t fraction;
};

// The text of the next `count` items' elements at `text`, the stretch moved
// past them; returns its end and adds the elements written to `elements`.
// The full sequence (`kept` false) writes every item; the kept one only
// those whose fraction's state `keep` keeps.
// The text takes at most count × ElementRoom bytes, and scratch up to
// DecimalRoom beyond. Never fails.
char* FormatItems(bool kept, Stretch& at, KeepBound keep, std::uint64_t count, char* text, std::uint64_t& elements);
