#include "progress/progress.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "platform/streams.h"
#include "platform/terminal.h"
#include "runtime/format.h"

ProgressLine RunProgress;

namespace {

// The longest text of a line; a wider terminal gets no more.
constexpr std::size_t TextRoom = 96;

constexpr char EraseToEndOfRow[] = "\x1b[K";

// The time left, in the largest units that keep it short.
std::size_t FormatTimeLeft(std::uint64_t seconds, char* text, std::size_t size) {
  const auto s = static_cast<std::int64_t>(seconds);
  if (s < 60) return FormatInto(text, size, ", %d s left", {s});
  if (s < 3600) return FormatInto(text, size, ", %d min %d s left", {s / 60, s % 60});
  return FormatInto(text, size, ", %d h %d min left", {s / 3600, s / 60 % 60});
}

// The line's text, its fields in the order they matter, as many as fit in
// `limit` characters; the first one cut when even it does not fit.
std::size_t LineText(const ProgressFigures& figures, std::size_t limit, char (&text)[TextRoom]) {
  char fields[4][TextRoom];
  std::size_t lengths[4] = {};
  std::size_t count = 0;
  const std::uint64_t perMille =
      figures.total == 0 ? 0 : (figures.done >= figures.total ? 1000 : figures.done * 1000 / figures.total);
  const auto tenths = static_cast<std::int64_t>(perMille);
  lengths[count] = FormatInto(fields[count], TextRoom, "subseqgen: %d.%d%%", {tenths / 10, tenths % 10});
  ++count;
  const std::uint64_t elapsed = figures.elapsedMilliseconds;
  // Neither a rate nor a time left can be told before anything was done.
  const bool measured = figures.done > 0 && elapsed > 0;
  if (measured) {
    const double left = static_cast<double>(figures.total - figures.done) * static_cast<double>(elapsed) /
                        static_cast<double>(figures.done) / 1000.0;
    lengths[count] = FormatTimeLeft(static_cast<std::uint64_t>(left + 0.5), fields[count], TextRoom);
    ++count;
  }
  const auto megabyteTenths = static_cast<std::int64_t>(figures.bytes / 100000);
  lengths[count] =
      FormatInto(fields[count], TextRoom, ", %d.%d MB written", {megabyteTenths / 10, megabyteTenths % 10});
  ++count;
  if (measured) {
    const auto rateTenths = static_cast<std::int64_t>(figures.bytes / (elapsed * 100));
    lengths[count] = FormatInto(fields[count], TextRoom, ", %d.%d MB/s", {rateTenths / 10, rateTenths % 10});
    ++count;
  }
  std::size_t length = lengths[0] < limit ? lengths[0] : limit;
  std::memcpy(text, fields[0], length);
  for (std::size_t i = 1; i < count && length + lengths[i] <= limit; ++i) {
    std::memcpy(text + length, fields[i], lengths[i]);
    length += lengths[i];
  }
  return length;
}

// The columns after the line that the terminal's echo of a key typed while
// it is drawn takes: "^C", "^Z".
constexpr std::size_t EchoRoom = 2;

// The widest line a terminal of `columns` columns shows without wrapping
// it, nor the echo of a key typed after it: the echo's columns stay free,
// and so does the last one, since a character there leaves the cursor
// waiting to wrap, and a terminal that wraps at once moves it down.
std::size_t Fitting(std::size_t columns) { return columns < EchoRoom + 1 ? 0 : columns - EchoRoom - 1; }

}  // namespace

std::size_t ProgressLineBytes(const ProgressFigures& figures, std::size_t drawn, std::size_t columns, bool escapes,
                              char (&bytes)[ProgressBytesRoom], std::size_t& drawnAfter) {
  const std::size_t limit = Fitting(columns) < TextRoom - 1 ? Fitting(columns) : TextRoom - 1;
  char text[TextRoom];
  const std::size_t length = LineText(figures, limit, text);
  if (length == 0) {
    drawnAfter = 0;
    return ProgressEraseBytes(drawn, columns, escapes, bytes);
  }
  std::size_t count = 0;
  bytes[count++] = '\r';
  std::memcpy(bytes + count, text, length);
  count += length;
  if (escapes) {
    std::memcpy(bytes + count, EraseToEndOfRow, sizeof EraseToEndOfRow - 1);
    count += sizeof EraseToEndOfRow - 1;
  } else {
    // Blanks over what a longer line before left, within the width.
    const std::size_t cover = drawn < limit ? drawn : limit;
    for (std::size_t column = length; column < cover; ++column) bytes[count++] = ' ';
  }
  drawnAfter = length;
  return count;
}

