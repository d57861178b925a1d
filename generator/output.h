// The buffered text channel the run writes its test case through.
//
// Three words are used wherever the channel is spoken of:
// - held bytes: the bytes in the channel's 128-byte buffer that the device
//   has not been given yet;
// - a write-out: one call of OutputDevice::Write with all held bytes, after
//   which nothing is held, whether the device took them or not: the bytes
//   of a failed write-out are gone;
// - a write statement: the operations that write one part of the test case
//   (the first line's counts, one element and its space, a line end), closed
//   by WriteLineEnd or EndWriteStatement and followed by CheckOutput. It is
//   the unit at which a failure is raised, and on a console the unit of a
//   write-out.
//
// Operations never fail on the spot: a failure stores its code in
// PendingIoCode, and only CheckOutput, after every write statement, turns it
// into an EInOutError. The channel binds its device on the first write.
// The channel writes out every 128 bytes (the rest at FlushOutput), and on
// a stream a person watches (a terminal, a console) each write statement at
// its end. Below it, the standard output device
// gathers the write-outs into the large writes the platform asks for.
// The channel belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "generator/decimal.h"
#include "platform/faults.h"
#include "platform/streams.h"

// What the channel needs of the stream it writes to.
class OutputDevice {
 public:
  // Opens the stream; sets `statementEnd` when each write statement is to
  // go out at its end (a terminal, a console). False when there is no
  // usable stream.
  virtual bool Bind(bool& statementEnd) = 0;
  // Takes all `count` bytes (1 to 128), handing them to the stream now or
  // gathering them for a later, larger write: 0 on success, else the
  // Windows error code of the failure (platform::error::OperationAborted:
  // given up at a control-C), and then what it gathered is gone too.
  virtual std::int32_t Write(const char* bytes, std::size_t count) = 0;
  // Takes `count` bytes (a multiple of 128) as that many 128-byte Writes in
  // turn, up to the first that fails: 0 when all went, else that Write's
  // code, with `through` set to the bytes up to its end. The same bytes,
  // calls and failures as those Writes; a device that gathers takes them
  // in fewer, larger steps.
  virtual std::int32_t WriteWhole(const char* bytes, std::size_t count, std::size_t& through);
  // Closes the bound stream after its last write: 0 on success (also where
  // the system keeps it open), else the Windows error code of the failure.
  virtual std::int32_t Close() = 0;
  // Hands what Write gathered to the stream: 0 on success (also when
  // nothing is gathered), else as Write. Nothing is gathered afterwards,
  // either way.
  virtual std::int32_t HandOverGathered() { return 0; }

 protected:
  ~OutputDevice() = default;
};

// One message per I/O error code; a code that no row holds reads "I/O error %d".
struct TErrorRec {
  std::int32_t Code;
  const char* Message;
};
extern const TErrorRec IoErrorTable[7];

// The message for I/O error `code`: the first IoErrorTable row that holds it,
// else "I/O error %d" formatted into `scratch`. Allocates nothing.
std::string_view IoErrorText(std::int32_t code, char (&scratch)[32]);

class OutputChannel {
 public:
  static constexpr std::size_t BufferSize = 128;
  // The code a failed binding records, whatever the system reported.
  static constexpr std::int32_t BindingFailedCode = 105;

  explicit constexpr OutputChannel(OutputDevice& device) : device_(&device) {}

