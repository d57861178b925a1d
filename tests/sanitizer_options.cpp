// Linked into the sanitized builds of the programs that the end-to-end tests
// run. A sanitizer's finding ends such a program with status 99, which no run
// of its own gives (0, 1, or a runtime error number from 200 up), so a test
// that expects the status 1 of a reported failure cannot pass over a finding
// whose report it does not read.

// Read by AddressSanitizer before the program starts.
extern "C" const char* __asan_default_options() { return "exitcode=99"; }

// Read by UBSan, which stops at the first finding in these builds.
extern "C" const char* __ubsan_default_options() { return "exitcode=99:print_stacktrace=1"; }
