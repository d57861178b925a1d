/* Runs commands side by side in rounds and prints, for every run, its wall
   time, its CPU time and its peak memory, as the kernel counts them for the
   process alone:

     measure SINK ROUNDS WARMUP BUDGET COMMAND [-- COMMAND]...
     COMMAND: [-c CPUS] [-v KIB] [-b CPU] PROGRAM [ARGUMENT]...

   SINK is where standard output goes:
     "file:PATH"  a fresh file: PATH unlinked and created again before every
                  run, outside the timed span, as a new case's file is;
     "dir:PATH"   /dev/null, the folder PATH emptied before every run (for
                  commands that write their own files into it);
     "null"       /dev/null;
     "pipe"       a pipe read by `cat` into /dev/null, the reader on the
                  command's own CPU set (on every CPU without -c);
     "pipe:CPUS"  the same, the reader on the CPU set CPUS.
   A pipe's run lasts until both the command and its reader have ended.
   Standard error goes to /dev/null, so that no progress line is ever drawn.
   -c runs the command on the CPU set given, as `taskset -c CPUS` would (a
   list like 0 or 0,1 or 0-3); -v limits its address space to KIB KiB, as
   `ulimit -v KIB` would; -b keeps a busy loop running on CPU all through
   the run, started before the clock and killed after it. All are set up in
   children between fork and exec, so that no taskset or shell process is
   timed with the command.

   Each command runs WARMUP times untimed, then ROUNDS times; the commands
   take turns, and every round starts one command later than the one
   before, so that a machine that slows down or speeds up meets them alike.
   A command whose timed runs have taken BUDGET seconds of wall time or more
   is not run again (it runs at least once): a slow build of a program gets
   fewer rounds instead of stretching the benchmark for ever.

   Prints one line a timed run: the command's index (from 0), the round,
   wall seconds, user seconds, system seconds, the peak resident set in KiB
   and "exit N" or "signal N" (the command's own: not its reader's, not its
   busy neighbour's). The peak is the largest of the process's whole life,
   including the copy of this program that it starts as: this program is
   linked statically and keeps its own resident set small, far below that
   of any program it measures. Exits 2 when it cannot run a command or
   prepare its sink; a command's own failure is only printed. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "timing.h"

struct command {
  char** argv;
  const char* cpus;
  const char* busy_cpu;
  long address_kib;
  double spent;
  int runs;
};

static double seconds(struct timeval t) { return (double)t.tv_sec + (double)t.tv_usec * 1e-6; }

/* Fills `set` from a list like "0,2-3"; returns 0 when the list is malformed. */
static int parse_cpus(const char* list, cpu_set_t* set) {
  CPU_ZERO(set);
  const char* p = list;
  while (*p) {
    char* end;
    long first = strtol(p, &end, 10);
    long last = first;
    if (end == p || first < 0) return 0;
    if (*end == '-') {
      p = end + 1;
      last = strtol(p, &end, 10);
      if (end == p || last < first) return 0;
    }
    for (long cpu = first; cpu <= last && cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, set);
    if (*end == ',')
      ++end;
    else if (*end)
      return 0;
    p = end;
  }
  return CPU_COUNT(set) > 0;
}

/* In a child: runs it on the CPU set `cpus` (none: leaves it). */
static void pin(const char* cpus) {
  if (cpus) {
    cpu_set_t set;
    if (!parse_cpus(cpus, &set) || sched_setaffinity(0, sizeof set, &set) != 0) _exit(126);
  }
}

/* A child that spins on `cpu` until it is killed; returns its process once
   it spins there. */
static pid_t start_busy(const char* cpu) {
  int ready[2];
  if (pipe(ready) != 0) fail("pipe");
  pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    pin(cpu);
    close(ready[0]);
    if (write(ready[1], "", 1) != 1) _exit(126);
    close(ready[1]);
    for (volatile unsigned long spin = 0;; ++spin) {
    }
  }
  close(ready[1]);
  char byte;
  if (read(ready[0], &byte, 1) != 1) fail("busy loop");
  close(ready[0]);
  return pid;
}

/* A child that reads `in` to its end into /dev/null as `cat` does, on the
   CPU set `cpus`; returns its process. */
static pid_t start_reader(int in, const char* cpus) {
  pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    pin(cpus);
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(in, 0) < 0 || dup2(null, 1) < 0) _exit(126);
    execl("/bin/cat", "cat", (char*)NULL);
    _exit(127);
  }
  return pid;
}

/* Removes every entry of the folder `path` (files only). */
static void empty_folder(const char* path) {
  DIR* folder = opendir(path);
  if (!folder) fail(path);
  struct dirent* entry;
  while ((entry = readdir(folder)) != NULL) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    if (unlinkat(dirfd(folder), entry->d_name, 0) != 0) fail(entry->d_name);
  }
  closedir(folder);
}

