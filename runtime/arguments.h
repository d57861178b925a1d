// The arguments of the process: cut from a command line by the rules of the
// Windows console where the system gives one text, taken as they are where it
// gives a list.
#pragma once

#include <cstdint>
#include <string>

// Cuts the argument that begins at or after `position` in the zero-terminated
// command line into `argument`; returns the position just after it (at a
// separator or the end). Bytes 1 to 32 separate arguments; a pair of double
// quotes where an argument would begin is skipped; a double quote opens a
// stretch, closed by the next one or the end, in which separators are
// ordinary characters; quotes are never part of the argument. Gives the empty
// text at the end of the line. Never fails.
const char* NextArgument(const char* position, std::string& argument);

// Argument `index` of the zero-terminated `commandLine`, where argument 0 is
// the program name as typed. The scan stops at the first empty argument, so an
// index past the last argument, or a negative one, gives the empty text.
std::string ArgumentOf(const char* commandLine, std::int32_t index);

// Argument `index` of this process: 0 is the program's full path as the system
// reports it; any other index is ArgumentOf the process's command line where
// the system gives one, else entry `index` of its argument list exactly as
// passed. Never fails; a missing argument (a negative index, or one past the
// last) is the empty text.
std::string ArgumentText(std::int32_t index);
