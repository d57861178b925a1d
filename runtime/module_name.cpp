#include "runtime/module_name.h"

#include "platform/process.h"

std::string_view ModuleName(std::string_view path, char alsoSeparator) {
  // Walk whole characters: the second byte of a double-byte character may
  // look like a separator.
  const char* start = path.data();
  const char* end = path.data() + path.size();
  for (const char* p = path.data(); p < end; p = platform::NextCharacter(p)) {
    if (*p == platform::PathSeparator || (alsoSeparator != '\0' && *p == alsoSeparator)) start = p + 1;
  }
  return std::string_view(start, static_cast<std::size_t>(end - start)).substr(0, platform::PathBufferSize - 1);
}