/* Waits for `pid` to end; returns its status and fills `usage`. */
static int wait_for(pid_t pid, struct rusage* usage) {
  int status;
  while (wait4(pid, &status, 0, usage) < 0) {
    if (errno != EINTR) fail("wait4");
  }
  return status;
}

/* In the child: the CPU set, the address limit, the default action of the
   signals a shell may have left ignored, then the program. */
static void start(const struct command* c, int out) {
  pin(c->cpus);
  if (c->address_kib > 0) {
    struct rlimit limit = {(rlim_t)c->address_kib * 1024, (rlim_t)c->address_kib * 1024};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
  }
  signal(SIGINT, SIG_DFL);
  signal(SIGQUIT, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  int err = open("/dev/null", O_WRONLY);
  if (err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
  execv(c->argv[0], c->argv);
  _exit(127);
}

/* One run of `c`; prints its line when `round` is not negative. */
static void run(struct command* c, int index, const char* sink, int round) {
  /* Started first, so that it holds none of the sink's descriptors. */
  pid_t busy = c->busy_cpu ? start_busy(c->busy_cpu) : -1;
  int out, drain = -1;
  const char* reader_cpus = NULL;
  if (strncmp(sink, "file:", 5) == 0) {
    if (unlink(sink + 5) != 0 && errno != ENOENT) fail(sink);
    out = open(sink + 5, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  } else if (strncmp(sink, "dir:", 4) == 0) {
    empty_folder(sink + 4);
    out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  } else if (strcmp(sink, "null") == 0) {
    out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  } else if (strcmp(sink, "pipe") == 0 || strncmp(sink, "pipe:", 5) == 0) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) fail("pipe");
    drain = ends[0];
    out = ends[1];
    reader_cpus = sink[4] == ':' ? sink + 5 : c->cpus;
  } else {
    errno = EINVAL;
    fail(sink);
  }
  if (out < 0) fail(sink);
  double begin = now();
  pid_t reader = drain >= 0 ? start_reader(drain, reader_cpus) : -1;
  pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) start(c, out);
  close(out);
  if (drain >= 0) close(drain);
  struct rusage usage, reader_usage;
  int status = wait_for(pid, &usage);
  if (reader >= 0) wait_for(reader, &reader_usage);
  double wall = now() - begin;
  if (busy >= 0) {
    kill(busy, SIGKILL);
    wait_for(busy, &reader_usage);
  }
  c->spent += wall;
  if (round < 0) return;
  ++c->runs;
  printf("%d %d %.9f %.6f %.6f %ld %s %d\n", index, round, wall, seconds(usage.ru_utime), seconds(usage.ru_stime),
         usage.ru_maxrss, WIFSIGNALED(status) ? "signal" : "exit",
         WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
  fflush(stdout);
}

int main(int argc, char** argv) {
  if (argc < 6) {
    fprintf(stderr, "usage: measure SINK ROUNDS WARMUP BUDGET [-c CPUS] [-v KIB] [-b CPU] PROGRAM [ARG]... [-- ...]\n");
    return 2;
  }
  const char* sink = argv[1];
  int rounds = atoi(argv[2]);
  int warmup = atoi(argv[3]);
  double budget = atof(argv[4]);
  struct command commands[16];
  int count = 0;
  for (int i = 5; i < argc && count < 16;) {
    struct command* c = &commands[count++];
    memset(c, 0, sizeof *c);
    for (; i + 1 < argc; i += 2) {
      if (strcmp(argv[i], "-c") == 0)
        c->cpus = argv[i + 1];
      else if (strcmp(argv[i], "-v") == 0)
        c->address_kib = atol(argv[i + 1]);
      else if (strcmp(argv[i], "-b") == 0)
        c->busy_cpu = argv[i + 1];
      else
        break;
    }
    c->argv = &argv[i];
    while (i < argc && strcmp(argv[i], "--") != 0) ++i;
    if (i < argc) argv[i++] = NULL;
    if (c->argv[0] == NULL) {
      fprintf(stderr, "measure: an empty command\n");
      return 2;
    }
  }
  for (int w = 0; w < warmup; ++w)
    for (int k = 0; k < count; ++k) run(&commands[k], k, sink, -1);
  for (int k = 0; k < count; ++k) commands[k].spent = 0;
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < count; ++k) {
      int index = (r + k) % count;
      struct command* c = &commands[index];
      if (c->runs > 0 && c->spent >= budget) continue;
      run(c, index, sink, r);
    }
  }
  return 0;
}
