// FormatFailureReport against a builder that writes the report's bytes
// straight from its template, "Exception %s in module %s at %p." CR LF
// "%s%s" CR LF, and cuts it after size - 1 bytes. The reference finds the
// module and the offset of an address with dladdr and /proc, apart from the
// program's own lookup.
//
// Input: byte 0 chooses the address (bits 0-1: 0, below every image, in the
// fuzz target's own image, in the MPFR library), whether there is a message
// (bit 2; without one the object is outside the Exception family) and whether
// the buffer is smaller than the report's 1024 bytes (bit 3); bytes 1-2 give
// that smaller size, bytes 3-10 the address within its range, byte 11 the
// length of the class name (1 to 255), then come the class name and the
// message.
#include <dlfcn.h>
#include <mpfr.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz/difference.h"
#include "process/report.h"
#include "runtime/failure.h"

namespace {

constexpr std::size_t ReportSize = 1024;
constexpr std::size_t HeaderSize = 12;

std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Where the images lie, found once.
struct Images {
  std::string programName;  // of this fuzz target
  std::uintptr_t programBase;
  std::uintptr_t programCode;  // an offset within the program's code
  std::string libraryName;     // of the MPFR library
  std::uintptr_t libraryCode;  // the absolute address of one of its functions
  std::uintptr_t libraryBase;
  std::uintptr_t belowImages;  // every address below this lies outside every image
};

std::uintptr_t LowestFileMapping() {
  std::ifstream maps("/proc/self/maps");
  std::uintptr_t lowest = UINTPTR_MAX;
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, permissions, offset, device, inode, path;
    fields >> range >> permissions >> offset >> device >> inode >> path;
    if (path.empty() || path[0] != '/') continue;
    const std::uintptr_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
    if (start < lowest) lowest = start;
  }
  return lowest;
}

const Images& FindImages() {
  static const Images images = [] {
    Images found;
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    found.programName = FileName(std::string(path, length > 0 ? static_cast<std::size_t>(length) : 0));
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&FindImages), &info) == 0) std::abort();
    found.programBase = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    found.programCode = reinterpret_cast<std::uintptr_t>(&FindImages) - found.programBase;
    found.libraryCode = reinterpret_cast<std::uintptr_t>(&mpfr_add);
    if (dladdr(reinterpret_cast<const void*>(found.libraryCode), &info) == 0) std::abort();
    found.libraryName = FileName(info.dli_fname);
    found.libraryBase = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    found.belowImages = LowestFileMapping();
    return found;
  }();
  return images;
}

// The address an input asks for, with the module name and the printed
// address the report should show for it.
struct Place {
  const void* address;
  std::string module;
  std::uint32_t printed;
};

Place PlaceOf(unsigned kind, std::uint64_t value) {
  const Images& images = FindImages();
  switch (kind) {
    case 0: return {nullptr, images.programName, 0};
    case 1: {
      // No image: the program's name, and the address less 4096, as a
      // 32-bit word.
      const std::uintptr_t address = value % images.belowImages;
      return {reinterpret_cast<const void*>(address), images.programName,
              static_cast<std::uint32_t>(address - (address != 0 ? 0x1000 : 0))};
    }
    case 2: {
      const std::uintptr_t offset = value % (images.programCode + 1);
      return {reinterpret_cast<const void*>(images.programBase + offset), images.programName,
              static_cast<std::uint32_t>(offset)};
    }
    default: {
      // A few bytes into one function: surely inside the library's code.
      const std::uintptr_t address = images.libraryCode + value % 64;
      return {reinterpret_cast<const void*>(address), images.libraryName,
              static_cast<std::uint32_t>(address - images.libraryBase)};
    }
  }
}

std::string ReferenceReport(std::string_view className, std::optional<std::string_view> message, const Place& place,
                            std::size_t size) {
  char address[9];
  std::snprintf(address, sizeof address, "%08X", static_cast<unsigned>(place.printed));
  std::string report =
      "Exception " + std::string(className) + " in module " + place.module.substr(0, 260) + " at " + address + ".\r\n";
  if (message) {
    report += *message;
    if (!message->empty() && message->back() != '.') report += '.';
  }
  report += "\r\n";
  return report.substr(0, size - 1);
}

// Formats into a buffer of exactly `size` bytes, so that AddressSanitizer
// sees any byte written past it; checks the terminating zero.
template <class Format>
std::string Formatted(std::size_t size, std::string_view input, Format format) {
  const auto buffer = std::make_unique<char[]>(size);
  std::memset(buffer.get(), 0x7F, size);
  const std::size_t length = format(buffer.get());
  if (length >= size || buffer[length] != '\0') {
    Difference("FormatFailureReport's length and terminating zero", input, "length " + std::to_string(length),
               "a zero byte within the " + std::to_string(size) + " bytes");
  }
  return std::string(buffer.get(), length);
}

void Compare(const char* what, std::string_view input, const std::string& got, const std::string& expected) {
  if (got != expected) Difference(what, input, "[" + Printable(got) + "]", "[" + Printable(expected) + "]");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < HeaderSize + 1) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool hasMessage = (data[0] & 4) != 0;
  const std::size_t bufferSize = (data[0] & 8) != 0 ? 1 + (data[1] | data[2] << 8) % ReportSize : ReportSize;
  std::uint64_t value = 0;
  std::memcpy(&value, data + 3, sizeof value);
  const Place place = PlaceOf(data[0] & 3, value);
  const std::size_t nameLength = std::min<std::size_t>(data[11] == 0 ? 1 : data[11], size - HeaderSize);
  const std::string_view className = input.substr(HeaderSize, nameLength);
  const std::string_view messageText = input.substr(HeaderSize + nameLength);
  const std::optional<std::string_view> message = hasMessage ? std::optional(messageText) : std::nullopt;

  Compare("FormatFailureReport", input,
          Formatted(
              bufferSize, input,
              [&](char* buffer) { return FormatFailureReport(className, message, place.address, buffer, bufferSize); }),
          ReferenceReport(className, message, place, bufferSize));

  // A failure object: its class's own name, and a message only in the Exception family.
  const Exception exception{std::string(messageText)};
  const TObject outsider;
  const TObject& failure = hasMessage ? static_cast<const TObject&>(exception) : outsider;
  Compare("FormatFailureReport of a failure object", input,
          Formatted(bufferSize, input,
                    [&](char* buffer) { return FormatFailureReport(failure, place.address, buffer, bufferSize); }),
          ReferenceReport(hasMessage ? "Exception" : "TObject", message, place, bufferSize));
  return 0;
}
