#include "run/run.h"

#include <atomic>
#include <climits>
#include <cstdint>

#include "generator/decimal.h"
#include "platform/faults.h"
#include "platform/workers.h"
#include "run/piece_text.h"
#include "runtime/arguments.h"
#include "runtime/conversion.h"
#include "runtime/failure.h"

#ifdef SUBSEQGEN_RUN_HOOKS
std::atomic<void (*)(LoopPoint point, std::uint32_t piece)> LoopHook{nullptr};
#endif

namespace {

// The tests' hook at `point`; nothing in the product.
inline void At([[maybe_unused]] LoopPoint point, [[maybe_unused]] std::uint32_t piece) {
#ifdef SUBSEQGEN_RUN_HOOKS
  if (const auto hook = LoopHook.load()) hook(point, piece);
#endif
}

// The run keeps no sequence: item i is drawn by step i after the seed, its
// fraction by step ItemCount + i, the order by step 2 × ItemCount + 1, and
// each is drawn again wherever it is needed.

// How many left-out items the terminal's loop goes through between two
// looks at control-C: each costs both draws and a test, several times the
// work of a state of the kept count's pass (StatesBetweenLooks), so a
// stride as long would make a control-C wait many times as long.
constexpr std::uint64_t LeftOutItemsBetweenLooks = std::uint64_t{1} << 20;

// How many elements the run writes between two looks at the progress line.
constexpr std::uint64_t ProgressStride = std::uint64_t{1} << 16;

// How many items the writer formats at a time: their text stays within the
// first level of the cache, and a look at control-C after each block comes
// within microseconds.
constexpr std::uint64_t BlockItems = 512;

// The items of a piece, the unit the workers take: its text, 72 KiB at
// most, stays in the second level of the cache, and a run of ten million
// items passes some 2500 pieces from the workers to the writer.
constexpr std::uint64_t PieceItems = 8192;

// Where workers start: in a shorter run a worker's start costs more than
// the pieces it formats save. Two processors against one at the counts
// around it are measured in bench/README.md.
constexpr std::uint64_t ItemsWorkersPayFrom = 64 * PieceItems;

// Two places in the ring for each worker: one it fills while the writer
// writes the other. The ring's size is fixed, so that memory stays the same
// at every count.
constexpr std::uint32_t RingPieces = 2 * platform::MaxWorkers;

// What the run draws from: the seed, the state after the items' draws, the
// item count and the keep test.
struct Draws {
  std::uint32_t seed;
  std::uint32_t afterItems;
  std::uint64_t items;
  KeepBound keep;
};

// Where the run's elements go: the channel, checked after each write, and
// the progress line, shown every ProgressStride elements.
struct Writer {
  OutputChannel& output;
  ProgressLine& progress;
  std::uint64_t written = 0;

