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
#include <chrono>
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

std::string ReportedFileName(const std::string& target) { return target; }

namespace {

// As `ulimit -v 65536`.
constexpr rlim_t MemoryBound = 64ull << 20;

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

Stream StreamOf(PosixOutput kind) { return kind == PosixOutput::SlowPipe ? Stream::SlowPipe : Stream::Full; }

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

Launched Run(const std::string& program, const std::vector<std::string>& arguments, Stream outputKind, Stream errorKind,
             const std::vector<std::string>& environment, const LaunchOptions& options) {
  Ends output = OpenStream(outputKind);
  Ends error = OpenStream(options.errorGiven ? errorKind : Stream::Closed);

  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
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
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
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
  const auto started = std::chrono::steady_clock::now();
  const auto interruptAt = started + std::chrono::milliseconds(options.interruptAfter);
  while (watched[0].fd >= 0 || watched[1].fd >= 0) {
    int timeout = -1;
    if (options.interruptAfter != 0 && !launched.interrupted) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(interruptAt - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        kill(pid, SIGINT);
        launched.interrupted = true;
      } else {
        timeout = static_cast<int>(left.count());
      }
    }
    if (poll(watched, 2, launched.interrupted ? -1 : timeout) < 0 && errno != EINTR) Die("poll");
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
        if (i == 0 && options.readLimit != 0 && launched.output.size() >= options.readLimit) {
          close(output.parent);
          output.parent = watched[0].fd = -1;
          continue;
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

// The environment of Launch: the C locale and nothing else of the test's.
const std::vector<std::string> CLocale = {"LANG=C"};

}  // namespace

Launched Launch(const std::string& program, const std::vector<std::string>& arguments, const LaunchOptions& options) {
  return Run(program, arguments, StreamOf(options.output), Stream::Pipe, CLocale, options);
}

Launched LaunchOn(PosixOutput output, const std::string& program, const std::vector<std::string>& arguments,
                  const LaunchOptions& options) {
  return Run(program, arguments, StreamOf(output), Stream::Pipe, CLocale, options);
}

Launched LaunchIn(const std::vector<std::string>& environment, const std::string& program,
                  const std::vector<std::string>& arguments, const LaunchOptions& options) {
  return Run(program, arguments, StreamOf(options.output), Stream::Pipe, environment, options);
}

Launched LaunchWatched(const std::vector<std::string>& environment, const std::string& program,
                       const std::vector<std::string>& arguments, const LaunchOptions& options) {
  return Run(program, arguments, StreamOf(options.output), Stream::Terminal, environment, options);
}