  // Append the decimal text of `value` (no plus, no padding; "-2147483648"
  // in full), one byte, or CR LF followed by EndWriteStatement.
  void WriteInteger(std::int32_t value);
  void WriteCharacter(char byte);
  void WriteLineEnd();
  // Ends a write statement: writes the buffer out on a character device.
  void EndWriteStatement();
  // One element of a sequence as its own write statement: WriteInteger,
  // WriteCharacter(' '), EndWriteStatement, with exactly their bytes,
  // write-outs and failures, in one append while the buffer has room.
  void WriteElement(std::int32_t value) {
    // A buffer left full by a byte is written out before anything is
    // appended: that takes the general way.
    if (open_ && held_ < BufferSize) {
      // The text goes straight into the buffer, reaching into the slack
      // beyond it when the append fills the buffer.
      char* end = DecimalText(buffer_ + held_, value);
      const auto reach = static_cast<std::size_t>(end - buffer_);
      if (reach < BufferSize) {
        // Room left: nothing is written out. A space that fills the buffer
        // leaves it full, as WriteCharacter does, until the next operation.
        *end = ' ';
        held_ = reach + 1;
      } else {
        SpillElement(reach);
      }
      if (statementEndWriteOut_) WriteOutHeld();
    } else {
      WriteElementByParts(value);
    }
  }
  // Whether each write statement goes out at its end (a terminal, a
  // console): set once the channel is bound.
  bool WritesOutStatements() const { return statementEndWriteOut_; }
  // Many elements' write statements at once, `count` bytes of their text
  // (each element's decimal text and its space), on a bound channel that
  // does not write out statements (WritesOutStatements false): the bytes,
  // write-outs and held bytes of WriteElement for each in turn, up to the
  // statement whose write-out failed. That statement's other digits are
  // dropped and its space is held, as WriteElement leaves them; the
  // statements after it are not run, and the CheckOutput that follows
  // reports the failure.
  void WriteElementText(const char* text, std::size_t count);
  // The check after every write statement, which looks at control-C too:
  // raises EInOutError when a code is pending, taking the code (and setting
  // PendingIoCode back to 0); else EControlC when a control-C arrived
  // (CheckInterrupt). The failure's address is the caller's, the end of the
  // write statement. Otherwise nothing.
  void CheckOutput() {
    if (PendingIoCode != 0 || platform::InterruptArrived != 0) RaisePendingFailure();
  }
  // Writes out what the buffer holds, whatever the device, and has the
  // device hand over what it gathered; nothing when the channel was never
  // bound.
  void FlushOutput();
  // After a complete run's final write-out: closes the bound stream, so
  // that an error the system tells only at close is not lost; a failure
  // records its code for CheckOutput. The device gets nothing more then.
  // Nothing when it was never bound.
  void CloseStream();

  // The bytes the device has taken so far.
  std::uint64_t WrittenOut() const { return writtenOut_; }

  // The code of the last failed operation, 0 for none. A success never clears it.
  std::int32_t PendingIoCode = 0;

  // PendingIoCode, which goes back to 0.
  std::int32_t TakePendingIoCode() {
    const std::int32_t code = PendingIoCode;
    PendingIoCode = 0;
    return code;
  }

 private:
  // Binds on the first write; true when open. A failed binding records
  // BindingFailedCode and is tried again by the next write.
  bool OpenOutput();
  // Writes out the held bytes, emptying the buffer either way before the
  // device is called, so that a report made during the call finds none to
  // write again; false (and the code recorded, by Settle) when the device
  // refused them. A write the device gave up at a control-C
  // (platform::error::OperationAborted) records no code, and no write-out
  // after it reaches the device.
  bool WriteOutHeld();
  // Gives `count` bytes (1 to BufferSize) at `bytes`, the held ones or
  // others while none are held, to the device as one write-out, emptying
  // the buffer; the rest as WriteOutHeld.
  bool WriteOutOne(const char* bytes, std::size_t count);
  // Gives `count` bytes (a multiple of BufferSize) at `bytes`, while none
  // are held, to the device as one write-out of BufferSize after another,
  // up to the first that fails, and sets `through` to the bytes up to the
  // end of the last one given; otherwise as WriteOutOne.
  bool WriteOutWholeBuffers(const char* bytes, std::size_t count, std::size_t& through);
  // The outcome `code` of a call to the device: true for 0; else records
  // the code and returns false. A write the device gave up at a control-C
  // (platform::error::OperationAborted) records no code, and nothing after
  // it reaches the device.
  bool Settle(std::int32_t code);
  // Appends `count` bytes: a buffer they fill goes out at once, while more
  // of them follow, and so does one they fill exactly, unless `keepFull`.
  // When a write-out fails, the bytes not yet copied are dropped. Returns
  // how many bytes were held or written out, the failed write-out's
  // included: `count` unless one failed.
  std::size_t Append(const char* bytes, std::size_t count, bool keepFull = false);
  // WriteElement with the buffer full, or before the channel is open.
  void WriteElementByParts(std::int32_t value);
  // The rest of WriteElement once its text, written at the held bytes,
  // reaches `reach` >= BufferSize: the full buffer goes out, as the append
  // would write it out; the text beyond it moves to the front, or is dropped
  // when the write-out failed; then the space.
  void SpillElement(std::size_t reach);
  // CheckOutput's failure path, kept out of line so that its return address
  // is the place of the check.
  [[noreturn, gnu::noinline]] void RaisePendingFailure();

  OutputDevice* device_;
  bool open_ = false;
  // No write-out reaches the device any more: one was given up at a
  // control-C, or the stream was closed.
  bool givenUp_ = false;
  bool statementEndWriteOut_ = false;
  std::size_t held_ = 0;
  std::uint64_t writtenOut_ = 0;
  // The held bytes, and room beyond them for the part of an element's text
  // that WriteElement writes past a full buffer.
  char buffer_[BufferSize + DecimalRoom] = {};
};

// The channel on the process's standard output.
extern OutputChannel StandardOutput;
