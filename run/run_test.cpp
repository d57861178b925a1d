#include "run/run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/codes.h"
#include "platform/workers.h"
#include "runtime/conversion.h"
#include "runtime/failure.h"
#include "tests/reference_case.h"
#include "tests/sleep_watch.h"

namespace {

// Waits until `done` says so, yielding meanwhile; false when ten seconds
// passed first (a bound against a hang where it never does: a wake that
// never comes, a thread that never sleeps).
bool AwaitBriefly(const std::function<bool()>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= giveUp) return false;
    std::this_thread::yield();
  }
  return true;
}

// A stand-in stream that keeps every byte it is given, as a file (the
// pieces' way) or a terminal (a write statement at a time); it may hold
// its first write until `holdFirstWriteUntil` says so (AwaitBriefly).
class RecordingDevice final : public OutputDevice {
 public:
  explicit RecordingDevice(bool terminal) : terminal_(terminal) {}

  bool Bind(bool& statementEnd) override {
    statementEnd = terminal_;
    return true;
  }
  std::int32_t Write(const char* bytes, std::size_t count) override {
    if (holdFirstWriteUntil && received.empty()) AwaitBriefly(holdFirstWriteUntil);
    received.append(bytes, count);
    ++writes;
    return 0;
  }
  std::int32_t Close() override { return 0; }

  std::string received;
  std::size_t writes = 0;
  std::function<bool()> holdFirstWriteUntil;

 private:
  bool terminal_;
};

// A run that waits for a wake that never comes would hang the tests: ends
// the process with a message instead, when the run in its scope has not
// ended after a minute.
class HangBound {
 public:
  explicit HangBound(const char* what)
      : watch_([this, what] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!ended_.wait_for(lock, std::chrono::minutes(1), [this] { return over_; })) {
            std::fprintf(stderr, "%s: the run hangs\n", what);
            std::_Exit(1);
          }
        }) {}
  ~HangBound() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      over_ = true;
    }
    ended_.notify_one();
    watch_.join();
  }
  HangBound(const HangBound&) = delete;
  HangBound& operator=(const HangBound&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool over_ = false;
  std::thread watch_;
};

// The whole output of a run of `count` items keeping `keep`, with up to
// `workers` workers, on a file or a terminal.
std::string RunOver(bool terminal, std::int32_t count, KeepBound keep, unsigned workers) {
  RecordingDevice device(terminal);
  OutputChannel output(device);
  ProgressLine progress;
  WriteTestCase(count, keep, workers, output, progress);
  output.FlushOutput();
  return device.received;
}

// The keep modes of the pieces' text (nothing, few, about half, most, all)
// as a number of states below the bound, and as the chance the reference
// compares with: states / 2^32, exact.
constexpr std::uint64_t KeepModes[] = {0, std::uint64_t{1} << 28, std::uint64_t{1} << 31,
                                       (std::uint64_t{15} << 28) + 12345, std::uint64_t{1} << 32};
long double ChanceOf(std::uint64_t states) { return static_cast<long double>(states) / 4294967296.0L; }

// Counts around the edges of a block (512 items), a piece (8192) and the
// ring (eight pieces), and the counts that draw only the order.
constexpr std::int32_t EdgeCounts[] = {-5, 0, 1, 511, 512, 513, 8191, 8192, 8193, 65535, 65536, 65537, 3 * 65536 + 700};

TEST(GeneratorRun, EveryCountKeepAndWorkerCountWritesTheReferenceCase) {
  for (const std::int32_t count : EdgeCounts) {
    for (const std::uint64_t states : KeepModes) {
      const std::string expected = ReferenceCase(count, ChanceOf(states));
      for (unsigned workers = 0; workers <= 4; ++workers) {
        EXPECT_TRUE(RunOver(false, count, KeepBound(states), workers) == expected)
            << "count " << count << ", keeping " << states << " states, " << workers << " workers";
      }
    }
  }
}

