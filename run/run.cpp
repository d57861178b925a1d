#include "run/run.h"

#include <cstdint>

#include "foundation/arguments.h"
#include "foundation/conversion.h"
#include "foundation/decimal.h"
#include "foundation/failure.h"
#include "foundation/output.h"
#include "foundation/progress.h"
#include "foundation/random.h"

namespace {

// The run keeps no sequence: item i is drawn by step i after the seed, its
// fraction by step ItemCount + i, the order by step 2 × ItemCount + 1, and
// each is drawn again wherever it is needed.

// How many consecutive states a stretch of the run goes through between two
// looks at control-C: a few milliseconds' work.
constexpr std::uint64_t InterruptCheckStride = std::uint64_t{1} << 20;

// How many of the `count` states that follow `state` lie below `keepBelow`.
// Eight interleaved lanes, each stepping eight steps at once, so that the
// steps do not wait on each other; control-C is looked at between stretches.
std::uint64_t CountStatesBelow(std::uint32_t state, std::uint64_t count, std::uint64_t keepBelow) {
  if (keepBelow == 0) return 0;
  if (keepBelow > UINT32_MAX) return count;
  const auto bound = static_cast<std::uint32_t>(keepBelow);
  constexpr int Lanes = 8;
  constexpr StepJump LaneStep = StepsOf(Lanes);
  std::uint32_t lane[Lanes];
  for (std::uint32_t& s : lane) s = state = Step(state);
  // Invariant: lane[j] is the state of step done + j + 1.
  std::uint64_t below = 0;
  std::uint64_t done = 0;
  while (count - done >= Lanes) {
    const std::uint64_t rounds =
        (count - done) / Lanes < InterruptCheckStride ? (count - done) / Lanes : InterruptCheckStride;
    std::uint32_t hits[Lanes] = {};
    for (std::uint64_t r = 0; r < rounds; ++r) {
      for (int j = 0; j < Lanes; ++j) {
        hits[j] += lane[j] < bound ? 1u : 0u;
        lane[j] = LaneStep.From(lane[j]);
      }
    }
    for (const std::uint32_t h : hits) below += h;
    done += rounds * Lanes;
    CheckInterrupt();
  }
  for (int j = 0; done < count; ++j, ++done) below += lane[j] < bound ? 1 : 0;
  return below;
}

// How many elements the run writes between two looks at the progress line.
constexpr std::uint64_t ProgressStride = std::uint64_t{1} << 16;

// How many items a block of text covers: its text stays within the first
// level of the cache, and a look at control-C after each block comes within
// microseconds.
constexpr std::uint64_t BlockItems = 512;

// The most text an element takes: seven digits, a sign and its space.
constexpr std::size_t ElementRoom = 9;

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
    if (StandardOutput.WritesOutStatements()) {
      WriteByStatements(written);
    } else if (!kept_ || keepBelow_ > UINT32_MAX) {
      WriteByBlocks<Keeping::All>(written);
    } else if (keepBelow_ >= (std::uint64_t{1} << 29) && keepBelow_ <= UINT32_MAX - (std::uint64_t{1} << 29)) {
      // Between 1/8 and 7/8 a test of the fraction would be mispredicted
      // too often: every element's text is made, and kept or not by where
      // the next one starts.
      WriteByBlocks<Keeping::Computed>(written);
    } else {
      WriteByBlocks<Keeping::Predicted>(written);
    }
  }

 private:
  // How a block tells the kept items: all are, each by a computed step of
  // its end, or by a branch taken mostly one way.
  enum class Keeping { All, Computed, Predicted };

  // The text of the next `count` items' elements (at most BlockItems) at
  // `text`; returns its end and adds the elements to `elements`. Left-out
  // items write nothing.
  template <Keeping How>
  char* FormatBlock(char* text, std::uint64_t count, std::uint64_t& elements) {
    const auto bound = static_cast<std::uint32_t>(keepBelow_);
    std::uint64_t kept = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::int32_t item = items_.RandomBelow(2000000) - 1000000;
      if constexpr (How == Keeping::All) {
        text = DecimalText(text, item);
        *text++ = ' ';
        ++kept;
      } else if constexpr (How == Keeping::Computed) {
        char* end = DecimalText(text, item);
        *end = ' ';
        const bool keep = fractions_.NextState() < bound;
        text = keep ? end + 1 : text;
        kept += keep ? 1 : 0;
      } else if (fractions_.NextState() < bound) {
        text = DecimalText(text, item);
        *text++ = ' ';
        ++kept;
      }
    }
    elements += kept;
    return text;
  }

  // On a stream that does not write out statements, the elements go to the
  // channel a block of text at a time, checked after each block: the same
  // bytes and write-outs as one statement after another.
  template <Keeping How>
  void WriteByBlocks(std::uint64_t& written) {
    char text[BlockItems * ElementRoom + DecimalRoom];
    for (std::uint64_t done = 0; done < itemCount_;) {
      const std::uint64_t count = itemCount_ - done < BlockItems ? itemCount_ - done : BlockItems;
      const std::uint64_t before = written;
      const char* end = FormatBlock<How>(text, count, written);
      done += count;
      StandardOutput.WriteElementText(text, static_cast<std::size_t>(end - text));
      // Also where nothing was kept: the look at control-C.
      StandardOutput.CheckOutput();
      if (before / ProgressStride != written / ProgressStride) RunProgress.Show(written, StandardOutput.WrittenOut());
    }
  }

  // On a terminal each element is its own write statement.
  void WriteByStatements(std::uint64_t& written) {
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

  RandomSource items_;
  RandomSource fractions_;
  std::uint64_t itemCount_;
  std::uint64_t keepBelow_;
  bool kept_;
};

}  // namespace

void GeneratorRun(char decimalMark) {
  const std::int32_t ItemCount = TextToInteger(ArgumentText(1));
  const std::uint32_t RandomSeed = SeedForItemCount(ItemCount);
  const Extended KeepChance = TextToReal(ArgumentText(2), decimalMark);

  // A count of 0 or less draws only the order.
  const std::uint64_t items = ItemCount > 0 ? static_cast<std::uint64_t>(ItemCount) : 0;
  // "KeepChance > fraction" as a comparison of states.
  const std::uint64_t keepBelow = StatesBelow(KeepChance);
  const std::uint32_t afterItems = StepsOf(items).From(RandomSeed);
  const auto KeptCount = static_cast<std::int32_t>(CountStatesBelow(afterItems, items, keepBelow));
  const std::uint32_t OrderDraw = StepsOf(2 * items + 1).From(RandomSeed);

  const bool fullFirst = OrderDraw < HalfOfTheStates;
  RunProgress.Expect(items + static_cast<std::uint64_t>(KeptCount));
  std::uint64_t written = 0;
  StandardOutput.WriteInteger(fullFirst ? ItemCount : KeptCount);
  StandardOutput.WriteCharacter(' ');
  StandardOutput.WriteInteger(fullFirst ? KeptCount : ItemCount);
  StandardOutput.WriteLineEnd();
  StandardOutput.CheckOutput();
  Sequence(RandomSeed, afterItems, items, keepBelow, !fullFirst).Write(written);
  StandardOutput.WriteLineEnd();
  StandardOutput.CheckOutput();
  Sequence(RandomSeed, afterItems, items, keepBelow, fullFirst).Write(written);
  StandardOutput.WriteLineEnd();
  StandardOutput.CheckOutput();
}
