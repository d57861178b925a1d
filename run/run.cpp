#include "run/run.h"

#include <atomic>
#include <cstdint>

#include "console/arguments.h"
#include "console/conversion.h"
#include "console/failure.h"
#include "generator/decimal.h"
#include "generator/output.h"
#include "generator/random.h"
#include "platform/workers.h"
#include "progress/progress.h"
#include "run/piece_text.h"

namespace {

// The run keeps no sequence: item i is drawn by step i after the seed, its
// fraction by step ItemCount + i, the order by step 2 × ItemCount + 1, and
// each is drawn again wherever it is needed.

// How many items a stretch of the run without writes goes through between
// two looks at control-C: a few milliseconds' work.
constexpr std::uint64_t InterruptCheckStride = std::uint64_t{1} << 20;

// How many elements the run writes between two looks at the progress line.
constexpr std::uint64_t ProgressStride = std::uint64_t{1} << 16;

// How many items a block of text covers: its text stays within the first
// level of the cache, and a look at control-C after each block comes within
// microseconds.
constexpr std::uint64_t BlockItems = 512;

// The text of `count` elements, `length` bytes at `text`, to the channel,
// checked; the progress line looked at when `written` passes a stride.
void WriteBlock(const char* text, std::size_t length, std::uint64_t count, std::uint64_t& written) {
  StandardOutput.WriteElementText(text, length);
  // Also where nothing was kept: the look at control-C.
  StandardOutput.CheckOutput();
  const std::uint64_t before = written;
  written += count;
  if (before / ProgressStride != written / ProgressStride) RunProgress.Show(written, StandardOutput.WrittenOut());
}

// What the run draws from: the seed, the state after the items' draws, the
// item count and the keep bound.
struct Draws {
  std::uint32_t seed;
  std::uint32_t afterItems;
  std::uint64_t items;
  std::uint64_t keepBelow;
};

// One of the two sequences, each element its own write statement. The full
// one writes every item; the kept one draws each item's fraction beside it.
class Sequence {
 public:
  Sequence(const Draws& draws, bool kept) : draws_(draws), kept_(kept) {}

  // Writes the sequence; `written` counts the elements of the whole run.
  void Write(std::uint64_t& written) const {
    if (StandardOutput.WritesOutStatements()) {
      WriteByStatements(written);
    } else {
      WriteByBlocks(written);
    }
  }

 private:
  // On a stream that does not write out statements, the elements go to the
  // channel a block of text at a time, checked after each block: the same
  // bytes and write-outs as one statement after another.
  void WriteByBlocks(std::uint64_t& written) const {
    Stretch at{draws_.seed, draws_.afterItems};
    char text[BlockItems * ElementRoom + DecimalRoom];
    for (std::uint64_t done = 0; done < draws_.items;) {
      const std::uint64_t count = draws_.items - done < BlockItems ? draws_.items - done : BlockItems;
      std::uint64_t elements = 0;
      const char* end = FormatItems(kept_, at, draws_.keepBelow, count, text, elements);
      done += count;
      WriteBlock(text, static_cast<std::size_t>(end - text), elements, written);
    }
  }

  // On a terminal each element is its own write statement.
  void WriteByStatements(std::uint64_t& written) const {
    RandomSource items;
    RandomSource fractions;
    items.RandomSeed = draws_.seed;
    fractions.RandomSeed = draws_.afterItems;
    for (std::uint64_t i = 0; i < draws_.items; ++i) {
      const std::int32_t item = items.RandomBelow(2000000) - 1000000;
      // Every item gets its draw; the test is strict and exact.
      if (kept_ && fractions.NextState() >= draws_.keepBelow) {
        // A long stretch of items left out writes nothing: look at control-C.
        if ((i & (InterruptCheckStride - 1)) == 0) CheckInterrupt();
        continue;
      }
      StandardOutput.WriteElement(item);
      StandardOutput.CheckOutput();
      if ((++written & (ProgressStride - 1)) == 0) RunProgress.Show(written, StandardOutput.WrittenOut());
    }
  }