TEST(GeneratorRun, TerminalGetsTheReferenceCaseAStatementAtATime) {
  for (const std::int32_t count : {-5, 0, 1, 513, 8193}) {
    for (const std::uint64_t states : KeepModes) {
      RecordingDevice device(true);
      OutputChannel output(device);
      ProgressLine progress;
      WriteTestCase(count, KeepBound(states), 4, output, progress);
      const std::string expected = ReferenceCase(count, ChanceOf(states));
      EXPECT_TRUE(device.received == expected) << "count " << count << ", keeping " << states << " states";
      // One write for the first line, one for each element and line end.
      std::size_t statements = 1;
      for (std::size_t i = expected.find("\r\n") + 2; i < expected.size(); ++i) {
        statements += expected[i] == ' ' || expected[i] == '\n' ? 1 : 0;
      }
      EXPECT_EQ(device.writes, statements) << "count " << count << ", keeping " << states << " states";
    }
  }
}

// The worker hook of the wait: notes each piece claimed, then lets the
// writer reach the first before its text is made, and make the rest of the
// case's pieces meanwhile, which takes it milliseconds even under an
// emulator on a busy machine.
std::atomic<bool> pieceClaimed{false};
std::atomic<unsigned> piecesClaimed{0};
void ClaimSlowly(LoopPoint point, std::uint32_t) {
  if (point != LoopPoint::WorkerClaimed) return;
  piecesClaimed.fetch_add(1);
  pieceClaimed.store(true);
  std::this_thread::sleep_for(std::chrono::seconds(1));
}

// A writer that comes to a piece a worker holds formats the pieces after it
// meanwhile, and then waits for it.
TEST(GeneratorRun, WriterFormatsAheadThenWaitsForAPieceAWorkerHolds) {
  constexpr std::int32_t Count = 4 * 8192;
  const std::string expected = ReferenceCase(Count, 0.5L);
  pieceClaimed.store(false);
  piecesClaimed.store(0);
  LoopHook.store(ClaimSlowly);
  RecordingDevice device(false);
  // The writer's first write waits for the worker's claim, so the worker
  // holds the next piece when the writer comes to it.
  device.holdFirstWriteUntil = [] { return pieceClaimed.load(); };
  OutputChannel output(device);
  ProgressLine progress;
  WriteTestCase(Count, KeepBound(std::uint64_t{1} << 31), 1, output, progress);
  output.FlushOutput();
  LoopHook.store(nullptr);
  if (!WorkersStart) GTEST_SKIP() << "this build starts no worker";
  EXPECT_TRUE(device.received == expected) << device.received.size() << " bytes";
  // The worker's claim takes a second; the writer made the six pieces after
  // it in that time.
  EXPECT_EQ(piecesClaimed.load(), 1u);
}

// The case the tests that hold a thread of the loop write: 24 pieces of
// each sequence, half the items kept, with one worker.
constexpr std::int32_t HeldCount = 24 * 8192;
constexpr std::uint64_t HalfTheStates = std::uint64_t{1} << 31;

// What the hook of the wake after a mark saw: the writer's thread, the
// piece it came to last, the piece it last went to sleep for and how many
// times it did; the worker's first piece, and the writer's sleeps when it
// was seen asleep for it.
std::atomic<std::uint64_t> sleeper{0};
std::atomic<std::uint32_t> writerAt{0};
std::atomic<std::uint32_t> sleepsFor{NoPieceHeld};
std::atomic<unsigned> writerSleeps{0};
std::atomic<std::uint32_t> heldPiece{NoPieceHeld};
std::atomic<unsigned> sleepsWhenMarked{0};
std::atomic<bool> asleepAtMark{false};

// The worker, its first piece formatted, waits until the writer sleeps for
// it before it marks it; once it has woken the writer, it waits while the
// writer may still go back to sleep for it (when the wake came before the
// mark, it does), until it comes to the next piece.
void HoldMarkUntilTheWriterSleeps(LoopPoint point, std::uint32_t piece) {
  switch (point) {
    case LoopPoint::WriterComes: writerAt.store(piece); break;
    case LoopPoint::SleepForPiece:
      sleeper.store(ThisThread());
      sleepsFor.store(piece);
      writerSleeps.fetch_add(1);
      break;
    case LoopPoint::WorkerClaimed: {
      std::uint32_t none = NoPieceHeld;
      heldPiece.compare_exchange_strong(none, piece);
      break;
    }
    case LoopPoint::WorkerFilled:
      if (piece != heldPiece.load()) break;
      asleepAtMark.store(AwaitBriefly([piece] { return sleepsFor.load() == piece && SleepsOnAWord(sleeper.load()); }));
      sleepsWhenMarked.store(writerSleeps.load());
      break;
    case LoopPoint::PieceWoken:
      if (piece != heldPiece.load()) break;
      AwaitBriefly([piece] {
        return writerAt.load() > piece ||
               (writerSleeps.load() > sleepsWhenMarked.load() && SleepsOnAWord(sleeper.load()));
      });
      break;
    default: break;
  }
}

