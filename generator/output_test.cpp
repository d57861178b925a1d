#include "generator/output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/failure.h"

namespace {

// A stand-in stream that records every write it receives and fails the
// writes it is told to fail.
class RecordingDevice final : public OutputDevice {
 public:
  // failures: the code of write i, 0 or missing for a success.
  explicit RecordingDevice(bool characterDevice, std::vector<std::int32_t> failures = {}, bool bindable = true)
      : failures(std::move(failures)), characterDevice_(characterDevice), bindable_(bindable) {}

  bool Bind(bool& characterDevice) override {
    ++binds;
    characterDevice = characterDevice_;
    return bindable_;
  }
  std::int32_t Write(const char* bytes, std::size_t count) override {
    const std::size_t number = writes.size();
    writes.emplace_back(bytes, count);
    // What a fault handler's report would do in the middle of the write.
    if (OutputChannel* channel = std::exchange(flushDuringWrite, nullptr)) channel->FlushOutput();
    return number < failures.size() ? failures[number] : 0;
  }
  std::int32_t Close() override {
    ++closes;
    return closeFailure;
  }
  std::string Received() const {
    std::string all;
    for (std::size_t i = 0; i < writes.size(); ++i) {
      if (i >= failures.size() || failures[i] == 0) all += writes[i];
    }
    return all;
  }

  int binds = 0;
  std::vector<std::string> writes;
  const std::vector<std::int32_t> failures;
  OutputChannel* flushDuringWrite = nullptr;  // written out once, inside the next write
  int closes = 0;
  std::int32_t closeFailure = 0;

 private:
  bool characterDevice_;
  bool bindable_;
};

// The message and code of the EInOutError that CheckOutput raised, if any.
std::optional<std::pair<std::string, std::int32_t>> Check(OutputChannel& channel) {
  try {
    channel.CheckOutput();
  } catch (const EInOutError& failure) {
    return std::make_pair(failure.Message(), failure.IoCode);
  }
  return std::nullopt;
}

// One write statement of the run: an item and its space.
void WriteItem(OutputChannel& channel, std::int32_t item) {
  channel.WriteInteger(item);
  channel.WriteCharacter(' ');
  channel.EndWriteStatement();
}

TEST(OutputChannel, DecimalText) {
  RecordingDevice file(false);
  OutputChannel channel(file);
  for (const std::int32_t value : {0, 7, -1, 999999, -1000000, INT32_MAX, INT32_MIN}) {
    channel.WriteInteger(value);
    channel.WriteCharacter('|');
  }
  channel.FlushOutput();
  EXPECT_EQ(file.Received(), "0|7|-1|999999|-1000000|2147483647|-2147483648|");
}

TEST(OutputChannel, FileAndPipeGetWholeBuffersAndTheRestAtClose) {
  RecordingDevice file(false);
  OutputChannel channel(file);
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    WriteItem(channel, -1000000 + i);
    expected += std::to_string(-1000000 + i) + ' ';
  }
  channel.WriteLineEnd();
  expected += "\r\n";
  // 323 bytes: two full buffers, the rest held for the end.
  ASSERT_EQ(expected.size(), 323u);
  ASSERT_EQ(file.writes.size(), 2u);
  EXPECT_EQ(file.writes[0].size(), 128u);
  EXPECT_EQ(file.writes[1].size(), 128u);
  channel.FlushOutput();
  ASSERT_EQ(file.writes.size(), 3u);
  EXPECT_EQ(file.writes[2].size(), 323u - 256u);
  EXPECT_EQ(file.Received(), expected);
  EXPECT_EQ(file.binds, 1);
  EXPECT_FALSE(Check(channel));
}

TEST(OutputChannel, ConsoleGetsOneWritePerStatement) {
  RecordingDevice console(true);
  OutputChannel channel(console);
  channel.WriteInteger(5);
  channel.WriteCharacter(' ');
  channel.WriteInteger(3);
  channel.WriteLineEnd();
  WriteItem(channel, 558787);
  WriteItem(channel, -441226);
  channel.WriteLineEnd();
  channel.WriteLineEnd();
  channel.FlushOutput();
  EXPECT_EQ(console.writes, (std::vector<std::string>{"5 3\r\n", "558787 ", "-441226 ", "\r\n", "\r\n"}));
}