  // The text of `elements` elements, `length` bytes at `text`.
  void Write(const char* text, std::size_t length, std::uint64_t elements) {
    output.WriteElementText(text, length);
    // Also where nothing was kept: the look at control-C.
    output.CheckOutput();
    Count(elements);
  }
  // One element, its own write statement.
  void Write(std::int32_t item) {
    output.WriteElement(item);
    output.CheckOutput();
    Count(1);
  }
  // `elements` more written: the progress line is shown when they pass a
  // multiple of ProgressStride.
  void Count(std::uint64_t elements) {
    const std::uint64_t before = written;
    written += elements;
    if (before / ProgressStride != written / ProgressStride) progress.Show(written, output.WrittenOut());
  }
};

// On a terminal each element is its own write statement, written as it is
// drawn. The full sequence writes every item; the kept one draws each
// item's fraction beside it.
void WriteByStatements(Writer& writer, const Draws& draws, bool kept) {
  RandomSource items;
  RandomSource fractions;
  items.RandomSeed = draws.seed;
  fractions.RandomSeed = draws.afterItems;
  for (std::uint64_t i = 0; i < draws.items; ++i) {
    const std::int32_t item = ItemOf(items.NextState());
    // Every item gets its draw; the test is strict and exact.
    if (kept && !draws.keep.Keeps(fractions.NextState())) {
      // A long stretch of items left out writes nothing: look at control-C.
      if ((i & (LeftOutItemsBetweenLooks - 1)) == 0) CheckInterrupt();
      continue;
    }
    writer.Write(item);
  }
}

// Elsewhere the sequences go by pieces, numbered over the run, those of the
// first sequence first. Whoever comes first claims the next one: a worker
// while its place in the ring is free, or the writer, which then formats it
// itself rather than wait for a worker that has not come (with no worker,
// it formats every piece). The writer writes the pieces in order, a
// worker's from its place in the ring. The workers and the ring live until
// the process ends and serve each run in turn, its round.

// A thread that waits for another sleeps at once, without spinning first:
// the writer waits for a worker's piece only once no other piece is left
// for it to format, a worker for a place only while the stream, not the
// formatting, holds the run up, and for a call between runs or until a
// round calls it. Looks again for a while before the writer's sleep were
// measured to gain nothing (bench/README.md).

// A worker that sleeps for a place is woken once this many more pieces are
// written, so that it formats that many for each time it wakes, not one.
constexpr std::uint32_t PiecesBetweenWakes = RingPieces / 2;

// A round calls one worker at first, and one more after two stretches of
// CallWindow pieces written in a row in each of which the writer formatted
// a third of the pieces or more itself while a worker held the piece it
// had come to: the workers then fall behind it. Where the stream is the
// limit (a file, a pipe) one worker stays ahead but for the odd stretch in
// which it woke late, and more only cost processor time and slowed the run
// (bench/README.md). The first stretch, from the first worker's piece on,
// counts for nothing: the writer has run ahead of the workers while they
// woke.
constexpr std::uint32_t CallWindow = 8 * RingPieces;

// The word `call` holds for round `round` with `workers` called, and the
// two read back from it.
constexpr std::uint32_t CallStride = platform::MaxWorkers + 1;
constexpr std::uint32_t CallOf(std::uint32_t round, unsigned workers) { return round * CallStride + workers; }
constexpr std::uint32_t RoundOf(std::uint32_t call) { return call / CallStride; }
constexpr unsigned CalledOf(std::uint32_t call) { return call % CallStride; }

// What a place in the ring says of piece number `piece`: its number plus
// one, so that 0 says nothing (no piece yet this round, or none held).
constexpr std::uint32_t MarkOf(std::uint32_t piece) { return piece + 1; }

// Added to a piece's mark when its worker faulted instead of filling it.
constexpr std::uint32_t FaultBit = std::uint32_t{1} << 31;

// A place in the ring, and the text of the piece a worker formatted there.
struct Piece {
  // MarkOf the piece whose text is here, with FaultBit when its worker
  // faulted instead; 0 for none yet this round.
  std::atomic<std::uint32_t> mark{0};
  std::size_t length = 0;
  std::uint64_t elements = 0;
  // Its worker's fault, with FaultBit.
  platform::FaultRecord fault;
  char text[PieceItems * ElementRoom + DecimalRoom] = {};
};

// A worker of the run, and the piece it holds.
struct Worker {
  unsigned number = 0;
  // The round open when it was started: its first is the one after.
  std::uint32_t startRound = 0;
  // MarkOf the piece it has claimed and not yet filled; 0 for none.
  std::atomic<std::uint32_t> heldMark{0};
};

// The first fault of a worker that held no piece: the first of them to
// count itself fills the record, and marks it complete after.
struct StrayFault {
  std::atomic<int> faults{0};
  platform::FaultRecord record;
  std::atomic<bool> recorded{false};
};

// What the writer and the workers share.
struct PieceLoop {
  // The round's run, set by the writer before it opens the round: read by
  // a worker only once it has claimed a piece of that round.
  Draws draws{0, 0, 0, 0};
  bool firstKept = false;
  std::uint32_t piecesEach = 0;
  std::atomic<std::uint32_t> pieces{0};
  // The number of the round.
  std::atomic<std::uint32_t> round{0};
  // The round the workers are called to and how many of them take part in
  // it, those numbered below: CallOf. A worker sleeps on it until it is
  // called to a round it has not taken part in.
  std::atomic<std::uint32_t> call{0};
  // The round in the high word, the next piece to claim in the low one.
  std::atomic<std::uint64_t> claimed{0};
  // The pieces the writer is done with this round.
  std::atomic<std::uint32_t> written{0};
  // How many threads sleep in SleepWhile: a store need not wake anybody
  // while none does.
  std::atomic<unsigned> sleepers{0};
  // The first fault of a worker that held no piece.
  StrayFault stray;
  unsigned started = 0;
  Worker workers[platform::MaxWorkers];
  Piece ring[RingPieces];
};
constinit PieceLoop loop;

// Sleeps until `value` no longer holds `old`, or it is woken (the caller
// looks again), telling the tests' hook at `point` first.
void SleepWhile(const std::atomic<std::uint32_t>& value, std::uint32_t old, LoopPoint point, std::uint32_t piece) {
  At(point, piece);
  // Counted before the sleep, which finds the new value when the store came
  // first; the store's Wake sees the count otherwise.
  loop.sleepers.fetch_add(1);
  platform::SleepWhile(value, old);
  loop.sleepers.fetch_sub(1);
}

// Wakes a thread that sleeps on `value`, after a store to it, telling the
// tests' hook at `point` then. One at a time: a filled piece has one
// thread waiting for it, the writer; of the workers asleep for a place, one
// is woken each PiecesBetweenWakes pieces written, which is room for its
// next pieces, and the next wake takes the next worker.
void Wake(std::atomic<std::uint32_t>& value, LoopPoint point, std::uint32_t piece) {
  if (loop.sleepers.load() != 0) platform::WakeSleepers(value, 1);
  At(point, piece);
}

// Whether piece number `piece` is of the kept sequence, and its first item.
bool IsKept(std::uint32_t piece) { return (piece >= loop.piecesEach) != loop.firstKept; }
std::uint64_t FirstItem(std::uint32_t piece) {
  return std::uint64_t{piece >= loop.piecesEach ? piece - loop.piecesEach : piece} * PieceItems;
}

// The stretch of the sequence where item `first` begins.
NextStates NextStatesAt(std::uint64_t first) {
  const StepJump jump = StepsOf(first);
  return {jump.From(loop.draws.seed), jump.From(loop.draws.afterItems)};
}

// The items of the piece beginning at `first`.
std::uint64_t ItemsFrom(std::uint64_t first) {
  return loop.draws.items - first < PieceItems ? loop.draws.items - first : PieceItems;
}

// The text of piece number `piece`, into its place in the ring.
void FormatPiece(std::uint32_t piece) {
  Piece& into = loop.ring[piece % RingPieces];
  const std::uint64_t first = FirstItem(piece);
  NextStates at = NextStatesAt(first);
  into.elements = 0;
  const char* end = FormatItems(IsKept(piece), at, loop.draws.keep, ItemsFrom(first), into.text, into.elements);
  into.length = static_cast<std::size_t>(end - into.text);
}

// The writer's own piece, a block at a time, each written as it is made.
void WriteOwnPiece(Writer& writer, std::uint32_t piece) {
  const std::uint64_t first = FirstItem(piece);
  const std::uint64_t items = ItemsFrom(first);
  const bool kept = IsKept(piece);
  NextStates at = NextStatesAt(first);
  char text[BlockItems * ElementRoom + DecimalRoom];
  for (std::uint64_t done = 0; done < items;) {
    const std::uint64_t count = items - done < BlockItems ? items - done : BlockItems;
    std::uint64_t elements = 0;
    const char* end = FormatItems(kept, at, loop.draws.keep, count, text, elements);
    done += count;
    writer.Write(text, static_cast<std::size_t>(end - text), elements);
  }
}

// How a try at claiming the next piece of a round came out.
enum class Claim { Claimed, RingFull, NoneLeft };

// Claims the next piece of round `round` into `piece` once its place in the
// ring is free (the piece RingPieces before it written); RingFull with the
// pieces written so far in `written` when it is not, NoneLeft once the
// round's last piece is claimed.
Claim ClaimNext(std::uint32_t round, std::uint32_t& piece, std::uint32_t& written) {
  for (;;) {
    std::uint64_t claim = loop.claimed.load();
    piece = static_cast<std::uint32_t>(claim);
    if (claim >> 32 != round || piece >= loop.pieces.load()) return Claim::NoneLeft;
    written = loop.written.load();
    if (piece >= written + RingPieces) return Claim::RingFull;
    if (loop.claimed.compare_exchange_weak(claim, claim + 1)) return Claim::Claimed;
  }
}

// Marks piece number `piece`, whose text is in its place, filled.
void MarkFilled(std::uint32_t piece) {
  Piece& done = loop.ring[piece % RingPieces];
  At(LoopPoint::WorkerFilled, piece);
  done.mark.store(MarkOf(piece));
  Wake(done.mark, LoopPoint::PieceWoken, piece);
}

// A worker's part in round `round`: claims the next piece once its place in
// the ring is free, formats it, and marks it filled; ends with the round's
// last piece claimed.
void TakePart(Worker& worker, std::uint32_t round) {
  for (;;) {
    At(LoopPoint::WorkerClaims, NoPieceHeld);
    std::uint32_t piece = 0;
    std::uint32_t written = 0;
    const Claim claim = ClaimNext(round, piece, written);
    if (claim == Claim::NoneLeft) return;
    if (claim == Claim::RingFull) {
      SleepWhile(loop.written, written, LoopPoint::SleepForPlace, NoPieceHeld);
      continue;
    }
    worker.heldMark.store(MarkOf(piece));
    At(LoopPoint::WorkerClaimed, piece);
    FormatPiece(piece);
    worker.heldMark.store(0);
    MarkFilled(piece);
  }
}

// A worker's life: each round it is called to, from the first after its
// start.
void RunWorker(void* argument) {
  Worker& worker = *static_cast<Worker*>(argument);
  // Its first round may have opened, and called it, before it came here:
  // it takes part at once then.
  for (std::uint32_t last = worker.startRound;;) {
    const std::uint32_t call = loop.call.load();
    const std::uint32_t round = RoundOf(call);
    if (round != last && worker.number < CalledOf(call)) {
      last = round;
      TakePart(worker, round);
    } else {
      SleepWhile(loop.call, call, LoopPoint::SleepForCall, NoPieceHeld);
    }
  }
}

// A worker's fault, in its fault handler: recorded where the writer finds
// it, in the place of the piece the worker held, which the writer waits
// for, or as the run's stray fault, which it looks at after each piece.
void OnWorkerFault(const platform::FaultRecord& fault, void* argument) {
  const Worker& worker = *static_cast<const Worker*>(argument);
  const std::uint32_t held = worker.heldMark.load();
  if (held != 0) {
    Piece& place = loop.ring[(held - 1) % RingPieces];
    place.fault = fault;
    place.mark.store(held | FaultBit);
    // The writer may sleep on this mark; the platform's wake is
    // async-signal-safe.
    platform::WakeSleepers(place.mark, INT_MAX);
  } else if (loop.stray.faults.fetch_add(1) == 0) {
    loop.stray.record = fault;
    loop.stray.recorded.store(true);
    At(LoopPoint::StrayFaultRecorded, NoPieceHeld);
  }
}

// Raises a worker's fault as the failure of its class, at the worker's place.
[[noreturn]] void RaiseWorkerFault(const platform::FaultRecord& fault) {
  Raise(std::move(*FailureFromPlatformFault(fault)), fault.Address);
}

void CheckStrayFault() {
  if (loop.stray.recorded.load()) RaiseWorkerFault(loop.stray.record);
}

// Starts workers until `workers` run (fewer when no more start); how many
// run.
unsigned StartWorkers(unsigned workers) {
  while (loop.started < workers) {
    Worker& worker = loop.workers[loop.started];
    worker.number = loop.started;
    worker.startRound = loop.round.load();
    if (!platform::StartWorker({RunWorker, OnWorkerFault, &worker})) break;
    ++loop.started;
  }
  return loop.started < workers ? loop.started : workers;
}

// Calls `workers` workers to round `round`, waking those that sleep for a
// call: all of them, since which one takes part is the worker's to tell.
void Call(std::uint32_t round, unsigned workers) {
  loop.call.store(CallOf(round, workers));
  platform::WakeSleepers(loop.call, INT_MAX);
}

// Opens a round for `draws` with up to `workers` workers to take part, one
// of them called; how many may take part (fewer when fewer start).
unsigned OpenRound(const Draws& draws, bool firstKept, unsigned workers) {
  loop.draws = draws;
  loop.firstKept = firstKept;
  loop.piecesEach = static_cast<std::uint32_t>((draws.items + PieceItems - 1) / PieceItems);
  loop.pieces.store(2 * loop.piecesEach);
  loop.written.store(0);
  // Without workers the writer claims every piece and reads no mark: a
  // short run leaves the ring's pages untouched.
  if (workers != 0) {
    for (Piece& place : loop.ring) place.mark.store(0);
  }
  const unsigned available = workers == 0 ? 0 : StartWorkers(workers);
  const std::uint32_t round = loop.round.load() + 1;
  loop.claimed.store(std::uint64_t{round} << 32);
  loop.round.store(round);
  if (available != 0) Call(round, 1);
  return available;
}

// What the writer keeps of the pieces it formats itself, to tell when a
// round calls one more worker (CallWindow).
struct Calling {
  std::uint32_t round;
  unsigned available;
  unsigned called;
  // Whether a worker has come this round (the writer writes a piece from
  // the ring only once a worker has claimed a piece before it), whether
  // the first stretch after it has passed, and whether the last stretch
  // found the workers behind.
  bool workerSeen = false;
  bool warm = false;
  bool behind = false;
  // Where the current stretch began, in pieces written, and the pieces the
  // writer formatted itself since.
  std::uint32_t since = 0;
  std::uint32_t own = 0;

