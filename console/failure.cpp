/*
 * Supplies code addresses for failure reports.
 */
#include "console/failure.h"

// If inlined, this would give the caller's own return address.
const void* CurrentCodeAddress() { return __builtin_return_address(0); }
