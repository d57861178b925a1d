// Patterns for matching failure reports in the end-to-end tests of every build.
#pragma once

#include <regex>
#include <string>
#include <vector>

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

// A fault the test program causes when given `fault` as its argument, and the
// class and message (a pattern, with its end mark) of the report it gets.
struct FaultCase {
  const char* fault;
  std::string className;
  std::string message;
};

// Every fault the test program can cause (and the library's exception), for the program file named
// `module`, whose absolute addresses match `address` (a pattern).
inline std::vector<FaultCase> FaultCases(const std::string& module, const std::string& address) {
  const std::string violation = "Access violation at address " + address + " in module '" + Quoted(module) + "'\\. ";
  return {
      {"read", "EAccessViolation", violation + "Read of address 00000000\\."},
      {"write", "EAccessViolation", violation + "Write of address 00000000\\."},
      {"divide", "EDivByZero", "Division by zero\\."},
      {"stack", "EStackOverflow", "Stack overflow\\."},
      {"float", "EZeroDivide", "Floating point division by zero\\."},
      {"floatstack", "EInvalidOp", "Invalid floating point operation\\."},
      {"breakpoint", "EExternalException", "External exception 80000003\\."},
      {"step", "EExternalException", "External exception 80000004\\."},
      {"privileged", "EPrivilege", "Privileged instruction\\."},
      {"illegal", "EExternalException", "External exception C000001D\\."},
      {"memory", "EOutOfMemory", "Out of memory\\."},
      // Outside the program's classes: no message, no end mark.
      {"library", "std::length_error", ""},
  };
}
