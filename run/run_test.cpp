#include "run/run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "tests/reference_case.h"

namespace {

// A stand-in stream that keeps every byte it is given, as a file (the
// pieces' way) or a terminal (a write statement at a time); it may hold
// its first write until a worker has claimed a piece.
class RecordingDevice final : public OutputDevice {
 public:
  explicit RecordingDevice(bool terminal) : terminal_(terminal) {}

  bool Bind(bool& statementEnd) override {
    statementEnd = terminal_;
    return true;
  }
  std::int32_t Write(const char* bytes, std::size_t count) override {
    if (holdFirstWriteUntil != nullptr && received.empty()) {
      // Bounded, so that a worker that never claims ends the test instead
      // of hanging it.
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!holdFirstWriteUntil->load() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    }
    received.append(bytes, count);
    ++writes;
    return 0;
  }
  std::int32_t Close() override { return 0; }

  std::string received;
  std::size_t writes = 0;
  const std::atomic<bool>* holdFirstWriteUntil = nullptr;

 private:
  bool terminal_;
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
void ClaimSlowly(std::uint32_t piece) {
  if (piece == NoPieceHeld) return;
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
  WorkerHook.store(ClaimSlowly);
  RecordingDevice device(false);
  // The writer's first write waits for the worker's claim, so the worker
  // holds the next piece when the writer comes to it.
  device.holdFirstWriteUntil = &pieceClaimed;
  OutputChannel output(device);
  ProgressLine progress;
  WriteTestCase(Count, KeepBound(std::uint64_t{1} << 31), 1, output, progress);
  output.FlushOutput();
  WorkerHook.store(nullptr);
  if (!pieceClaimed.load()) GTEST_SKIP() << "no worker claimed a piece: this build starts none";
  EXPECT_TRUE(device.received == expected) << device.received.size() << " bytes";
  // The worker's claim takes a second; the writer made the six pieces after
  // it in that time.
  EXPECT_EQ(piecesClaimed.load(), 1u);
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

}  // namespace
