// What every fuzz target does when the program and its reference disagree.
#pragma once

#include <string>
#include <string_view>

// `bytes` with every byte outside printable ASCII, and the backslash, written
// as \xHH, so that an input or a result can be read on a terminal.
std::string Printable(std::string_view bytes);

// Prints the input, the program's result and the reference's expectation to
// standard error and aborts, so that libFuzzer keeps the input as a crash.
[[noreturn]] void Difference(std::string_view what, std::string_view input, std::string_view got,
                             std::string_view expected);