std::size_t ProgressEraseBytes(std::size_t drawn, std::size_t columns, bool escapes, char (&bytes)[ProgressBytesRoom]) {
  if (drawn == 0) return 0;
  std::size_t count = 0;
  bytes[count++] = '\r';
  if (escapes) {
    // The whole row: the terminal's echo of a key typed after the line
    // (a ^C) goes with it.
    std::memcpy(bytes + count, EraseToEndOfRow, sizeof EraseToEndOfRow - 1);
    return count + sizeof EraseToEndOfRow - 1;
  }
  // The blanks cover the line and a key's echo after it, up to the last
  // free column.
  std::size_t cover = drawn + EchoRoom;
  if (columns != 0 && cover > columns - 1) cover = columns - 1;
  if (cover > ProgressBytesRoom - 2) cover = ProgressBytesRoom - 2;
  std::memset(bytes + count, ' ', cover);
  count += cover;
  bytes[count++] = '\r';
  return count;
}

namespace {

// Whether `text` is one of `words`, in any case.
bool IsOneOf(std::string_view text, std::initializer_list<std::string_view> words) {
  for (const std::string_view word : words) {
    if (word.size() != text.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < word.size() && same; ++i) {
      const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
      same = c == word[i];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace

bool ProgressLineWanted(const char* setting, bool errorIsTerminal, bool outputIsFileOrNull) {
  const std::string_view value = setting != nullptr ? setting : "";
  if (!errorIsTerminal || IsOneOf(value, {"0", "off", "no", "false"})) return false;
  return outputIsFileOrNull || IsOneOf(value, {"1", "on"});
}

void ProgressLine::Begin() {
  start_ = std::chrono::steady_clock::now();
  nextDrawing_ = start_ + FirstDrawing;
}

namespace {

void EraseRunProgress() { RunProgress.Erase(); }

}  // namespace

void ProgressLine::Show(std::uint64_t done, std::uint64_t bytes) {
  if (drawing_ == Drawing::Refused) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < nextDrawing_) return;
  if (drawing_ == Drawing::Unasked) {
    const bool wanted = ProgressLineWanted(std::getenv("SUBSEQGEN_PROGRESS"), platform::StandardErrorIsTerminal(),
                                           platform::StandardOutputIsFileOrNull());
    drawing_ = wanted ? Drawing::Allowed : Drawing::Refused;
    if (!wanted) return;
    escapes_ = platform::TerminalTakesEscapes();
    platform::CatchTerminalSignals(EraseRunProgress);
  }
  nextDrawing_ = now + Redrawing;
  ProgressFigures figures;
  figures.done = done;
  figures.total = total_;
  figures.bytes = bytes;
  figures.elapsedMilliseconds =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count());
  const auto before = static_cast<std::size_t>(drawn_);
  char line[ProgressBytesRoom];
  std::size_t after = 0;
  const std::size_t count = ProgressLineBytes(figures, before, platform::TerminalColumns(), escapes_, line, after);
  if (count == 0) return;
  // A signal that comes during the write erases whichever of the two lines
  // the terminal shows.
  drawn_ = static_cast<int>(after > before ? after : before);
  const bool written = platform::WriteToTerminalNow(line, count);
  drawn_ = static_cast<int>(written ? after : before);
}

void ProgressLine::Erase() {
  const auto drawn = static_cast<std::size_t>(drawn_);
  if (drawn == 0) return;
  char bytes[ProgressBytesRoom];
  const std::size_t count = ProgressEraseBytes(drawn, platform::TerminalColumns(), escapes_, bytes);
  if (platform::WriteToTerminalNow(bytes, count)) drawn_ = 0;
}
