/*
 * Checks the progress line as plain data: what bytes a drawing sends, what bytes take the line
 * away again, and under which settings it is shown at all. Each test walks a table of cases
 * through one function that takes everything as arguments, so no terminal, clock or environment is
 * needed. The terminal's state between drawings is played by two numbers: the text length a
 * drawing reports back is what the next drawing, or the erasure, takes as already drawn.
 */
#include "progress/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// 450 of 1000 elements and 4500000 bytes in 2 s: 45.0 %, 550 elements left
// at 225 a second (2.4 s), 4.5 MB at 2.25 MB/s (shown in tenths, cut).
constexpr ProgressFigures Midway{450, 1000, 4500000, 2000};
// Lengths the narrow cases rely on: 52 whole, 42 without the rate, 26 without the megabytes too,
// each dropped field taking the comma before it along.
const std::string MidwayText = "subseqgen: 45.0%, 2 s left, 4.5 MB written, 2.2 MB/s";  // 52 characters

// The text gets three columns less than the row, two for a key's echo and the last one: 55 columns
// leave 52 and the whole line fits, 54 leave 51 and the rate goes. Fields go from the end; only
// the first is ever cut inside.
TEST(ProgressLine, BytesOfEachDrawing) {
  struct Case {
    const char* why;
    ProgressFigures figures;
    // Length of the text already on the row; it matters only without the escape, where blanks must
    // cover the excess: 70 before and 52 now give 18 blanks.
    std::size_t drawn;
    // 0 stands for a width that is not known.
    std::size_t columns;
    bool escapes;
    std::string bytes;
    // Counts the text alone, without the carriage return, blanks or escape.
    std::size_t drawnAfter;
  };
  // The time left is the remaining elements at the rate so far, cut to whole units: 1000000
  // elements at one a second are 277 h 46 min 40 s, shown without the seconds.
  const Case cases[] = {
      {"the whole line, the rest of the row erased", Midway, 0, 80, true, "\r" + MidwayText + "\x1b[K", 52},
      {"a longer line before needs no blanks with the escape", Midway, 70, 80, true, "\r" + MidwayText + "\x1b[K", 52},
      {"a dumb terminal: blanks over a longer line before", Midway, 70, 80, false,
       "\r" + MidwayText + std::string(18, ' '), 52},
      {"a dumb terminal, a shorter line before: no blanks", Midway, 30, 80, false, "\r" + MidwayText, 52},
      {"55 columns: the line fits in 52, with room for a key's echo", Midway, 0, 55, true, "\r" + MidwayText + "\x1b[K",
       52},
      {"54 columns: the last field goes, the echo's and the last column stay free", Midway, 0, 54, true,
       "\rsubseqgen: 45.0%, 2 s left, 4.5 MB written\x1b[K", 42},
      {"50 columns, dumb, a longer line before: blanks to column 47 only", Midway, 70, 50, false,
       "\rsubseqgen: 45.0%, 2 s left, 4.5 MB written" + std::string(5, ' '), 42},
      {"29 columns: the per cent and the time left", Midway, 0, 29, true, "\rsubseqgen: 45.0%, 2 s left\x1b[K", 26},
      {"12 columns: the first field cut to 9", Midway, 0, 12, true, "\rsubseqgen\x1b[K", 9},
      {"a wide terminal gets the same line", Midway, 0, 200, true, "\r" + MidwayText + "\x1b[K", 52},
      {"width unknown: no line", Midway, 0, 0, true, "", 0},
      {"three columns: no room for any text", Midway, 0, 3, false, "", 0},
      {"width unknown now: the line drawn before is erased", Midway, 30, 0, true, "\r\x1b[K", 0},
      {"five columns, dumb, a longer line before: two characters and no blank", Midway, 4, 5, false, "\rsu", 2},
      {"nothing done yet: no rate, no time left",
       {0, 1000, 0, 1000},
       0,
       80,
       true,
       "\rsubseqgen: 0.0%, 0.0 MB written\x1b[K",
       31},
      {"no time passed: no rate, no time left",
       {5, 1000, 700, 0},
       0,
       80,
       true,
       "\rsubseqgen: 0.5%, 0.0 MB written\x1b[K",
       31},
      {"all done",
       {1000, 1000, 123456789, 10000},
       0,
       80,
       true,
       "\rsubseqgen: 100.0%, 0 s left, 123.4 MB written, 12.3 MB/s\x1b[K",
       56},
      {"per cent cut, not rounded up",
       {999, 1000, 0, 1000},
       0,
       80,
       true,
       "\rsubseqgen: 99.9%, 0 s left, 0.0 MB written, 0.0 MB/s\x1b[K",
       52},
      {"minutes and seconds left",
       {100, 200, 1000000, 90000},
       0,
       80,
       true,
       "\rsubseqgen: 50.0%, 1 min 30 s left, 1.0 MB written, 0.0 MB/s\x1b[K",
       59},
      {"hours and minutes left",
       {1, 1000001, 11, 1000},
       0,
       80,
       true,
       "\rsubseqgen: 0.0%, 277 h 46 min left, 0.0 MB written, 0.0 MB/s\x1b[K",
       60},
      {"a count of 2^32 elements and 32 GB",
       {2147483648, 4294967296, 32000000000, 400000},
       0,
       80,
       true,
       "\rsubseqgen: 50.0%, 6 min 40 s left, 32000.0 MB written, 80.0 MB/s\x1b[K",
       64},
  };
  for (const Case& c : cases) {
    char bytes[ProgressBytesRoom];
    // A length no case expects, so a call that leaves it unset fails.
    std::size_t drawnAfter = 99;
    const std::size_t count = ProgressLineBytes(c.figures, c.drawn, c.columns, c.escapes, bytes, drawnAfter);
    EXPECT_EQ(std::string(bytes, count), c.bytes) << c.why;
    EXPECT_EQ(drawnAfter, c.drawnAfter) << c.why;
  }
}

