#include "runtime/arguments.h"

#include "platform/process.h"

namespace {

bool IsSeparator(char c) {
  const unsigned char code = static_cast<unsigned char>(c);
  return code >= 1 && code <= 32;
}

}  // namespace

const char* NextArgument(const char* position, std::string& argument) {
  // Separators and a stand-alone "" before the argument are skipped, in any mix.
  for (;;) {
    while (IsSeparator(*position)) position = platform::NextCharacter(position);
    if (position[0] != '"' || position[1] != '"') break;
    position += 2;
  }
  // Measuring first lets the copy below fill a string of the right size at once.
  std::size_t length = 0;
  bool quoted = false;
  const char* end = position;
  while (*end != '\0' && (quoted || !IsSeparator(*end))) {
    const char* next = platform::NextCharacter(end);
    if (*end == '"') {
      quoted = !quoted;
    } else {
      length += static_cast<std::size_t>(next - end);
    }
    end = next;
  }
  argument.clear();
  argument.reserve(length);
  for (const char* p = position; p != end;) {
    const char* next = platform::NextCharacter(p);
    if (*p != '"') argument.append(p, next);
    p = next;
  }
  return end;
}

std::string ArgumentOf(const char* commandLine, std::int32_t index) {
  // A negative index matches no argument: the scan would run to the line's end.
  if (index < 0) return std::string();
  std::string argument;
  const char* position = commandLine;
  for (std::int32_t number = 0;; ++number) {
    position = NextArgument(position, argument);
    if (argument.empty() || number == index) return argument;
  }
}

std::string ArgumentText(std::int32_t index) {
  if (index == 0) {
    char path[platform::PathBufferSize];
    return std::string(path, platform::ProgramPath(path));
  }
  const platform::ArgumentSource given = platform::ProcessArguments();
  if (given.commandLine != nullptr) return ArgumentOf(given.commandLine, index);
  // A list is already cut: each entry is one argument, whatever bytes it
  // holds, and an empty entry counts like any other.
  return index > 0 && index < given.count ? std::string(given.list[index]) : std::string();
}