// The whole output of a run of HeldCount items keeping half the states with
// one worker, each point of its loop shown to `hook` and the device's first
// write held until `hold` answers true, within a bound against a hang that
// names `what`.
std::string RunHooked(void (*hook)(LoopPoint point, std::uint32_t piece), std::function<bool()> hold,
                      const char* what) {
  RecordingDevice device(false);
  device.holdFirstWriteUntil = std::move(hold);
  const HangBound bound(what);
  LoopHook.store(hook);
  OutputChannel output(device);
  ProgressLine progress;
  WriteTestCase(HeldCount, KeepBound(HalfTheStates), 1, output, progress);
  output.FlushOutput();
  LoopHook.store(nullptr);
  return device.received;
}

// A writer that sleeps for a piece while its worker marks it filled is
// woken, by a wake that comes after the mark: the run ends with the
// reference case.
TEST(GeneratorRun, WriterAsleepForAPieceIsWokenAfterItsMark) {
  if (!WorkersStart) GTEST_SKIP() << "this build starts no worker";
  const std::string expected = ReferenceCase(HeldCount, 0.5L);
  writerAt.store(0);
  sleepsFor.store(NoPieceHeld);
  writerSleeps.store(0);
  heldPiece.store(NoPieceHeld);
  asleepAtMark.store(false);
  // The writer's first write waits for the worker's claim: the writer then
  // comes to the worker's piece while the worker holds it.
  const std::string received = RunHooked(
      HoldMarkUntilTheWriterSleeps, [] { return heldPiece.load() != NoPieceHeld; }, "a writer asleep for a piece");
  EXPECT_TRUE(received == expected) << received.size() << " bytes";
  EXPECT_TRUE(asleepAtMark.load()) << "the writer was never seen asleep for piece " << heldPiece.load();
}

// What the hook of the wait for a place saw: the worker's thread, how many
// times it went to sleep for a place, how many pieces it claimed, and how
// many of them after a sleep.
std::atomic<std::uint64_t> placeSleeper{0};
std::atomic<unsigned> placeSleeps{0};
std::atomic<unsigned> claims{0};
std::atomic<unsigned> claimsAfterSleep{0};

// The worker notes its sleeps and claims; the writer, at its seventeenth
// piece, waits until the worker has claimed one after its sleep.
void HoldWriterUntilTheWorkerWakes(LoopPoint point, std::uint32_t piece) {
  switch (point) {
    case LoopPoint::SleepForPlace:
      placeSleeper.store(ThisThread());
      placeSleeps.fetch_add(1);
      break;
    case LoopPoint::WorkerClaimed:
      claims.fetch_add(1);
      if (placeSleeps.load() != 0) claimsAfterSleep.fetch_add(1);
      break;
    case LoopPoint::WriterComes:
      if (piece == 16) AwaitBriefly([] { return claimsAfterSleep.load() != 0; });
      break;
    default: break;
  }
}

// A worker that sleeps for a place, since the writer is held by its
// stream, is woken once the writer has written some pieces, and takes part
// again.
TEST(GeneratorRun, WorkerAsleepForAPlaceIsWokenToTakePartAgain) {
  if (!WorkersStart) GTEST_SKIP() << "this build starts no worker";
  const std::string expected = ReferenceCase(HeldCount, 0.5L);
  placeSleeps.store(0);
  claims.store(0);
  claimsAfterSleep.store(0);
  // The writer's first write waits until the worker sleeps for a place:
  // the ring is full then.
  const std::string received = RunHooked(
      HoldWriterUntilTheWorkerWakes, [] { return placeSleeps.load() != 0 && SleepsOnAWord(placeSleeper.load()); },
      "a worker asleep for a place");
  EXPECT_TRUE(received == expected) << received.size() << " bytes";
  EXPECT_NE(placeSleeps.load(), 0u) << "the worker never slept for a place, in " << claims.load() << " claims";
  EXPECT_NE(claimsAfterSleep.load(), 0u) << "the worker claimed nothing after its sleep, in " << claims.load();
}