// Without the escape, the blanks cover the drawn length plus two for the echo, but stop one column
// short of the row's end: 5 drawn give 7 blanks, 60 drawn on 50 columns give 49.
TEST(ProgressLine, BytesOfTheErasure) {
  struct Case {
    const char* why;
    std::size_t drawn;
    std::size_t columns;
    bool escapes;
    std::string bytes;
  };
  const Case cases[] = {
      {"nothing drawn", 0, 80, true, ""},
      {"nothing drawn, dumb", 0, 80, false, ""},
      {"the whole row, whatever was drawn", 52, 80, true, "\r\x1b[K"},
      {"the whole row, width unknown", 52, 0, true, "\r\x1b[K"},
      {"dumb: blanks over the line and a key's echo, back to its start", 5, 80, false, "\r       \r"},
      {"dumb, width unknown: blanks over the line and a key's echo", 5, 0, false, "\r       \r"},
      {"dumb, a narrower terminal now: blanks to its last free column", 60, 50, false,
       "\r" + std::string(49, ' ') + "\r"},
  };
  for (const Case& c : cases) {
    char bytes[ProgressBytesRoom];
    const std::size_t count = ProgressEraseBytes(c.drawn, c.columns, c.escapes, bytes);
    EXPECT_EQ(std::string(bytes, count), c.bytes) << c.why;
  }
}

// Standard error must be a terminal, whatever the setting. Then "1" and "on" force the line, "0",
// "off", "no" and "false" forbid it, in either letter case, and other values count as unset,
// leaving the choice to where standard output goes.
TEST(ProgressLine, WhereItIsWanted) {
  struct Case {
    const char* setting;  // SUBSEQGEN_PROGRESS, null when unset
    bool errorIsTerminal;
    bool outputIsFileOrNull;
    bool wanted;
  };
  // Near misses such as "yes", " on" and "offf" are paired with the output that would give the
  // opposite answer if they were taken for the real words.
  const Case cases[] = {
      {nullptr, true, true, true}, {nullptr, true, false, false}, {nullptr, false, true, false},
      {"", true, true, true},      {"", true, false, false},      {"1", true, false, true},
      {"on", true, false, true},   {"ON", true, false, true},     {"On", true, false, true},
      {"1", false, true, false},   {"on", false, false, false},   {"0", true, true, false},
      {"off", true, true, false},  {"OFF", true, true, false},    {"no", true, true, false},
      {"No", true, true, false},   {"false", true, true, false},  {"FaLsE", true, true, false},
      {"yes", true, true, true},   {"yes", true, false, false},   {"true", true, false, false},
      {"2", true, false, false},   {" on", true, false, false},   {"on ", true, true, true},
      {"00", true, true, true},    {"offf", true, true, true},    {"of", true, true, true},
  };
  for (const Case& c : cases) {
    // Unset is named in the message, since an empty setting prints as nothing.
    EXPECT_EQ(ProgressLineWanted(c.setting, c.errorIsTerminal, c.outputIsFileOrNull), c.wanted)
        << (c.setting != nullptr ? c.setting : "(unset)") << ", standard error a terminal: " << c.errorIsTerminal
        << ", standard output a file: " << c.outputIsFileOrNull;
  }
}

}  // namespace
