// The progress line of a long run: while the test case goes to a file and
// standard error is a terminal, one line there shows how far the run has
// got. It is drawn and redrawn in place, never waits for the terminal, and
// is erased before anything else reaches standard error, before the process
// ends and before a signal ends or stops it, so that what stays on the
// terminal is what the run writes without it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

// How far a run has got, as the line shows it.
struct ProgressFigures {
  std::uint64_t done = 0;   // elements written
  std::uint64_t total = 0;  // elements the run writes in all
  std::uint64_t bytes = 0;  // bytes handed to standard output
  std::uint64_t elapsedMilliseconds = 0;
};

// Room for the bytes of one drawing or erasure: the longest line with its
// escape sequence, or the blanks over it.
inline constexpr std::size_t ProgressBytesRoom = 160;

// The bytes that redraw the line for `figures` on a terminal of `columns`
// columns (0: unknown) over a line of `drawn` characters drawn before, into
// `bytes`; returns their count and sets `drawnAfter` to the characters of
// the line now drawn. The text fits in columns - 3, so that the terminal
// never wraps it, nor the two-character echo of a key typed after it (^C),
// losing the fields that do not fit from the end. With
// `escapes` it ends by erasing the rest of the row, else blanks cover what
// the longer line before left. With no room for any text it draws nothing,
// only erasing a line drawn before.
std::size_t ProgressLineBytes(const ProgressFigures& figures, std::size_t drawn, std::size_t columns, bool escapes,
                              char (&bytes)[ProgressBytesRoom], std::size_t& drawnAfter);

// The bytes that erase a line of `drawn` characters on a terminal of
// `columns` columns (0: unknown) into `bytes`, leaving the cursor where the
// line began; returns their count, 0 when nothing is drawn. With `escapes`
// the whole row is erased, else blanks cover the line and the two columns
// after it, where a key's echo may stand, within columns - 1. Allocates nothing,
// so a signal handler may call it.
std::size_t ProgressEraseBytes(std::size_t drawn, std::size_t columns, bool escapes, char (&bytes)[ProgressBytesRoom]);

// Whether the line is to be drawn, from the variable SUBSEQGEN_PROGRESS
// (`setting`, null when unset) and the streams: "1" or "on" (in any case)
// draws it wherever standard error is a terminal; "0", "off", "no" or
// "false" (in any case) never; any other value, or none, where standard
// error is a terminal and standard output a file or the null device.
bool ProgressLineWanted(const char* setting, bool errorIsTerminal, bool outputIsFileOrNull);

class ProgressLine {
 public:
  // The time a run goes on before its line is first drawn, and between two
  // drawings.
  static constexpr std::chrono::milliseconds FirstDrawing{1000};
  static constexpr std::chrono::milliseconds Redrawing{250};

  // Notes the start of the run. Whether the line is wanted is asked only
  // when its first drawing is due, so that a short run spends nothing on
  // it; then the signals that end or stop the process are caught too.
  void Begin();

  // The number of elements the run writes in all.
  void Expect(std::uint64_t elements) { total_ = elements; }

  // `done` elements written so far and `bytes` handed to standard output:
  // redraws the line when the run has gone on long enough and the last
  // drawing is old enough, fitted to the terminal's width of the moment. A
  // drawing the terminal cannot take at once is skipped. Reads the clock,
  // so the run calls it only every so many elements.
  void Show(std::uint64_t done, std::uint64_t bytes);

  // Erases the line, when one is drawn and the terminal takes it at once,
  // leaving the cursor where the line began. Allocates nothing, so a signal
  // or fault handler may call it.
  void Erase();

 private:
  // Whether the line may be drawn: not asked yet, yes, or no.
  enum class Drawing { Unasked, Allowed, Refused };
  Drawing drawing_ = Drawing::Unasked;
  bool escapes_ = false;
  std::uint64_t total_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point nextDrawing_;
  // Characters of the line on the terminal now; read by a signal handler.
  std::atomic<int> drawn_{0};
};

// The line of this process's run.
extern ProgressLine RunProgress;
