// The life of the process around the generator run.
#pragma once

// Starts the process (failure handling, floating-point unit, decimal mark),
// calls `run` with the user's decimal mark, checks the last write-out and
// ends the process: with status 0 after a complete run, 1 after a reported
// failure. Never returns.
[[noreturn]] void RunProcess(int argc, char** argv, void (*run)(char decimalMark));
