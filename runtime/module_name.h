// The file name of a module, as the failure report and the access-violation
// message print it.
#pragma once

#include <string_view>

// The text after the last platform::PathSeparator (or `alsoSeparator`, when
// not 0) of `path`, at most 260 characters; `path` itself when it holds
// none. A separator byte that is the second byte of a double-byte character
// does not count. Allocates nothing; the result points into `path`.
std::string_view ModuleName(std::string_view path, char alsoSeparator = '\0');