// Every thread's last point of the loop, the workers that claimed a piece
// (and the last piece claimed), and the writer's thread.
std::mutex threadsMutex;
std::map<std::uint64_t, LoopPoint> lastPoints;
std::set<std::uint64_t> claimers;
std::atomic<std::uint32_t> lastClaimed{0};
std::atomic<std::uint64_t> writerThread{0};

std::size_t Claimers() {
  const std::lock_guard<std::mutex> lock(threadsMutex);
  return claimers.size();
}

// Notes the thread's point, and a worker's claim.
void NotePoint(LoopPoint point, std::uint32_t piece) {
  const std::lock_guard<std::mutex> lock(threadsMutex);
  lastPoints[ThisThread()] = point;
  if (point == LoopPoint::WriterComes) writerThread.store(ThisThread());
  if (point != LoopPoint::WorkerClaimed) return;
  claimers.insert(ThisThread());
  lastClaimed.store(piece);
}

// The threads whose last point is `point` and that sleep on a word now.
std::size_t AsleepAt(LoopPoint point) {
  const std::lock_guard<std::mutex> lock(threadsMutex);
  std::size_t asleep = 0;
  for (const auto& [thread, last] : lastPoints) asleep += last == point && SleepsOnAWord(thread) ? 1 : 0;
  return asleep;
}

// Starts every worker a run may have, by a first round, and waits until
// each sleeps for its next call, the points noted from then on; how many
// sleep (none in a build that starts no worker).
std::size_t StartEveryWorker() {
  {
    const std::lock_guard<std::mutex> lock(threadsMutex);
    lastPoints.clear();
    claimers.clear();
  }
  LoopHook.store(NotePoint);
  EXPECT_TRUE(RunOver(false, 9 * 8192, KeepBound(HalfTheStates), platform::MaxWorkers) ==
              ReferenceCase(9 * 8192, 0.5L));
  if (!WorkersStart) return 0;
  // A worker not called to the round sleeps for a call from its start.
  AwaitBriefly([] { return AsleepAt(LoopPoint::SleepForCall) == platform::MaxWorkers; });
  const std::size_t asleep = AsleepAt(LoopPoint::SleepForCall);
  const std::lock_guard<std::mutex> lock(threadsMutex);
  claimers.clear();
  return asleep;
}

// The case of the tests of how a round calls its workers: 256 pieces of
// each sequence, room for every call.
constexpr std::int32_t CalledCount = 256 * 8192;

// The whole output of a run of CalledCount items keeping half the states
// with every worker there is, each point of its loop shown to `hook`,
// within a bound against a hang that names `what`.
std::string RunCalling(void (*hook)(LoopPoint point, std::uint32_t piece), const char* what) {
  RecordingDevice device(false);
  const HangBound bound(what);
  LoopHook.store(hook);
  OutputChannel output(device);
  ProgressLine progress;
  WriteTestCase(CalledCount, KeepBound(HalfTheStates), platform::MaxWorkers, output, progress);
  output.FlushOutput();
  LoopHook.store(nullptr);
  return device.received;
}

// The highest piece claimed so far, by a worker or by the writer for a
// piece it formats while a worker holds the one it came to; -1 for none.
std::atomic<std::int64_t> highestClaimed{-1};

