// The launcher's Posix body: fork and exec, with real descriptors as the
// program's standard streams.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/launch.h"
#include "tests/launch_posix.h"

#ifdef SUBSEQGEN_SANITIZED
const bool MemoryCanBeBounded = false;
#else
const bool MemoryCanBeBounded = true;
#endif
const bool DeviceBytesReadBack = true;
const char* const BrokenPipeCodePattern = "232";
// Eight digits at least; a 64-bit address loaded high takes the digits it needs.
const char* const AbsoluteAddressPattern = "[0-9A-F]{8,16}";
// 400 MB for each sequence, against the bound below.
const char* const CountBeyondBoundedMemory = "100000000";

std::string ReportedFileName(const std::string& target) { return target; }

namespace {

// Room for the program and sequences of some million items, far too little
// for a hundred million.
constexpr rlim_t MemoryBound = 256ull << 20;

// Every standard stream a Posix test can give a program.
enum class Stream {
  File,
  Pipe,
  SlowPipe,
  Terminal,  // a pseudo-terminal in raw mode, so no byte is translated
  Full,
  BrokenPipe,
  Closed,
};

Stream StreamOf(Output kind) {
  switch (kind) {
    case Output::File: return Stream::File;
    case Output::Pipe: return Stream::Pipe;
    case Output::ReaderGone: return Stream::BrokenPipe;
    case Output::Device: return Stream::Terminal;
    case Output::None: return Stream::Closed;
  }
  std::abort();
}

Stream StreamOf(PosixOutput kind) {
  switch (kind) {
    case PosixOutput::SlowPipe: return Stream::SlowPipe;
    case PosixOutput::Full: return Stream::Full;
  }
  std::abort();
}

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::abort();
}

std::string ReadAll(int descriptor) {
  std::string all;
  char chunk[65536];
  lseek(descriptor, 0, SEEK_SET);
  for (ssize_t n; (n = read(descriptor, chunk, sizeof chunk)) > 0;) all.append(chunk, static_cast<std::size_t>(n));
  return all;
}

// The descriptor the child gets as standard output, and the parent's end.
struct Ends {
  int child = -1;
  int parent = -1;
};

Ends OpenStream(Stream kind) {
  Ends ends;
  int pipeEnds[2];
  switch (kind) {
    case Stream::File: {
      char name[] = "/tmp/subseqgen-output-XXXXXX";
      ends.child = mkstemp(name);
      if (ends.child < 0) Die("mkstemp");
      unlink(name);
      ends.parent = dup(ends.child);
      break;
    }
    case Stream::Pipe:
    case Stream::SlowPipe:
    case Stream::BrokenPipe:
      if (pipe(pipeEnds) != 0) Die("pipe");
      ends.parent = pipeEnds[0];
      ends.child = pipeEnds[1];
      if (kind == Stream::SlowPipe) fcntl(ends.child, F_SETFL, fcntl(ends.child, F_GETFL) | O_NONBLOCK);
      if (kind == Stream::BrokenPipe) {
        close(ends.parent);
        ends.parent = -1;
      }
      break;
    case Stream::Terminal: {
      ends.parent = posix_openpt(O_RDWR | O_NOCTTY);
      if (ends.parent < 0 || grantpt(ends.parent) != 0 || unlockpt(ends.parent) != 0) Die("posix_openpt");
      ends.child = open(ptsname(ends.parent), O_RDWR | O_NOCTTY);
      if (ends.child < 0) Die("open pty");
      termios mode;
      tcgetattr(ends.child, &mode);
      cfmakeraw(&mode);
      tcsetattr(ends.child, TCSANOW, &mode);
      break;
    }
    case Stream::Full:
      ends.child = open("/dev/full", O_WRONLY);
      if (ends.child < 0) Die("open /dev/full");
      break;
    case Stream::Closed: break;
  }
  return ends;
}

bool IsReadAsItComes(Stream kind) {
  return kind == Stream::Pipe || kind == Stream::SlowPipe || kind == Stream::Terminal;
}

}  // namespace

Launched LaunchPosix(const std::string& program, const std::vector<std::string>& arguments, const PosixStart& start,
                     const LaunchOptions& options) {
  const Stream outputKind = start.output ? StreamOf(*start.output) : StreamOf(options.output);
  Ends output = OpenStream(outputKind);
  Ends error = OpenStream(options.errorGiven ? Stream::Pipe : Stream::Closed);

  std::vector<char*> argv;
  if (start.argv) {
    for (const std::string& argument : *start.argv) argv.push_back(const_cast<char*>(argument.c_str()));
  } else {
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& variable : start.environment) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) Die("fork");
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    const auto place = [](int from, int to) {
      if (from < 0) {
        close(to);
      } else if (from != to) {
        dup2(from, to);
      }
    };
    place(output.child, 1);
    place(error.child, 2);
    // Opened after the streams are placed, /dev/null may land on a closed 1 or 2: close it there again.
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    if (devNull > 0) close(devNull);
    for (int descriptor = 3; descriptor < 256; ++descriptor) close(descriptor);
    if (options.boundedMemory) {
      const rlimit limit{MemoryBound, MemoryBound};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (start.fileSizeLimit) {
      const rlimit limit{*start.fileSizeLimit, *start.fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The program is to meet the signals as a caller's shell leaves them.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (output.child >= 0) close(output.child);
  if (error.child >= 0) close(error.child);

  Launched launched;
  // Read both streams as they come, so that neither pipe fills and blocks the program.
  pollfd watched[2] = {{IsReadAsItComes(outputKind) ? output.parent : -1, POLLIN, 0},
                       {options.errorGiven ? error.parent : -1, POLLIN, 0}};
  std::string* sinks[2] = {&launched.output, &launched.error};
  while (watched[0].fd >= 0 || watched[1].fd >= 0) {
    if (poll(watched, 2, -1) < 0 && errno != EINTR) Die("poll");
    for (int i = 0; i < 2; ++i) {
      if (watched[i].fd < 0 || watched[i].revents == 0) continue;
      // A slow reader takes small pieces with pauses, so the writer meets a full pipe.
      const bool slow = i == 0 && outputKind == Stream::SlowPipe;
      char chunk[65536];
      const ssize_t n = read(watched[i].fd, chunk, slow ? 512 : sizeof chunk);
      if (n > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(n));
        if (i == 0 && options.interruptWhen && !launched.interrupted && options.interruptWhen(launched.output)) {
          kill(pid, SIGINT);
          launched.interrupted = true;
        }
        if (slow) usleep(200);
      } else if (n == 0 || errno != EINTR) {
        watched[i].fd = -1;  // end of the pipe, or EIO once the terminal's last writer is gone
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  launched.status = static_cast<unsigned long>(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  if (outputKind == Stream::File) launched.output = ReadAll(output.parent);
  for (const int descriptor : {output.parent, error.parent}) {
    if (descriptor >= 0) close(descriptor);
  }
  return launched;
}

Launched Launch(const std::string& program, const std::vector<std::string>& arguments, const LaunchOptions& options) {
  return LaunchPosix(program, arguments, PosixStart{}, options);
}
