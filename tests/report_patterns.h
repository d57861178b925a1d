// Patterns for matching failure reports in the end-to-end tests of every build.
#pragma once

#include <regex>
#include <string>

// The report's pattern: the first line with any address, then the message
// (a pattern) and its end mark, then the empty line.
inline std::string ReportPattern(const std::string& module, const std::string& className, const std::string& message) {
  return "Exception " + className + " in module " + module + " at [0-9A-F]{8}\\.\r\n" + message + "\r\n\r\n";
}

// `text` as a pattern that matches exactly it.
inline std::string Quoted(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// The eight digits of the address on a report's first line; empty when none.
inline std::string AddressOf(const std::string& report) {
  std::smatch match;
  return std::regex_search(report, match, std::regex(" at ([0-9A-F]{8})\\.")) ? match[1].str() : "";
}
