// Windows's body of tests/sleep_watch.h: no worker starts there, so no
// thread of the piece loop ever sleeps on a word.
#include "tests/sleep_watch.h"

std::uint64_t ThisThread() { return 0; }

bool SleepsOnAWord(std::uint64_t) { return false; }
const bool WorkersStart = false;
