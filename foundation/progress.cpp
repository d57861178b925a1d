#include "foundation/progress.h"

#include <cstdlib>
#include <cstring>

#include "foundation/format.h"
#include "platform/platform.h"

ProgressLine RunProgress;

namespace {

// Wide enough for the longest line. The line is not fitted to the
// terminal: one narrower than the line (50 columns) wraps it, and the
// erase in place then clears only the row the cursor is on.
constexpr std::size_t LineRoom = 80;

}  // namespace

void ProgressLine::Begin() {
  start_ = std::chrono::steady_clock::now();
  nextDrawing_ = start_ + FirstDrawing;
}

void ProgressLine::Show(std::uint64_t done, std::uint64_t bytes) {
  if (drawing_ == Drawing::Refused) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < nextDrawing_) return;
  if (drawing_ == Drawing::Unasked) {
    const char* setting = std::getenv("SUBSEQGEN_PROGRESS");
    const bool turnedOff = setting != nullptr && std::strcmp(setting, "0") == 0;
    const bool watched = !turnedOff && platform::StandardErrorIsTerminal() && !platform::StandardOutputIsTerminal();
    drawing_ = watched ? Drawing::Allowed : Drawing::Refused;
    if (!watched) return;
  }
  nextDrawing_ = now + Redrawing;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const auto tenthsOfMegabytes = static_cast<std::int64_t>(bytes / 100000);
  const auto rate = static_cast<std::int64_t>(static_cast<double>(bytes) / seconds / 100000);
  const auto left =
      done == 0 ? 0
                : static_cast<std::int64_t>(static_cast<double>(total_ - done) * seconds / static_cast<double>(done));
  char line[1 + LineRoom + LineRoom];
  line[0] = '\r';
  std::size_t length = FormatInto(line + 1, LineRoom, "subseqgen: %d/%d items, %d.%d MB, %d.%d MB/s, %d s left",
                                  {static_cast<std::int64_t>(done), static_cast<std::int64_t>(total_),
                                   tenthsOfMegabytes / 10, tenthsOfMegabytes % 10, rate / 10, rate % 10, left});
  // Blanks over what a longer line before left.
  const auto before = static_cast<std::size_t>(drawn_);
  const std::size_t text = length;
  for (; length < before; ++length) line[1 + length] = ' ';
  platform::WriteStandardError(line, 1 + length);
  drawn_ = static_cast<std::sig_atomic_t>(text);
}

void ProgressLine::Erase() {
  const auto drawn = static_cast<std::size_t>(drawn_);
  if (drawn == 0) return;
  drawn_ = 0;
  char blank[1 + LineRoom + 1];
  blank[0] = '\r';
  std::memset(blank + 1, ' ', drawn);
  blank[1 + drawn] = '\r';
  platform::WriteStandardError(blank, drawn + 2);
}