// The writer comes to each piece only once it is claimed, and each worker's
// piece waits, once claimed, until the writer sleeps for a piece: the
// workers fall behind the writer, which formats every other piece it can
// meanwhile.
void WorkersFallBehind(LoopPoint point, std::uint32_t piece) {
  NotePoint(point, piece);
  if (point == LoopPoint::WorkerClaimed || point == LoopPoint::WorkerFilled) {
    std::int64_t seen = highestClaimed.load();
    while (seen < piece && !highestClaimed.compare_exchange_weak(seen, piece)) {
    }
  }
  if (point == LoopPoint::WriterComes) {
    AwaitBriefly([piece] { return highestClaimed.load() >= piece; });
  } else if (point == LoopPoint::WorkerClaimed) {
    AwaitBriefly([] {
      const std::lock_guard<std::mutex> lock(threadsMutex);
      const auto writer = lastPoints.find(writerThread.load());
      return writer != lastPoints.end() && writer->second == LoopPoint::SleepForPiece && SleepsOnAWord(writer->first);
    });
  }
}

// Workers asleep for a call are woken by it, and a round whose workers fall
// behind the writer calls one after another until every one takes part.
TEST(GeneratorRun, ARoundWhoseWorkersFallBehindCallsEveryOne) {
  const std::size_t workers = StartEveryWorker();
  if (!WorkersStart) GTEST_SKIP() << "this build starts no worker";
  highestClaimed.store(-1);
  const std::string received = RunCalling(WorkersFallBehind, "workers that fall behind");
  EXPECT_TRUE(received == ReferenceCase(CalledCount, 0.5L)) << received.size() << " bytes";
  EXPECT_EQ(workers, platform::MaxWorkers) << "workers asleep for a call";
  EXPECT_EQ(Claimers(), workers) << "workers that claimed a piece, of those asleep for a call";
}

// The writer comes to each piece only once the worker sleeps for a place
// (the ring then holds the pieces it formatted), or has claimed the last
// piece: the one worker stays ahead of the writer, as of a slow stream.
void OneWorkerStaysAhead(LoopPoint point, std::uint32_t piece) {
  NotePoint(point, piece);
  if (point != LoopPoint::WriterComes) return;
  AwaitBriefly(
      [] { return lastClaimed.load() == 2 * (CalledCount / 8192) - 1 || AsleepAt(LoopPoint::SleepForPlace) != 0; });
}

// A round whose one worker stays ahead of the writer, as where the stream
// is the limit, calls no other: the rest only cost processor time there.
TEST(GeneratorRun, ARoundWhoseWorkerStaysAheadCallsNoOther) {
  const std::size_t workers = StartEveryWorker();
  if (!WorkersStart) GTEST_SKIP() << "this build starts no worker";
  lastClaimed.store(0);
  const std::string received = RunCalling(OneWorkerStaysAhead, "a worker that stays ahead");
  EXPECT_TRUE(received == ReferenceCase(CalledCount, 0.5L)) << received.size() << " bytes";
  EXPECT_GT(workers, 1u) << "workers asleep for a call";
  EXPECT_EQ(Claimers(), 1u) << "workers that claimed a piece";
}

TEST(GeneratorRun, WorkersStartedForTheUsableProcessors) {
  struct Case {
    unsigned processors;
    unsigned workers;
  };
  // One beside the writer for each processor beyond its own, four at most.
  const Case cases[] = {{1, 0}, {2, 1}, {3, 2}, {5, 4}, {16, 4}};
  for (const Case& c : cases) EXPECT_EQ(WorkersFor(c.processors), c.workers) << c.processors << " processors";
}