  // The writer formats a piece itself while a worker holds the one it came
  // to.
  void Own() { ++own; }
  // The writer writes a piece from the ring, `written` pieces written
  // before it.
  void FromRing(std::uint32_t written) {
    if (workerSeen) return;
    workerSeen = true;
    since = written;
    own = 0;
  }
  // `written` pieces are written.
  void Written(std::uint32_t written) {
    if (!workerSeen || called == available || written - since < CallWindow) return;
    const bool behindNow = warm && 3 * own >= CallWindow;
    // A worker called starts the count again.
    if (behind && behindNow) Call(round, ++called);
    behind = behindNow && !behind;
    warm = true;
    since = written;
    own = 0;
  }
};

// Writes both sequences piece by piece, the line end between them.
void WriteByPieces(Writer& writer, const Draws& draws, bool firstKept, unsigned workers) {
  const unsigned available = OpenRound(draws, firstKept, workers);
  Calling calling{loop.round.load(), available, available == 0 ? 0u : 1u};
  const std::uint64_t round = std::uint64_t{calling.round} << 32;
  for (std::uint32_t piece = 0; piece < 2 * loop.piecesEach; ++piece) {
    if (piece == loop.piecesEach) {
      writer.output.WriteLineEnd();
      writer.output.CheckOutput();
    }
    At(LoopPoint::WriterComes, piece);
    std::uint64_t unclaimed = round | piece;
    if (loop.claimed.compare_exchange_strong(unclaimed, unclaimed + 1)) {
      WriteOwnPiece(writer, piece);
    } else {
      Piece& from = loop.ring[piece % RingPieces];
      std::uint32_t mark;
      while (((mark = from.mark.load()) & ~FaultBit) != MarkOf(piece)) {
        // Rather than wait while a worker fills it, the writer fills the
        // next free place itself, as a worker would: neither then waits
        // for the other while there is a piece to format.
        std::uint32_t ahead = 0;
        std::uint32_t written = 0;
        if (ClaimNext(calling.round, ahead, written) == Claim::Claimed) {
          calling.Own();
          FormatPiece(ahead);
          MarkFilled(ahead);
        } else {
          SleepWhile(from.mark, mark, LoopPoint::SleepForPiece, piece);
        }
      }
      if ((mark & FaultBit) != 0) RaiseWorkerFault(from.fault);
      calling.FromRing(piece);
      writer.Write(from.text, from.length, from.elements);
    }
    loop.written.store(piece + 1);
    calling.Written(piece + 1);
    if ((piece + 1) % PiecesBetweenWakes == 0) Wake(loop.written, LoopPoint::PlaceWoken, piece);
    CheckStrayFault();
  }
  // A worker asleep for a place would learn of the round's end only from
  // the next round's wakes: woken, it waits for that round instead.
  if (loop.sleepers.load() != 0) platform::WakeSleepers(loop.written, INT_MAX);
  if (loop.piecesEach == 0) {
    writer.output.WriteLineEnd();
    writer.output.CheckOutput();
  }
  CheckStrayFault();
}

}  // namespace

