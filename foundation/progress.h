// The progress line of a long run: while the test case goes to a file or a
// pipe and standard error is a terminal, one line there shows how far the
// run has got. It is drawn and redrawn in place and erased before anything
// else reaches standard error and before the process ends, so that what
// stays on the terminal is what the run writes without it.
#pragma once

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>

class ProgressLine {
 public:
  // The seconds a run goes on before its line is first drawn, and between
  // two drawings.
  static constexpr std::chrono::milliseconds FirstDrawing{1000};
  static constexpr std::chrono::milliseconds Redrawing{250};

  // Notes the start of the run. Whether the line may be drawn at all
  // (standard error a terminal, standard output not one, and the variable
  // SUBSEQGEN_PROGRESS not "0") is asked only when its first drawing is due,
  // so that a short run spends nothing on it.
  void Begin();

  // The number of elements the run writes in all.
  void Expect(std::uint64_t elements) { total_ = elements; }

  // `done` elements written so far and `bytes` handed to standard output:
  // redraws the line when the run has gone on long enough and the last
  // drawing is old enough. Reads the clock, so the run calls it only every
  // so many elements.
  void Show(std::uint64_t done, std::uint64_t bytes);

  // Erases the line, when one is drawn, with one write that leaves the
  // cursor where the line began. Allocates nothing, so a fault handler may
  // call it.
  void Erase();

 private:
  // Whether the line may be drawn: not asked yet, yes, or no.
  enum class Drawing { Unasked, Allowed, Refused };
  Drawing drawing_ = Drawing::Unasked;
  std::uint64_t total_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point nextDrawing_;
  // Characters of the line on the terminal now; read by a fault handler.
  volatile std::sig_atomic_t drawn_ = 0;
};

// The line of this process's run.
extern ProgressLine RunProgress;
