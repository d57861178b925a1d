// For the tests of code that raises: a failure raised under test is thrown
// as its own class, so that the test can catch it, instead of ending the
// process through the report. Linked into the test programs alone.
#include "runtime/failure.h"

namespace {

[[noreturn]] void ThrowRaised(const Exception& failure) {
  if (const auto* convert = dynamic_cast<const EConvertError*>(&failure)) throw *convert;
  if (const auto* output = dynamic_cast<const EInOutError*>(&failure)) throw *output;
  throw failure;
}

// Installed before any test runs.
[[maybe_unused]] const bool installed = (InstallFailureReporter(ThrowRaised), true);

}  // namespace