// The keep bound's bit edges as argument texts: each text's chance, read
// as the conversion reads it, keeps what the reference's exact chance
// keeps, on runs that draw the edge states as fractions (the 47865- and
// 646947-item runs draw 0xFFFFFFFF, the 88552- and 794548-item runs 0 and
// then 1), in the one thread's way and with workers.
TEST(GeneratorRunAtTheBitEdges, DecimalChancesKeepWhatTheirExactValuesKeep) {
  struct Case {
    std::int32_t count;
    const char* text;
    // The chance is halves × 2^-33; exactly the text's value unless `near`.
    std::uint64_t halves;
    bool near;
  };
  constexpr std::uint64_t All = std::uint64_t{1} << 33;
  const Case cases[] = {
      // A bound of 2^32 - 1: every state but 0xFFFFFFFF.
      {47865, "0.9999999997", All - 2, true},
      {47865, "0.99999999976716935634613037109375", All - 2, false},
      {646947, "0.9999999997", All - 2, true},
      // Half a state above a state: the bound rounds up.
      {47865, "0.999999999883584678173065185546875", All - 1, false},
      {646947, "0.999999999883584678173065185546875", All - 1, false},
      {88552, "3.49245965480804443359375e-10", 3, false},
      {88552, "3.4924596548080444335937e-10", 3, false},
      {794548, "0.000000000349245965480804443359375", 3, false},
  };
  for (const Case& c : cases) {
    const Extended chance = TextToReal(c.text, '.');
    const int top = 63 - std::countl_zero(c.halves);
    const ExtendedBits exact{static_cast<std::uint16_t>(16383 + top - 33), c.halves << (63 - top)};
    if (!c.near) {
      EXPECT_EQ(FloatUnit::BitsOf(chance), exact) << c.text << " is not read exactly";
    }
    const std::string expected = ReferenceCase(c.count, static_cast<long double>(c.halves) * 0x1p-33L);
    for (const unsigned workers : {0u, platform::MaxWorkers}) {
      EXPECT_TRUE(RunOver(false, c.count, StatesBelow(chance), workers) == expected)
          << c.count << " items, chance " << c.text << ", " << workers << " workers";
    }
  }
}

// A stream that fails the one write-out holding byte `failAt` of the case,
// and counts every write after it.
class FailingDevice final : public OutputDevice {
 public:
  FailingDevice(bool terminal, std::size_t failAt) : terminal_(terminal), failAt_(failAt) {}

  bool Bind(bool& statementEnd) override {
    statementEnd = terminal_;
    return true;
  }
  std::int32_t Write(const char* bytes, std::size_t count) override {
    handed.append(bytes, count);
    if (failedAt != 0) {
      ++writesAfter;
    } else if (handed.size() > failAt_) {
      failedAt = handed.size();
      return platform::error::DiskFull;
    }
    return 0;
  }
  std::int32_t Close() override { return 0; }

  // Every byte handed over, the failed write-out's too.
  std::string handed;
  // The bytes handed over up to the end of the failed write-out; 0 before.
  std::size_t failedAt = 0;
  std::size_t writesAfter = 0;

 private:
  bool terminal_;
  std::size_t failAt_;
};

// The write-out holding the line end between the two sequences fails: the
// run raises at that line end's statement, and no byte after it reaches the
// stream. On a file the line end goes out with the write-out it fills (its
// CR the last byte or the one before), in the one thread's way and with
// workers, on a run of one piece a sequence and one of four; on a terminal
// it is a write-out of its own.
TEST(GeneratorRunAtTheBitEdges, AFailedWriteOutOfTheMiddleLineEndIsRaisedThere) {
  struct Case {
    bool terminal;
    std::int32_t count;
    unsigned workers;
  };
  constexpr unsigned All = platform::MaxWorkers;
  const Case cases[] = {{false, 679, 0},     {false, 780, 0},     {false, 24608, 0}, {false, 24615, 0},
                        {false, 24608, All}, {false, 24615, All}, {true, 679, 0},    {true, 24615, All}};
  for (const Case& c : cases) {
    const std::string where = std::to_string(c.count) + (c.terminal ? " items on a terminal, " : " items, ") +
                              std::to_string(c.workers) + " workers";
    const std::string expected = ReferenceCase(c.count, 0.5L);
    const std::size_t middle = expected.find("\r\n", expected.find("\r\n") + 2);
    if (!c.terminal) {
      ASSERT_GE(middle % OutputChannel::BufferSize, OutputChannel::BufferSize - 2) << where;
    }
    FailingDevice device(c.terminal, middle);
    OutputChannel output(device);
    ProgressLine progress;
    std::int32_t code = 0;
    try {
      WriteTestCase(c.count, KeepBound(std::uint64_t{1} << 31), c.workers, output, progress);
    } catch (const EInOutError& failure) {
      code = failure.IoCode;
    }
    EXPECT_EQ(code, platform::error::DiskFull) << where;
    EXPECT_EQ(device.writesAfter, 0u) << where;
    EXPECT_LE(device.handed.size(), middle + 2) << where;
    EXPECT_TRUE(device.handed == expected.substr(0, device.handed.size())) << where;
  }
}

}  // namespace
