#include "run/run.h"

#include <cstdint>

#include "foundation/arguments.h"
#include "foundation/conversion.h"
#include "foundation/failure.h"
#include "foundation/output.h"
#include "foundation/progress.h"
#include "foundation/random.h"

namespace {

// The run keeps no sequence: item i is drawn by step i after the seed, its
// fraction by step ItemCount + i, the order by step 2 × ItemCount + 1, and
// each is drawn again wherever it is needed.

// How many items a stretch of the run without writes goes through between
// two looks at control-C: a few milliseconds' work.
constexpr std::uint64_t InterruptCheckStride = std::uint64_t{1} << 20;

// How many elements the run writes between two looks at the progress line.
constexpr std::uint64_t ProgressStride = std::uint64_t{1} << 16;

// One of the two sequences, each element its own write statement. The full
// one writes every item; the kept one draws each item's fraction beside it.
class Sequence {
 public:
  // `seed` is the state before the first item's draw, `afterItems` the state
  // after the last one, before the first fraction's.
  Sequence(std::uint32_t seed, std::uint32_t afterItems, std::uint64_t itemCount, std::uint64_t keepBelow, bool kept)
      : itemCount_(itemCount), keepBelow_(keepBelow), kept_(kept) {
    items_.RandomSeed = seed;
    fractions_.RandomSeed = afterItems;
  }

  // Writes the sequence; `written` counts the elements of the whole run.
  void Write(std::uint64_t& written) {
    for (std::uint64_t i = 0; i < itemCount_; ++i) {
      const std::int32_t item = items_.RandomBelow(2000000) - 1000000;
      // Every item gets its draw; the test is strict and exact.
      if (kept_ && fractions_.NextState() >= keepBelow_) {
        // A long stretch of items left out writes nothing: look at control-C.
        if ((i & (InterruptCheckStride - 1)) == 0) CheckInterrupt();
        continue;
      }
      StandardOutput.WriteElement(item);
      StandardOutput.CheckOutput();
      if ((++written & (ProgressStride - 1)) == 0) RunProgress.Show(written, StandardOutput.WrittenOut());
    }
  }

 private:
  RandomSource items_;
  RandomSource fractions_;
  std::uint64_t itemCount_;
  std::uint64_t keepBelow_;
  bool kept_;
};

}  // namespace

void GeneratorRun(char decimalMark) {
  const std::int32_t ItemCount = TextToInteger(ArgumentText(1));
  // The value the source's state is assigned; each sequence's sources start
  // from it.
  const std::uint32_t Seed = SeedForItemCount(ItemCount);
  const Extended KeepChance = TextToReal(ArgumentText(2), decimalMark);

  // How many items are drawn: a count of 0 or less draws only the order.
  const std::uint64_t ItemDraws = ItemCount > 0 ? static_cast<std::uint64_t>(ItemCount) : 0;
  // "KeepChance > fraction" as a comparison of states.
  const std::uint64_t KeepBelow = StatesBelow(KeepChance);
  const std::uint32_t AfterItems = StepsOf(ItemDraws).From(Seed);
  // Counted in a pass of its own before anything is written, since the first
  // line holds it: the sequences cannot count it as they go.
  const auto KeptCount = static_cast<std::int32_t>(CountStatesBelow(AfterItems, ItemDraws, KeepBelow, &CheckInterrupt));
  // The state of the order draw, the last one: its fraction is below 0.5
  // exactly when the state is below half of the states.
  const std::uint32_t OrderState = StepsOf(2 * ItemDraws + 1).From(Seed);

  const bool FullFirst = OrderState < HalfOfTheStates;
  RunProgress.Expect(ItemDraws + static_cast<std::uint64_t>(KeptCount));
  std::uint64_t Written = 0;
  StandardOutput.WriteInteger(FullFirst ? ItemCount : KeptCount);
  StandardOutput.WriteCharacter(' ');
  StandardOutput.WriteInteger(FullFirst ? KeptCount : ItemCount);
  StandardOutput.WriteLineEnd();
  StandardOutput.CheckOutput();
  Sequence(Seed, AfterItems, ItemDraws, KeepBelow, !FullFirst).Write(Written);
  StandardOutput.WriteLineEnd();
  StandardOutput.CheckOutput();
  Sequence(Seed, AfterItems, ItemDraws, KeepBelow, FullFirst).Write(Written);
  StandardOutput.WriteLineEnd();
  StandardOutput.CheckOutput();
}
