// The generator run: the whole work of the program.
#pragma once

#include <atomic>
#include <cstdint>

#include "generator/output.h"
#include "generator/random.h"
#include "progress/progress.h"

// Converts arguments 1 and 2 into the item count and the keep chance (with
// `decimalMark`, the user's decimal separator, as its mark) and writes the
// test case to `output` (WriteTestCase), with as many workers as the usable
// processors call for (WorkersFor) when the count is large enough for them
// to pay, showing how far it got on `progress`. Raises EConvertError for a
// bad argument (before anything is drawn), and otherwise as WriteTestCase.
void GeneratorRun(char decimalMark, OutputChannel& output, ProgressLine& progress);

// How many workers a long run starts beside its own thread, which writes,
// when the process may use `usableProcessors` processors at once: one for
// each processor beside the writer's, at most platform::MaxWorkers.
unsigned WorkersFor(unsigned usableProcessors);

// Draws the items of a run of `itemCount` items (none when 0 or less) and
// the kept subsequence (the items whose fraction `keep` keeps) and writes
// the test case to `output` as three lines:
//   first count, ' ', second count, CR LF
//   each element of the first sequence followed by ' ', CR LF
//   the same for the second sequence
// The full sequence comes first when the last draw is below 0.5, else the
// kept one. Keeps neither sequence: every count runs in the same memory. On
// a stream that is no terminal, up to `workers` workers format pieces of
// the sequences beside the run's own thread (fewer when fewer start): one
// at first, and one more each time those at work fall behind the run's
// own thread.
// Raises EInOutError at the end of the first write statement that failed,
// EControlC at the first look at control-C after one arrived (the end of a
// write statement, or within a stretch without writes), and a worker's
// fault as the failure of its class, once every byte before the piece it
// held is written (one that held no piece after the next piece written).
// Leaves what the channel still holds for the process end. After a run that
// raised, a worker may still be formatting a piece of it: the process is to
// end then, as it does after its report, with no other run.
void WriteTestCase(std::int32_t itemCount, KeepBound keep, unsigned workers, OutputChannel& output,
                   ProgressLine& progress);

// The places of the piece loop where the tests' build of the run calls its
// hook (LoopHook), each with the piece it concerns (NoPieceHeld for none),
// so that a test may hold a thread there; the product calls nothing.
enum class LoopPoint {
  // The writer comes to `piece`, before it claims it.
  WriterComes,
  // A worker is about to claim the next piece (NoPieceHeld).
  WorkerClaims,
  // A worker has claimed `piece` and is about to format it.
  WorkerClaimed,
  // A worker has formatted `piece` and is about to mark it filled.
  WorkerFilled,
  // A worker has woken the writer for `piece`, after its mark.
  PieceWoken,
  // The writer is about to sleep until `piece` is filled.
  SleepForPiece,
  // A worker is about to sleep until a place in the ring is free
  // (NoPieceHeld).
  SleepForPlace,
  // The writer has woken a worker that sleeps for a place, having written
  // `piece`.
  PlaceWoken,
  // A worker is about to sleep until it is called to a round it has not
  // taken part in: the next one, or this one, which calls more workers
  // (NoPieceHeld).
  SleepForCall,
  // In a worker's fault handler: the fault of a worker that held no piece
  // is recorded (NoPieceHeld). A hook there makes only async-signal-safe
  // calls.
  StrayFaultRecorded,
};
inline constexpr std::uint32_t NoPieceHeld = UINT32_MAX;

#ifdef SUBSEQGEN_RUN_HOOKS
// In the tests' build of the run only: called at each LoopPoint, on the
// thread that comes there; null for no call.
extern std::atomic<void (*)(LoopPoint point, std::uint32_t piece)> LoopHook;
#endif
