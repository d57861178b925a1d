// Compares two files byte for byte, as Windows' "fc /b FILE1 FILE2" does,
// where wine's own fc compares nothing: status 0 when they hold the same
// bytes, 1 when they differ, 2 when one cannot be read or the arguments
// are not "/b FILE1 FILE2".
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

// The bytes of the file at PATH; none when it cannot be read.
std::optional<std::string> bytes_of(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return std::nullopt;
  }
  return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::string(argv[1]) != "/b") {
    return 2;
  }
  const auto first = bytes_of(argv[2]);
  const auto second = bytes_of(argv[3]);
  if (!first || !second) {
    return 2;
  }
  return *first == *second ? 0 : 1;
}