unsigned WorkersFor(unsigned usableProcessors) {
  const unsigned beside = usableProcessors > 1 ? usableProcessors - 1 : 0;
  return beside < platform::MaxWorkers ? beside : platform::MaxWorkers;
}

void WriteTestCase(std::int32_t itemCount, KeepBound keep, unsigned workers, OutputChannel& output,
                   ProgressLine& progress) {
  // The value the source's state is assigned; each sequence's sources start
  // from it.
  const std::uint32_t Seed = SeedForItemCount(itemCount);
  // How many items are drawn: a count of 0 or less draws only the order.
  const std::uint64_t ItemDraws = itemCount > 0 ? static_cast<std::uint64_t>(itemCount) : 0;
  const std::uint32_t AfterItems = StepsOf(ItemDraws).From(Seed);
  // Counted in a pass of its own before anything is written, since the first
  // line holds it: the sequences cannot count it as they go.
  const auto KeptCount = static_cast<std::int32_t>(CountKept(AfterItems, ItemDraws, keep, &CheckInterrupt));
  // The state of the order draw, the last one: its fraction is below 0.5
  // exactly when the state is below half of the states.
  const std::uint32_t OrderState = StepsOf(2 * ItemDraws + 1).From(Seed);

  const bool FullFirst = OrderState < HalfOfTheStates;
  progress.Expect(ItemDraws + static_cast<std::uint64_t>(KeptCount));
  output.WriteInteger(FullFirst ? itemCount : KeptCount);
  output.WriteCharacter(' ');
  output.WriteInteger(FullFirst ? KeptCount : itemCount);
  output.WriteLineEnd();
  output.CheckOutput();
  Writer writer{output, progress};
  const Draws draws{Seed, AfterItems, ItemDraws, keep};
  if (output.WritesOutStatements()) {
    WriteByStatements(writer, draws, !FullFirst);
    output.WriteLineEnd();
    output.CheckOutput();
    WriteByStatements(writer, draws, FullFirst);
  } else {
    WriteByPieces(writer, draws, !FullFirst, workers);
  }
  output.WriteLineEnd();
  output.CheckOutput();
}

void GeneratorRun(char decimalMark, OutputChannel& output, ProgressLine& progress) {
  const std::int32_t ItemCount = TextToInteger(ArgumentText(1));
  const Extended KeepChance = TextToReal(ArgumentText(2), decimalMark);
  const std::uint64_t ItemDraws = ItemCount > 0 ? static_cast<std::uint64_t>(ItemCount) : 0;
  const unsigned Workers = ItemDraws < ItemsWorkersPayFrom ? 0 : WorkersFor(platform::UsableProcessors());
  WriteTestCase(ItemCount, StatesBelow(KeepChance), Workers, output, progress);
}
