// The cutting of the command line (NextArgument, ArgumentOf) against a state
// machine that reads the whole line in one pass, byte by byte, and writes
// down every argument and the position just after it.
//
// The input, up to its first zero byte, is the command line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/difference.h"
#include "runtime/arguments.h"

namespace {

struct Cut {
  std::string text;
  std::size_t end;  // the position after the argument
  bool operator==(const Cut&) const = default;
};

bool IsSeparator(unsigned char c) { return c >= 1 && c <= 32; }

// Every argument up to and including the first empty one, which ends the scan.
std::vector<Cut> ReferenceCuts(const std::string& line) {
  enum class State { Between, Plain, Quoted } state = State::Between;
  std::vector<Cut> cuts;
  std::string text;
  for (std::size_t i = 0;; ++i) {
    const auto c = static_cast<unsigned char>(line.c_str()[i]);
    if (c == '\0') {
      cuts.push_back({text, i});
      if (!text.empty()) cuts.push_back({"", i});
      return cuts;
    }
    switch (state) {
      case State::Between:
        if (IsSeparator(c)) break;
        if (c == '"' && line.c_str()[i + 1] == '"') {
          ++i;  // a pair where an argument would begin is no argument
        } else if (c == '"') {
          state = State::Quoted;
        } else {
          text += static_cast<char>(c);
          state = State::Plain;
        }
        break;
      case State::Plain:
        if (IsSeparator(c)) {
          cuts.push_back({text, i});
          text.clear();
          state = State::Between;
        } else if (c == '"') {
          state = State::Quoted;
        } else {
          text += static_cast<char>(c);
        }
        break;
      case State::Quoted:
        if (c == '"') {
          state = State::Plain;
        } else {
          text += static_cast<char>(c);
        }
        break;
    }
  }
}

std::string Describe(const std::vector<Cut>& cuts) {
  std::string text;
  for (const Cut& cut : cuts) text += "[" + Printable(cut.text) + "]@" + std::to_string(cut.end) + " ";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const char* const start = line.c_str();  // ends at the input's first zero byte
  const std::vector<Cut> expected = ReferenceCuts(line);

  std::vector<Cut> got;
  std::string argument;
  const char* position = start;
  do {
    position = NextArgument(position, argument);
    got.push_back({argument, static_cast<std::size_t>(position - start)});
  } while (!argument.empty() && got.size() <= expected.size());
  if (got != expected) Difference("NextArgument", line, Describe(got), Describe(expected));

  // ArgumentOf numbers the non-empty ones from 0; any other index is empty.
  const auto count = static_cast<std::int32_t>(expected.size() - 1);
  for (std::int32_t index = -2; index <= count + 1; ++index) {
    const std::string want = index >= 0 && index < count ? expected[static_cast<std::size_t>(index)].text : "";
    const std::string have = ArgumentOf(start, index);
    if (have != want) {
      Difference("ArgumentOf(line, " + std::to_string(index) + ")", line, "[" + Printable(have) + "]",
                 "[" + Printable(want) + "]");
    }
  }
  return 0;
}