  Draws draws_;
  bool kept_;
};

// Side by side: workers format pieces of the two sequences, each from its
// first draws found by the jump-ahead, and the run's own thread writes them
// in order. The pieces go round a ring of a fixed size, so that memory
// stays the same at every count.

// The items of a piece: its text, 72 KiB at most, stays in the second
// level of the cache, and a run of ten million items takes some 2500
// hand-overs.
constexpr std::uint64_t PieceItems = 8192;

// More than four workers gained nothing measurable, and each takes two
// pieces of memory and a processor from whatever else runs.
constexpr unsigned MostWorkers = platform::MaxWorkers < 4 ? platform::MaxWorkers : 4;

// Two pieces in the ring for each worker: one it fills while the writer
// writes the other.
constexpr std::uint32_t RingPieces = 2 * MostWorkers;

// A place in the ring, and the text of the piece it holds.
struct Piece {
  // The number of the piece whose text is here, plus one; 0 for none yet.
  std::atomic<std::uint32_t> filled{0};
  std::size_t length = 0;
  std::uint64_t elements = 0;
  char text[PieceItems * ElementRoom + DecimalRoom] = {};
};

// The pieces are numbered over the run, those of the first sequence first.
// Whoever comes first claims the next one: a worker while its place in the
// ring is free, or the writer, which then formats it itself rather than
// wait for a worker that has not come (on a busy machine). The workers and
// the ring live until the process ends: a failure that ends the run leaves
// the workers waiting, and they touch nothing else.
struct SideBySide {
  Draws draws{};
  bool firstKept = false;
  std::uint32_t piecesEach = 0;
  std::uint32_t pieces = 0;
  std::atomic<std::uint32_t> claimed{0};  // pieces claimed so far
  std::atomic<std::uint32_t> written{0};  // pieces the writer is done with
  Piece ring[RingPieces];
};
constinit SideBySide sideBySide;

// The text of piece number `piece` into its place in the ring.
void FormatPiece(std::uint32_t piece) {
  const SideBySide& run = sideBySide;
  Piece& into = sideBySide.ring[piece % RingPieces];
  const bool second = piece >= run.piecesEach;
  const std::uint64_t first = std::uint64_t{second ? piece - run.piecesEach : piece} * PieceItems;
  const std::uint64_t count = run.draws.items - first < PieceItems ? run.draws.items - first : PieceItems;
  const StepJump jump = StepsOf(first);
  Stretch at{jump.From(run.draws.seed), jump.From(run.draws.afterItems)};
  into.elements = 0;
  const char* end = FormatItems(second != run.firstKept, at, run.draws.keepBelow, count, into.text, into.elements);
  into.length = static_cast<std::size_t>(end - into.text);
}

// A worker's loop: claims the next piece once its place in the ring is
// free, formats it, and says so; ends with the last piece.
void RunWorker(void*) {
  SideBySide& run = sideBySide;
  for (;;) {
    std::uint32_t piece = run.claimed.load();
    if (piece >= run.pieces) return;
    // The place is free once the piece RingPieces before it is written.
    const std::uint32_t written = run.written.load();
    if (piece >= written + RingPieces) {
      run.written.wait(written);
      continue;
    }
    if (!run.claimed.compare_exchange_weak(piece, piece + 1)) continue;
    FormatPiece(piece);
    Piece& done = run.ring[piece % RingPieces];
    done.filled.store(piece + 1);
    done.filled.notify_one();
  }
}

// Starts the workers for `draws`, as many as the processors allow beside
// the writer's; false when none would help or none started.
bool StartWorkers(const Draws& draws, bool firstKept) {
  // A short run is over before a thread would have started.
  if (draws.items < 32 * PieceItems || StandardOutput.WritesOutStatements()) return false;
  const unsigned processors = platform::UsableProcessors();
  if (processors < 2) return false;
  SideBySide& run = sideBySide;
  run.draws = draws;
  run.firstKept = firstKept;
  run.piecesEach = static_cast<std::uint32_t>((draws.items + PieceItems - 1) / PieceItems);
  run.pieces = 2 * run.piecesEach;
  const unsigned wanted = processors - 1 < MostWorkers ? processors - 1 : MostWorkers;
  // One that cannot start leaves fewer; the pieces go to those that run.
  unsigned started = 0;
  while (started < wanted && platform::StartWorker(RunWorker, nullptr)) ++started;
  return started > 0;
}

// Writes both sequences piece by piece, the line end between them.
void WriteSideBySide(std::uint64_t& written) {
  SideBySide& run = sideBySide;
  for (std::uint32_t piece = 0; piece < run.pieces; ++piece) {
    if (piece == run.piecesEach) {
      StandardOutput.WriteLineEnd();
      StandardOutput.CheckOutput();
    }
    Piece& from = run.ring[piece % RingPieces];
    std::uint32_t unclaimed = piece;
    if (run.claimed.compare_exchange_strong(unclaimed, piece + 1)) {
      FormatPiece(piece);
    } else {
      for (std::uint32_t filled; (filled = from.filled.load()) != piece + 1;) from.filled.wait(filled);
    }
    WriteBlock(from.text, from.length, from.elements, written);
    run.written.store(piece + 1);
    run.written.notify_all();
  }
}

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
  const Draws draws{Seed, AfterItems, ItemDraws, KeepBelow};
  if (StartWorkers(draws, !FullFirst)) {
    WriteSideBySide(Written);
  } else {
    Sequence(draws, !FullFirst).Write(Written);
    StandardOutput.WriteLineEnd();
    StandardOutput.CheckOutput();
    Sequence(draws, FullFirst).Write(Written);
  }
  StandardOutput.WriteLineEnd();
  StandardOutput.CheckOutput();
}
