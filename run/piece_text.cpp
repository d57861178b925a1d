#include "run/piece_text.h"

#include "run/piece_lanes.h"

char* FormatItemsPortably(bool kept, Stretch& at, std::uint64_t keepBelow, std::uint64_t count, char* text,
                          std::uint64_t& elements) {
  return piece_lanes::FormatInLanes(kept, at.item, at.fraction, keepBelow, count, text, elements);
}

char* FormatItems(bool kept, Stretch& at, std::uint64_t keepBelow, std::uint64_t count, char* text,
                  std::uint64_t& elements) {
  // Chosen once, by the first stretch (the workers' first calls wait for it).
  static const FormatItemsWay widest = [] {
    FormatItemsWay way = FormatItemsPortably;
    for (const FormatLevel& level : FormatLevels()) {
      if (level.runs) way = level.format;
    }
    return way;
  }();
  return widest(kept, at, keepBelow, count, text, elements);
}
