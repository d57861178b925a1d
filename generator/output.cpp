#include "generator/output.h"

#include <cstring>
#include <string>
#include <utility>

#include "platform/process.h"
#include "platform/streams.h"
#include "runtime/failure.h"
#include "runtime/format.h"
#include "runtime/messages.h"

// Seven rows and no more: a full disk (112) reads "I/O error 112", not
// "Disk full", which is another code (101), on every system.
const TErrorRec IoErrorTable[7] = {
    {2, "File not found"},          {3, "Invalid filename"},          {4, "Too many open files"},
    {5, "File access denied"},      {100, "Read beyond end of file"}, {101, "Disk full"},
    {106, "Invalid numeric input"},
};

std::string_view IoErrorText(std::int32_t code, char (&scratch)[32]) {
  for (const TErrorRec& row : IoErrorTable) {
    if (row.Code == code) return row.Message;
  }
  return {scratch, FormatInto(scratch, sizeof scratch, IoErrorMessage, {code})};
}

namespace {

// The most bytes the device gathers, whatever the platform asks for.
constexpr std::size_t GatherRoom = 256 * 1024;

class StandardOutputDevice final : public OutputDevice {
 public:
  bool Bind(bool& statementEnd) override {
    if (!platform::BindStandardOutput(handle_)) return false;
    writing_ = &platform::WritingOf(handle_.kind);
    statementEnd = writing_->statementEnd;
    gather_ = Gathered(writing_->gatherBytes);
    return true;
  }
  std::int32_t Write(const char* bytes, std::size_t count) override {
    std::size_t through = 0;
    return Take(bytes, count, through);
  }
  std::int32_t WriteWhole(const char* bytes, std::size_t count, std::size_t& through) override {
    return Take(bytes, count, through);
  }
  std::int32_t HandOverGathered() override {
    // The count is taken before the write: a report's write-out made during
    // this one (from a fault in the write) finds nothing to send again.
    const std::size_t count = gatheredCount_;
    gatheredCount_ = 0;
    if (count == 0) return 0;
    bool heldUp = false;
    const std::int32_t code = platform::WriteStream(handle_, gathered_, count, &heldUp);
    gather_ = Gathered(heldUp ? writing_->heldUpGatherBytes : writing_->gatherBytes);
    return code;
  }
  std::int32_t Close() override { return platform::CloseStream(handle_); }

 private:
  // The bytes to gather when the platform asks for `bytes`.
  static std::size_t Gathered(std::size_t bytes) { return bytes < GatherRoom ? bytes : GatherRoom; }

  // Write and WriteWhole: one write-out of 1 to 128 bytes, or whole ones of
  // 128 back to back. Each write-out that does not fit what is left of the
  // gathering first hands the gathered bytes over, and one that fills it
  // exactly hands them over after it; the write-outs between are copied in
  // one go, so that a long text costs a copy, not a call for each 128 bytes.
  // Where the row says so, write-outs of inPlaceFrom bytes or more go in one
  // write from where they lie, after the gathered bytes; a failure there is
  // the first of them's.
  std::int32_t Take(const char* bytes, std::size_t count, std::size_t& through) {
    constexpr std::size_t WriteOutBytes = OutputChannel::BufferSize;
    for (through = 0; through < count;) {
      const std::size_t next = count - through < WriteOutBytes ? count - through : WriteOutBytes;
      if (writing_->inPlaceFrom != 0 && count - through >= writing_->inPlaceFrom) {
        const std::size_t from = through;
        through += next;
        if (const std::int32_t code = HandOverGathered(); code != 0) return code;
        if (const std::int32_t code = platform::WriteStream(handle_, bytes + from, count - from); code != 0) {
          return code;
        }
        through = count;
        continue;
      }
      if (gather_ == 0) {
        through += next;
        if (const std::int32_t code = platform::WriteStream(handle_, bytes + through - next, next); code != 0) {
          return code;
        }
        continue;
      }
      if (next > gather_ - gatheredCount_) {
        if (const std::int32_t code = HandOverGathered(); code != 0) {
          through += next;
          return code;
        }
      }
      // Every whole write-out that fits; a last, shorter one fits now.
      const std::size_t whole = (gather_ - gatheredCount_) / WriteOutBytes * WriteOutBytes;
      const std::size_t fit = whole > next ? whole : next;
      const std::size_t span = count - through < fit ? count - through : fit;
      std::memcpy(gathered_ + gatheredCount_, bytes + through, span);
      gatheredCount_ += span;
      through += span;
      if (gatheredCount_ == gather_) {
        if (const std::int32_t code = HandOverGathered(); code != 0) return code;
      }
    }
    return 0;
  }

  platform::StreamHandle handle_;
  const platform::StreamWriting* writing_ = nullptr;
  std::size_t gather_ = 0;
  std::size_t gatheredCount_ = 0;
  char gathered_[GatherRoom] = {};
};

StandardOutputDevice standardOutputDevice;

}  // namespace

std::int32_t OutputDevice::WriteWhole(const char* bytes, std::size_t count, std::size_t& through) {
  for (through = 0; through < count;) {
    through += OutputChannel::BufferSize;
    if (const std::int32_t code = Write(bytes + through - OutputChannel::BufferSize, OutputChannel::BufferSize);
        code != 0) {
      return code;
    }
  }
  return 0;
}

