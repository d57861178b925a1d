// What the tests of each processor's fault handling share: a fault caused in
// a child process, and the record the fault handler got for it.
#pragma once

#include "platform/platform.h"

// The record the fault handler gets for `cause`, run in a child process; a
// Code of 0 when the child ended without one.
platform::FaultRecord RecordOf(void (*cause)());

// Reads a page of a file that ends before it: the memory has no bytes behind
// it (a SIGBUS on any processor).
void FaultPageWithoutFile();
