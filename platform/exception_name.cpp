// CurrentExceptionName of platform/process.h for the libraries of the
// Itanium C++ ABI (GCC's, on Linux and MinGW), which name the exception
// being handled.
#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "platform/process.h"

namespace platform {

std::size_t CurrentExceptionName(char (&name)[ExceptionNameSize]) {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) return 0;
  const char* mangled = type->name();
  int status = 0;
  char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  const char* text = status == 0 && readable != nullptr ? readable : mangled;
  std::size_t length = 0;
  for (; text[length] != '\0' && length + 1 < sizeof name; ++length) name[length] = text[length];
  name[length] = '\0';
  std::free(readable);
  return length;
}

}  // namespace platform
