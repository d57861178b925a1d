/* What the benchmark's two timing tools share. Each is one C file; this
   header holds their only common parts, static so that each file has its
   own copy. */
#ifndef SUBSEQGEN_BENCH_TIMING_H
#define SUBSEQGEN_BENCH_TIMING_H

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Prints "TOOL: what: the errno text" to standard error and exits 2, the
   tools' status for "could not measure". */
static void fail(const char* what) {
  extern char* program_invocation_short_name;
  fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, what, strerror(errno));
  exit(2);
}

/* Seconds on the monotonic clock, from an arbitrary origin. */
static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

#endif
