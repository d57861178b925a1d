// The POSIX body of platform/process.h: what any POSIX system gives alike.
// What only Linux gives (the program's path and image, the threads' ids) is
// in linux.cpp.
#include "platform/process.h"

#include <unistd.h>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "platform/posix_internal.h"

namespace platform {
namespace {

// The argument vector as the system passed it to main.
int argumentCount = 0;
const char* const* argumentList = nullptr;

}  // namespace

void StartProcess(int argc, char** argv) {
  argumentCount = argc;
  argumentList = argv;
  NoteMainThread();
  // A pipe whose reader has gone, or a write past the caller's file-size
  // limit (ulimit -f), must fail the write (EPIPE, EFBIG), not end the process
  // silently with a signal that no report would follow.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

ArgumentSource ProcessArguments() {
  ArgumentSource source;
  source.list = argumentList;
  source.count = argumentCount;
  return source;
}

const char* NextCharacter(const char* position) {
  // One code page of single bytes: every byte is a character.
  return *position == '\0' ? position : position + 1;
}

const char PathSeparator = '/';

namespace {

// The name of the locale whose numeric rules setlocale(LC_NUMERIC, "") takes:
// the first of LC_ALL, LC_NUMERIC and LANG that is set and not empty, else C.
std::string_view NumericLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "C";
}

// Whether `name` is the C locale, by one of its names: "C", "POSIX", or C with
// a code set ("C.UTF-8"), which changes the characters and not the numbers.
bool IsCLocale(std::string_view name) { return name == "C" || name == "POSIX" || name.starts_with("C."); }

}  // namespace

char LocaleDecimalMark() {
  // The C locale's separator is a point by definition. Loading it from the
  // locale files anyway costs a short run file reads that tell it nothing.
  if (IsCLocale(NumericLocaleName())) return '.';
  char mark = '.';
  if (std::setlocale(LC_NUMERIC, "") != nullptr) {
    const char* point = std::localeconv()->decimal_point;
    if (point != nullptr && point[0] != '\0' && point[1] == '\0') mark = point[0];
  }
  // Nothing else may see the user's locale: every other conversion is fixed.
  std::setlocale(LC_NUMERIC, "C");
  return mark;
}

void ExitProcess(int status) { _exit(status); }

void ExitAfterInterrupt(int) {
  // A shell runs the next command of a loop or a script after one that only
  // failed; it stops there only when the command died by SIGINT, which tells
  // it that the user pressed control-C. So after its report the program
  // ends as an unhandled SIGINT would have ended it, not with status 1.
  DieBy(SIGINT);
}

}  // namespace platform