TEST(OutputChannel, AppendThatFillsTheBufferWritesAtOnce) {
  RecordingDevice file(false);
  OutputChannel channel(file);
  for (int i = 0; i < 126; ++i) channel.WriteCharacter('a');
  channel.WriteLineEnd();  // exactly 128: out at once
  ASSERT_EQ(file.writes.size(), 1u);
  EXPECT_EQ(file.writes[0], std::string(126, 'a') + "\r\n");

  // A byte may fill the buffer and stay; the next byte sends it first.
  RecordingDevice second(false);
  OutputChannel byBytes(second);
  for (int i = 0; i < 128; ++i) byBytes.WriteCharacter('b');
  EXPECT_TRUE(second.writes.empty());
  byBytes.WriteCharacter('c');
  ASSERT_EQ(second.writes.size(), 1u);
  EXPECT_EQ(second.writes[0], std::string(128, 'b'));
  byBytes.FlushOutput();
  EXPECT_EQ(second.writes.back(), "c");

  // With the buffer left full by a byte, an append writes it out before copying.
  RecordingDevice third(false);
  OutputChannel full(third);
  for (int i = 0; i < 128; ++i) full.WriteCharacter('d');
  full.WriteInteger(42);
  ASSERT_EQ(third.writes.size(), 1u);
  full.FlushOutput();
  EXPECT_EQ(third.writes.back(), "42");
}

TEST(OutputChannel, FailedWriteEmptiesTheBufferAndRecordsTheCode) {
  RecordingDevice pipe(false, {232});
  OutputChannel channel(pipe);
  for (int i = 0; i < 120; ++i) channel.WriteCharacter('x');
  channel.WriteInteger(123456789);  // 8 bytes fit, the write fails, "9" is dropped
  ASSERT_EQ(pipe.writes.size(), 1u);
  EXPECT_EQ(channel.PendingIoCode, 232);
  // The rest of the statement goes on into the emptied buffer.
  channel.WriteCharacter(' ');
  channel.EndWriteStatement();
  EXPECT_EQ(Check(channel), std::make_pair(std::string("I/O error 232"), 232));
  EXPECT_EQ(channel.PendingIoCode, 0);
  EXPECT_FALSE(Check(channel));
  channel.FlushOutput();
  EXPECT_EQ(pipe.writes.back(), " ");
}

TEST(OutputChannel, LaterFailureOverwritesAndSuccessKeepsTheCode) {
  RecordingDevice console(true, {112, 5, 0});
  OutputChannel channel(console);
  WriteItem(channel, 1);
  WriteItem(channel, 2);
  WriteItem(channel, 3);
  EXPECT_EQ(Check(channel), std::make_pair(std::string("File access denied"), 5));
}

TEST(OutputChannel, WriteGivenUpAtAControlCIsNoErrorAndTheLastOne) {
  RecordingDevice pipe(false, {0, platform::error::OperationAborted});
  OutputChannel channel(pipe);
  for (int i = 0; i < 300; ++i) channel.WriteCharacter('x');
  channel.FlushOutput();
  EXPECT_EQ(channel.PendingIoCode, 0);
  EXPECT_FALSE(Check(channel));
  // What the device took stays a prefix: nothing after the given-up write reaches it.
  ASSERT_EQ(pipe.writes.size(), 2u);
  EXPECT_EQ(pipe.Received(), std::string(128, 'x'));
}

// A fault whose handler writes out the channel (the report's flush) may
// land inside a write-out, whether the device took the bytes whole or cut
// the write short: the bytes of that write-out are handed over once, never
// again by the write-out that interrupted it.
TEST(OutputChannel, WriteOutInterruptedByAnotherHandsEachByteOverOnce) {
  struct Case {
    std::int32_t outcome;  // of the interrupted write
    const char* after;     // the write that follows: the byte that met a failed write-out is dropped
  };
  const Case cases[] = {{0, "yz"}, {223, "z"}};
  for (const Case& c : cases) {
    RecordingDevice file(false, {c.outcome});
    OutputChannel channel(file);
    file.flushDuringWrite = &channel;
    for (int i = 0; i < 130; ++i) channel.WriteCharacter(static_cast<char>('a' + i % 26));
    EXPECT_EQ(file.writes.size(), 1u) << "outcome " << c.outcome;
    channel.FlushOutput();
    ASSERT_EQ(file.writes.size(), 2u) << "outcome " << c.outcome;
    EXPECT_EQ(file.writes[0].size(), 128u) << "outcome " << c.outcome;
    EXPECT_EQ(file.writes[1], c.after) << "outcome " << c.outcome;
  }
}

