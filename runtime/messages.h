// The program's fixed message texts, one table for every build. Placeholders
// are filled by FormatMessage.
#pragma once

inline constexpr char InvalidIntegerMessage[] = "'%s' is not a valid integer value";
inline constexpr char InvalidRealMessage[] = "'%s' is not a valid floating point value";
inline constexpr char IoErrorMessage[] = "I/O error %d";
inline constexpr char OutOfMemoryMessage[] = "Out of memory";
