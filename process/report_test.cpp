#include "process/report.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

namespace {

std::string Report(std::string_view className, std::optional<std::string_view> message, const void* address,
                   std::size_t size = 1024) {
  std::string buffer(size, '\x7f');
  const std::size_t length = FormatFailureReport(className, message, address, buffer.data(), size);
  EXPECT_EQ(buffer[length], '\0');
  EXPECT_LT(length, size);
  return buffer.substr(0, length);
}

// This program's file name as the build made it ("unit_tests.exe" on
// Windows), and the same as a pattern.
const std::string Self = UNIT_TESTS_FILE_NAME;
const std::string SelfPattern = std::regex_replace(Self, std::regex("\\."), "\\.");

// Where this test program's own code lies.
[[gnu::noinline]] void SomeCode() {}
const void* const InThisProgram = reinterpret_cast<const void*>(&SomeCode);

TEST(FormatFailureReport, EndMarkRules) {
  struct Case {
    const char* message;  // null: an object outside the Exception family
    const char* tail;     // what follows the first line
  };
  const Case cases[] = {
      {"'' is not a valid integer value", "'' is not a valid integer value.\r\n"},
      {"ends with a point.", "ends with a point.\r\n"},
      {"", "\r\n"},
      {nullptr, "\r\n"},
      {".", ".\r\n"},
  };
  for (const Case& c : cases) {
    const std::string_view message = c.message != nullptr ? c.message : "";
    const std::string got =
        Report("EConvertError", c.message != nullptr ? std::optional(message) : std::nullopt, nullptr);
    const std::string head = "Exception EConvertError in module ";
    ASSERT_EQ(got.substr(0, head.size()), head) << got;
    const std::size_t lineEnd = got.find(".\r\n");
    EXPECT_EQ(got.substr(lineEnd + 3), c.tail) << "message [" << message << "]";
  }
}

TEST(FormatFailureReport, ModuleAndAddress) {
  const std::string_view message = "m";
  // Outside every image: the program's own name, and an address of 0 stays 0.
  EXPECT_TRUE(std::regex_match(Report("E", message, nullptr),
                               std::regex("Exception E in module " + SelfPattern + " at 00000000\\.\r\nm\\.\r\n")));
  // In this program: an offset into its image, the same in every run.
  const std::string inside = Report("E", message, InThisProgram);
  EXPECT_TRUE(
      std::regex_match(inside, std::regex("Exception E in module " + SelfPattern + " at [0-9A-F]{8}\\.\r\nm\\.\r\n")))
      << inside;
  const std::uintptr_t absolute = reinterpret_cast<std::uintptr_t>(InThisProgram);
  EXPECT_LT(std::stoull(inside.substr(inside.find(" at ") + 4, 8), nullptr, 16), absolute);
}

TEST(FormatFailureReport, AddressOutsideEveryImageIsOneWordLessAPage) {
  // Eight digits even where the address less 4096 needs more: its low 32 bits.
  struct Case {
    std::uintptr_t address;
    const char* printed;
  };
  const Case cases[] = {
      {0x1000, "00000000"},
      {0x10, "FFFFF010"},
      {0xFFFFFFFF, "FFFFEFFF"},
      {static_cast<std::uintptr_t>(0x10000001234ull), "00000234"},  // on 32 bits the same word
  };
  const std::string_view message = "m";
  for (const Case& c : cases) {
    const std::string got = Report("E", message, reinterpret_cast<const void*>(c.address));
    EXPECT_EQ(got, "Exception E in module " + Self + " at " + c.printed + ".\r\nm.\r\n")
        << "address " << std::hex << c.address;
  }
}

TEST(FormatFailureReport, CutAfter1023Characters) {
  const std::string text(2000, 'x');
  const std::string_view message = text;
  const std::string got = Report("EConvertError", message, nullptr);
  ASSERT_EQ(got.size(), 1023u);
  const std::string head = "Exception EConvertError in module " + Self + " at 00000000.\r\n";
  EXPECT_EQ(got, head + text.substr(0, 1023 - head.size()));
  // The mark and the line end can be cut off alone.
  const std::string_view fits(text.data(), 1023 - head.size() - 2);
  EXPECT_EQ(Report("EConvertError", fits, nullptr), head + std::string(fits) + ".\r");
}

TEST(FormatFailureReport, OfAFailureObject) {
  EConvertError failure("'x' is not a valid integer value");
  char buffer[1024];
  const std::size_t length = FormatFailureReport(failure, nullptr, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, length),
            "Exception EConvertError in module " + Self + " at 00000000.\r\n'x' is not a valid integer value.\r\n");
  const TObject outsider;
  EXPECT_EQ(std::string(buffer, FormatFailureReport(outsider, nullptr, buffer, sizeof buffer)),
            "Exception TObject in module " + Self + " at 00000000.\r\n\r\n");
}

}  // namespace