// After a complete run the stream is closed once; what the close reports is
// raised as any write error, and the device gets nothing more.
TEST(OutputChannel, ClosedStreamReportsItsCloseAndTakesNothingMore) {
  for (const std::int32_t outcome : {0, 1117}) {
    RecordingDevice file(false);
    file.closeFailure = outcome;
    OutputChannel channel(file);
    channel.WriteLineEnd();
    channel.FlushOutput();
    channel.CloseStream();
    EXPECT_EQ(file.closes, 1) << "outcome " << outcome;
    const auto expected =
        outcome == 0 ? std::nullopt : std::optional(std::make_pair(std::string("I/O error 1117"), 1117));
    EXPECT_EQ(Check(channel), expected);
    channel.WriteLineEnd();
    channel.FlushOutput();
    channel.CloseStream();
    EXPECT_EQ(file.writes, std::vector<std::string>{"\r\n"}) << "outcome " << outcome;
    EXPECT_EQ(file.closes, 1) << "outcome " << outcome;
  }
  // A stream never bound is not closed.
  RecordingDevice unused(false);
  OutputChannel channel(unused);
  channel.CloseStream();
  EXPECT_EQ(unused.closes, 0);
}

TEST(OutputChannel, MessagesComeFromTheErrorTable) {
  struct Case {
    std::int32_t code;
    const char* message;
  };
  const Case cases[] = {{2, "File not found"},          {3, "Invalid filename"},          {4, "Too many open files"},
                        {5, "File access denied"},      {100, "Read beyond end of file"}, {101, "Disk full"},
                        {106, "Invalid numeric input"}, {112, "I/O error 112"},           {-1, "I/O error -1"}};
  for (const Case& c : cases) {
    RecordingDevice console(true, {c.code});
    OutputChannel channel(console);
    channel.WriteLineEnd();
    EXPECT_EQ(Check(channel), std::make_pair(std::string(c.message), c.code)) << "code " << c.code;
  }
}

TEST(OutputChannel, FailedBindingRecords105AndRetries) {
  RecordingDevice none(false, {}, false);
  OutputChannel channel(none);
  channel.WriteInteger(5);
  channel.WriteCharacter(' ');
  channel.WriteLineEnd();
  EXPECT_EQ(none.binds, 3);
  EXPECT_TRUE(none.writes.empty());
  EXPECT_EQ(Check(channel), std::make_pair(std::string("I/O error 105"), 105));
  // Never bound: the end writes nothing and records nothing.
  channel.FlushOutput();
  channel.EndWriteStatement();
  EXPECT_EQ(channel.PendingIoCode, 0);
  EXPECT_TRUE(none.writes.empty());
}

TEST(OutputChannel, NothingWrittenMeansNoWriteAtAll) {
  RecordingDevice file(false);
  OutputChannel channel(file);
  channel.FlushOutput();
  EXPECT_EQ(file.binds, 0);
  channel.WriteCharacter('a');
  channel.FlushOutput();
  channel.FlushOutput();  // held is 0: no call
  EXPECT_EQ(file.writes.size(), 1u);
}

}  // namespace

// WriteElement against the three operations it stands for, from every fill
// of the buffer, for texts of every length, with the write-out that falls in
// it failing or not, on a file and on a console: the same writes, the same
// code, the same bytes held.
TEST(OutputChannel, ElementIsItsThreeOperations) {
  for (const bool console : {false, true}) {
    for (std::size_t fill = 0; fill <= OutputChannel::BufferSize; ++fill) {
      for (const std::int32_t value : {0, 7, -42, 999999, -1000000, 123456789, INT32_MIN}) {
        for (const std::int32_t failure : {0, 232}) {
          RecordingDevice byParts(console, {failure, failure}), whole(console, {failure, failure});
          OutputChannel parts(byParts), element(whole);
          for (OutputChannel* channel : {&parts, &element}) {
            for (std::size_t i = 0; i < fill; ++i) channel->WriteCharacter('f');
          }
          parts.WriteInteger(value);
          parts.WriteCharacter(' ');
          parts.EndWriteStatement();
          element.WriteElement(value);
          const std::string what = (console ? "console" : "file") + std::string(", fill ") + std::to_string(fill) +
                                   ", value " + std::to_string(value) + ", failure " + std::to_string(failure);
          EXPECT_EQ(whole.writes, byParts.writes) << what;
          EXPECT_EQ(element.PendingIoCode, parts.PendingIoCode) << what;
          parts.FlushOutput();
          element.FlushOutput();
          EXPECT_EQ(whole.writes, byParts.writes) << what << ", after the flush";
        }
      }
    }
  }
}

// `count` copies of `text`.
std::string Repeated(const std::string& text, std::size_t count) {
  std::string all;
  for (std::size_t i = 0; i < count; ++i) all += text;
  return all;
}

