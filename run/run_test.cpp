#include "run/run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/conversion.h"
#include "console/failure.h"
#include "platform/codes.h"
#include "platform/workers.h"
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
