// Times each way of making the text that this build has and this processor
// runs, as the program's run makes it: the two sequences of `subseqgen
// COUNT CHANCE` (the full one, then the kept one) in stretches of a piece's
// 8192 items into one piece's buffer in memory, nothing written out.
//
//   levels COUNT CHANCE ROUNDS
//
// Prints the level the program chooses ("chosen NAME"), then a line a level:
// its name and, when it runs here, the nanoseconds a written number (the
// two sequences' elements) of each round, the rounds taking the levels in
// turn; "not-run" when this processor lacks its unit. Exits 2 on a bad
// argument.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "generator/decimal.h"
#include "generator/random.h"
#include "run/piece_text.h"

namespace {

constexpr std::uint64_t PieceItems = 8192;

// The nanoseconds a written number of both sequences by `format`.
double NanosecondsPerNumber(FormatItemsWay format, std::int32_t count, std::uint64_t keepBelow,
                            std::vector<char>& piece) {
  const auto begin = std::chrono::steady_clock::now();
  std::uint64_t elements = 0;
  for (const bool kept : {false, true}) {
    const std::uint32_t seed = SeedForItemCount(count);
    NextStates at{seed, StepsOf(static_cast<std::uint64_t>(count)).From(seed)};
    for (std::uint64_t done = 0; done < static_cast<std::uint64_t>(count); done += PieceItems) {
      const std::uint64_t items = count - done < PieceItems ? count - done : PieceItems;
      char* end = format(kept, at, keepBelow, items, piece.data(), elements);
      // The text is looked at, so that no compiler drops it.
      piece[0] = *(end - 1);
    }
  }
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - begin;
  return spent.count() / static_cast<double>(elements);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: levels COUNT CHANCE ROUNDS\n");
    return 2;
  }
  const long count = std::atol(argv[1]);
  const double chance = std::atof(argv[2]);
  const int rounds = std::atoi(argv[3]);
  if (count < 1 || count > INT32_MAX || !(chance >= 0 && chance <= 1) || rounds < 1) {
    std::fprintf(stderr, "levels: COUNT 1 to 2147483647, CHANCE 0 to 1, ROUNDS 1 or more\n");
    return 2;
  }
  // The program's bound for a chance is exact only for some; any near one
  // times the same work.
  const auto keepBelow = static_cast<std::uint64_t>(chance * 4294967296.0);
  std::vector<char> piece(PieceItems * ElementRoom + DecimalRoom);
  const auto levels = VectorLevels();
  const char* chosen = levels.front().name;
  for (const VectorLevel& level : levels) {
    if (level.runs) chosen = level.name;
  }
  std::printf("chosen %s\n", chosen);
  std::vector<std::string> lines(levels.size());
  for (std::size_t i = 0; i < levels.size(); ++i) lines[i] = levels[i].name;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < levels.size(); ++i) {
      if (!levels[i].runs) continue;
      char figure[32];
      std::snprintf(figure, sizeof figure, " %.4f",
                    NanosecondsPerNumber(levels[i].format, static_cast<std::int32_t>(count), keepBelow, piece));
      lines[i] += figure;
    }
  }
  for (std::size_t i = 0; i < levels.size(); ++i)
    std::printf("%s%s\n", lines[i].c_str(), levels[i].runs ? "" : " not-run");
  return 0;
}