OutputChannel StandardOutput(standardOutputDevice);

bool OutputChannel::OpenOutput() {
  if (open_) return true;
  held_ = 0;
  statementEndWriteOut_ = false;
  if (!device_->Bind(statementEndWriteOut_)) {
    PendingIoCode = BindingFailedCode;
    return false;
  }
  open_ = true;
  return true;
}

bool OutputChannel::WriteOutHeld() { return held_ == 0 || WriteOutOne(buffer_, held_); }

bool OutputChannel::WriteOutOne(const char* bytes, std::size_t count) {
  held_ = 0;
  // Once a write-out was given up at a control-C the device gets nothing
  // more, so that what it took stays a prefix of the test case.
  const std::int32_t code = givenUp_ ? platform::error::OperationAborted : device_->Write(bytes, count);
  if (code == 0) writtenOut_ += count;
  return Settle(code);
}

bool OutputChannel::WriteOutWholeBuffers(const char* bytes, std::size_t count, std::size_t& through) {
  held_ = 0;
  through = BufferSize;
  const std::int32_t code = givenUp_ ? platform::error::OperationAborted : device_->WriteWhole(bytes, count, through);
  // The failed write-out's bytes were not taken.
  writtenOut_ += code == 0 ? count : through - BufferSize;
  return Settle(code);
}

bool OutputChannel::Settle(std::int32_t code) {
  if (code == 0) return true;
  // A write given up at a control-C is no write error: CheckOutput reports
  // the control-C.
  if (code == platform::error::OperationAborted) {
    givenUp_ = true;
  } else {
    PendingIoCode = code;
  }
  return false;
}

std::size_t OutputChannel::Append(const char* bytes, std::size_t count, bool keepFull) {
  const std::size_t all = count;
  const std::size_t mostKept = keepFull ? BufferSize : BufferSize - 1;
  while (held_ + count > mostKept) {
    if (held_ == 0) {
      // Whole buffers' worth with nothing held go out straight from the
      // caller's bytes: the same write-outs, without the copy, all the
      // buffers that the loop would write out here.
      const std::size_t whole = (count - mostKept + BufferSize - 1) / BufferSize * BufferSize;
      std::size_t through = 0;
      if (!WriteOutWholeBuffers(bytes, whole, through)) return all - count + through;
      bytes += whole;
      count -= whole;
      continue;
    }
    const std::size_t room = BufferSize - held_;
    std::memcpy(buffer_ + held_, bytes, room);
    held_ = BufferSize;
    bytes += room;
    count -= room;
    if (!WriteOutHeld()) return all - count;
  }
  std::memcpy(buffer_ + held_, bytes, count);
  held_ += count;
  return all;
}

void OutputChannel::WriteElementText(const char* text, std::size_t count) {
  // Text that fills the buffer exactly ends with a space, which stays held
  // in a full buffer until the next operation, as WriteCharacter leaves it.
  const std::size_t through = Append(text, count, true);
  if (through == count) return;
  // The failed write-out ended inside an element's digits, or after a
  // space, where the next element's digits would have found the buffer
  // full: either way the element at `through` failed, and its space comes
  // next in the text. Its statement goes on into the emptied buffer.
  if (std::memchr(text + through, ' ', count - through) != nullptr) buffer_[held_++] = ' ';
}

void OutputChannel::WriteInteger(std::int32_t value) {
  if (!OpenOutput()) return;
  char digits[DecimalRoom];
  const char* end = DecimalText(digits, value);
  Append(digits, static_cast<std::size_t>(end - digits));
}

void OutputChannel::SpillElement(std::size_t reach) {
  held_ = BufferSize;
  const std::size_t beyond = reach - BufferSize;
  held_ = WriteOutHeld() ? beyond : 0;
  std::memmove(buffer_, buffer_ + BufferSize, held_);
  buffer_[held_++] = ' ';
}

void OutputChannel::WriteElementByParts(std::int32_t value) {
  WriteInteger(value);
  WriteCharacter(' ');
  EndWriteStatement();
}

void OutputChannel::WriteCharacter(char byte) {
  if (!OpenOutput()) return;
  // Unlike an append, a byte may leave the buffer full until the next operation.
  if (held_ == BufferSize && !WriteOutHeld()) return;
  buffer_[held_++] = byte;
}

void OutputChannel::WriteLineEnd() {
  if (OpenOutput()) Append("\r\n", 2);
  EndWriteStatement();
}

void OutputChannel::EndWriteStatement() {
  if (open_ && statementEndWriteOut_) WriteOutHeld();
}

void OutputChannel::FlushOutput() {
  if (!open_ || !WriteOutHeld() || givenUp_) return;
  Settle(device_->HandOverGathered());
}

void OutputChannel::CloseStream() {
  if (!open_ || givenUp_) return;
  // The device gets nothing more, as after a write given up.
  givenUp_ = true;
  if (const std::int32_t code = device_->Close(); code != 0) PendingIoCode = code;
}

void OutputChannel::RaisePendingFailure() {
  const void* place = SUBSEQGEN_RETURN_ADDRESS();
  if (PendingIoCode == 0) RaiseInterrupt(place);
  const std::int32_t code = TakePendingIoCode();
  char scratch[32];
  Raise(EInOutError(std::string(IoErrorText(code, scratch)), code), place);
}
