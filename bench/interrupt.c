/* Measures how long a run takes to end after a control-C:

     interrupt LINES ROUNDS FIRST_MS LAST_MS STDERR PROGRAM [ARGUMENT]...

   Each round starts the program with its standard output on a
   pseudo-terminal, where every write statement reaches the reader at its
   end, and its standard error into the file STDERR (so no progress line is
   drawn). Once LINES line ends have arrived, it waits a while (FIRST_MS in
   the first round, LAST_MS in the last, evenly spread between, so that the
   signal meets the run's work at different points), checks that no further
   line end has arrived meanwhile (the run is still in the same stretch of
   work), sends SIGINT and times the span from the signal to the process's
   end, draining the terminal all the while.

   Prints one line a round: the round, the wait in milliseconds, the delay
   from the signal to the end in milliseconds, "exit N" or "signal N",
   "report" when STDERR holds the control-C report and "no-report" when not,
   "same-stretch" when no line end had arrived past LINES at the signal and
   "later-stretch" when one had (the round then measures something else),
   and the milliseconds from the start to the LINES-th line end. A run that
   ends before the signal prints "ended-early" instead of the delay. Exits 2
   when it cannot run the program. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "timing.h"

/* Reads what the terminal holds, adding the line ends to `lines`; returns 0
   once the terminal has no writer left. */
static int drain(int master, long* lines) {
  char buffer[4096];
  ssize_t got = read(master, buffer, sizeof buffer);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 1;
  if (got <= 0) return 0; /* EIO: the slave side is closed */
  for (ssize_t i = 0; i < got; ++i) *lines += buffer[i] == '\n';
  return 1;
}

/* Drains the terminal until the process ends, `timeout` seconds have passed
   (never when negative) or `*lines` has reached `enough`; returns 1 once the
   process has ended. */
static int wait_some(int master, int pidfd, long* lines, double timeout, long enough) {
  struct pollfd fds[2] = {{master, POLLIN, 0}, {pidfd, POLLIN, 0}};
  double until = now() + timeout;
  for (;;) {
    int ms = timeout < 0 ? -1 : (int)((until - now()) * 1000 + 0.999);
    if (timeout >= 0 && ms <= 0) ms = 0;
    if (poll(fds, 2, ms) < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    if (fds[0].revents) drain(master, lines);
    if (fds[1].revents) return 1;
    if (*lines >= enough || (timeout >= 0 && now() >= until)) return 0;
  }
}

int main(int argc, char** argv) {
  if (argc < 7) {
    fprintf(stderr, "usage: interrupt LINES ROUNDS FIRST_MS LAST_MS STDERR PROGRAM [ARG]...\n");
    return 2;
  }
  long want = atol(argv[1]);
  int rounds = atoi(argv[2]);
  double first = atof(argv[3]) / 1000;
  double last = atof(argv[4]) / 1000;
  const char* report = argv[5];
  for (int round = 0; round < rounds; ++round) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) fail("posix_openpt");
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) fail("pseudo-terminal");
    struct termios raw;
    if (tcgetattr(slave, &raw) != 0) fail("tcgetattr");
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    fcntl(master, F_SETFL, O_NONBLOCK);
    int err = open(report, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0) fail(report);
    double begin = now();
    pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
      /* A shell's background job starts with SIGINT ignored; the run under
         measure must see it as a user's control-C. */
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, NULL);
      signal(SIGINT, SIG_DFL);
      int in = open("/dev/null", O_RDONLY);
      if (in < 0 || dup2(in, 0) < 0 || dup2(slave, 1) < 0 || dup2(err, 2) < 0) _exit(126);
      close(master);
      execv(argv[6], &argv[6]);
      _exit(127);
    }
    close(slave);
    close(err);
    int pidfd = (int)syscall(SYS_pidfd_open, pid, 0);
    if (pidfd < 0) fail("pidfd_open");
    long lines = 0;
    int ended = 0;
    if (want > 0) ended = wait_some(master, pidfd, &lines, -1, want);
    double lines_in = now() - begin;
    double pause = rounds > 1 ? first + (last - first) * round / (rounds - 1) : first;
    if (!ended) ended = wait_some(master, pidfd, &lines, pause, LONG_MAX);
    long at_signal = lines;
    double delay = 0;
    if (!ended) {
      double sent = now();
      if (kill(pid, SIGINT) != 0) fail("kill");
      wait_some(master, pidfd, &lines, -1, LONG_MAX);
      delay = now() - sent;
    }
    int status;
    if (waitpid(pid, &status, 0) < 0) fail("waitpid");
    /* Once the process is gone its last bytes stay readable: take them. */
    while (drain(master, &lines)) {
    }
    char text[512] = "";
    FILE* f = fopen(report, "r");
    if (f) {
      text[fread(text, 1, sizeof text - 1, f)] = 0;
      fclose(f);
    }
    printf("%d %.1f ", round, pause * 1000);
    if (ended)
      printf("ended-early ");
    else
      printf("%.3f ", delay * 1000);
    printf("%s %d %s %s %.3f\n", WIFSIGNALED(status) ? "signal" : "exit",
           WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status),
           strstr(text, "EControlC") ? "report" : "no-report", at_signal == want ? "same-stretch" : "later-stretch",
           lines_in * 1000);
    fflush(stdout);
    close(pidfd);
    close(master);
  }
  return 0;
}