// A run's write statements over a device that fails the write numbered
// `failing` (none past the end): element by element (WriteElement), or as
// blocks of `block` elements' text (WriteElementText), each checked as the
// run checks it, stopping at the first failure; then the report's flush.
// The first element is written alone either way, binding the channel as
// the run's first line does. Returns the device's calls and the code the
// check found.
struct Outcome {
  std::vector<std::string> writes;
  std::int32_t code;
};
Outcome WriteUntilFailure(const std::vector<std::int32_t>& elements, std::size_t block, std::size_t failing) {
  std::vector<std::int32_t> failures(failing + 1, 0);
  failures[failing] = 232;
  RecordingDevice file(false, failures);
  OutputChannel channel(file);
  channel.WriteElement(elements[0]);
  std::int32_t code = 0;
  for (std::size_t i = 1; i < elements.size() && code == 0;) {
    if (block == 0) {
      channel.WriteElement(elements[i++]);
    } else {
      std::string text;
      for (const std::size_t end = i + block; i < end && i < elements.size(); ++i) {
        text += std::to_string(elements[i]) + ' ';
      }
      channel.WriteElementText(text.data(), text.size());
    }
    if (const auto failure = Check(channel)) code = failure->second;
  }
  channel.FlushOutput();
  if (code == 0 && channel.PendingIoCode != 0) code = channel.TakePendingIoCode();
  return {file.writes, code};
}

// After a failed write a block of element text holds what element after
// element holds, so that the report's flush makes the same calls: worked
// by hand for elements that fill the buffer exactly (sixteen of 8 bytes)
// and elements whose digits cross its end (5 bytes each).
TEST(OutputChannel, BlockAfterAFailedWriteHoldsWhatElementsHold) {
  const std::string eight = "-123456 ";
  const std::string five = "1234 ";
  struct Case {
    std::int32_t value;
    std::size_t elements;
    std::size_t failing;
    std::vector<std::string> writes;
  };
  const Case cases[] = {
      // The buffer full after 16 elements; the 17th's write-out fails, its
      // space stays held and goes out at the report.
      {-123456, 40, 0, {Repeated(eight, 16), " "}},
      {-123456, 40, 1, {Repeated(eight, 16), Repeated(eight, 16), " "}},
      // The last write, the flush of the final 8 elements.
      {-123456, 40, 2, {Repeated(eight, 16), Repeated(eight, 16), Repeated(eight, 8)}},
      {-123456, 40, 3, {Repeated(eight, 16), Repeated(eight, 16), Repeated(eight, 8)}},
      // The 26th element's digits cross the buffer's end: its "4" is
      // dropped with the failed write, its space held; the 52nd's likewise.
      {1234, 60, 0, {Repeated(five, 25) + "123", " "}},
      {1234, 60, 1, {Repeated(five, 25) + "123", "4 " + Repeated(five, 25) + "1", " "}},
      {1234, 60, 2, {Repeated(five, 25) + "123", "4 " + Repeated(five, 25) + "1", "234 " + Repeated(five, 8)}},
  };
  for (const Case& c : cases) {
    const std::vector<std::int32_t> elements(c.elements, c.value);
    for (const std::size_t block : {0, 1, 3, 16, 25, 60}) {
      const std::string what = "element " + std::to_string(c.value) + ", write " + std::to_string(c.failing) +
                               " failing, blocks of " + std::to_string(block);
      const Outcome outcome = WriteUntilFailure(elements, block, c.failing);
      EXPECT_EQ(outcome.writes, c.writes) << what;
      EXPECT_EQ(outcome.code, c.failing < c.writes.size() ? 232 : 0) << what;
    }
  }
}

// The same for elements of every width, at every failing write: the
// blocks' calls and code are those of the elements one by one.
TEST(OutputChannel, BlockAfterAFailedWriteMakesTheElementsCalls) {
  std::vector<std::int32_t> elements;
  for (std::int32_t i = 0; i < 300; ++i) elements.push_back((i * 7919) % 2000000 - 1000000 + (i % 3 == 0 ? 999990 : 0));
  for (std::size_t failing = 0; failing < 20; ++failing) {
    const Outcome byElements = WriteUntilFailure(elements, 0, failing);
    for (const std::size_t block : {1, 2, 7, 16, 64, 300}) {
      const Outcome byBlocks = WriteUntilFailure(elements, block, failing);
      const std::string what = "write " + std::to_string(failing) + " failing, blocks of " + std::to_string(block);
      EXPECT_EQ(byBlocks.writes, byElements.writes) << what;
      EXPECT_EQ(byBlocks.code, byElements.code) << what;
    }
  }
}
