// The generator as problem setters write one today, the benchmark's yardstick:
// the same draws as subseqgen, both sequences held in vectors, every number
// printed with printf. Writes the same bytes as `subseqgen COUNT CHANCE` for
// any count and a chance written with a point; checks nothing else.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::uint32_t seed;

std::int32_t RandomBelow(std::uint32_t range) {
  seed = seed * 134775813u + 1u;
  return static_cast<std::int32_t>((std::uint64_t{range} * seed) >> 32);
}

// Exact: 32 bits of state in a 64-bit significand.
long double RandomFraction() {
  seed = seed * 134775813u + 1u;
  return seed / 4294967296.0L;
}

void Print(const std::vector<int>& sequence) {
  for (const int item : sequence) std::printf("%d ", item);
  std::printf("\r\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int count = std::atoi(argv[1]);
  const long double chance = std::strtold(argv[2], nullptr);
  seed = static_cast<std::uint32_t>(count) * 18238u + 82194u;
  std::vector<int> items(count > 0 ? count : 0);
  for (int& item : items) item = RandomBelow(2000000) - 1000000;
  std::vector<int> kept;
  for (const int item : items)
    if (chance > RandomFraction()) kept.push_back(item);
  const bool fullFirst = RandomFraction() < 0.5L;
  const int keptCount = static_cast<int>(kept.size());
  std::printf("%d %d\r\n", fullFirst ? count : keptCount, fullFirst ? keptCount : count);
  Print(fullFirst ? items : kept);
  Print(fullFirst ? kept : items);
  return 0;
}
