// The progress line as a person at a terminal meets it: the program runs
// as a job of a small shell, in a session whose controlling terminal is a
// pseudo-terminal in cooked mode (echo, control-C, control-Z, control-S),
// and what the terminal receives is read back through a model of a screen.
// Every run is kept going by events, never by its speed: a count too large
// to end on its own, ended by a signal once the line was seen, or once the
// program has used enough processor time to have passed its first drawing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "progress/progress.h"
#include "tests/launch_posix.h"
#include "tests/reference_case.h"
#include "tests/report_patterns.h"

namespace {

const std::string Program = SUBSEQGEN_PROGRAM;

// The most elements a run writes, some 31 GB, which no run on one
// processor ends in a test's time; every item kept, so that the run starts
// writing at once.
const std::vector<std::string> Endless = {"2147483647", "1"};

// What a screen of `columns` columns shows after receiving bytes, as a
// VT100-like terminal does: a printed character takes the cursor's cell and
// moves it right; one printed in the last column leaves the cursor there
// until the next character, which goes to the start of the next row; CR
// goes to the start of the row, LF down a row, BS left; ESC [ K erases from
// the cursor to the end of the row. Any other escape sequence is kept as
// unknown, for the test to fail on; on a dumb terminal (`escapes` false)
// every one.
class ScreenModel {
 public:
  ScreenModel(std::size_t columns, bool escapes) : columns_(columns), escapes_(escapes), rows_(1) {}

  // A narrower terminal cuts its rows, as xterm does.
  void Resize(std::size_t columns) {
    columns_ = columns;
    for (std::string& row : rows_) {
      if (row.size() > columns) row.resize(columns);
    }
    if (column_ >= columns) column_ = columns - 1;
    waiting_ = false;
  }

  void Receive(const std::string& bytes) {
    for (const char c : bytes) Receive(c);
  }

  // The rows, trailing blanks dropped, without the empty rows at the end,
  // each ended by a line feed but the last.
  std::string Shown() const {
    std::vector<std::string> rows;
    for (const std::string& row : rows_) {
      const std::size_t end = row.find_last_not_of(' ');
      rows.push_back(end == std::string::npos ? "" : row.substr(0, end + 1));
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    std::string shown;
    for (std::size_t i = 0; i < rows.size(); ++i) shown += (i == 0 ? "" : "\n") + rows[i];
    return shown;
  }

  std::string unknown;  // escape sequences the model does not know

 private:
  void Receive(char c) {
    if (!sequence_.empty()) {
      sequence_ += c;
      if (sequence_.size() == 2 && c != '[') {
        unknown += sequence_;
        sequence_.clear();
      } else if (sequence_.size() > 2 && c >= 0x40 && c <= 0x7E) {
        if (escapes_ && (sequence_ == "\x1b[K" || sequence_ == "\x1b[0K")) {
          std::string& row = rows_[row_];
          if (row.size() > column_) row.resize(column_);
        } else {
          unknown += sequence_;
        }
        sequence_.clear();
      }
      return;
    }
    switch (c) {
      case '\x1b': sequence_.assign(1, c); return;
      case '\r':
        column_ = 0;
        waiting_ = false;
        return;
      case '\n':
        Down();
        waiting_ = false;
        return;
      case '\b':
        if (column_ > 0) --column_;
        waiting_ = false;
        return;
      default: break;
    }
    if (waiting_) {
      Down();
      column_ = 0;
      waiting_ = false;
    }
    std::string& row = rows_[row_];
    if (row.size() <= column_) row.resize(column_ + 1, ' ');
    row[column_] = c;
    if (column_ + 1 < columns_) {
      ++column_;
    } else {
      waiting_ = true;
    }
  }

  void Down() {
    if (++row_ == rows_.size()) rows_.emplace_back();
  }

  std::size_t columns_;
  bool escapes_;
  std::vector<std::string> rows_;
  std::size_t row_ = 0;
  std::size_t column_ = 0;
  bool waiting_ = false;  // a character stands in the last column
  std::string sequence_;
};

// Where the program's standard output goes: the terminal itself too.
enum class Into { Null, File, Pipe, Terminal };

// How a job is started.
struct Job {
  std::size_t columns = 80;
  bool foreground = true;
  bool tostop = false;  // stty tostop: a background job that writes to the terminal is stopped
  Into output = Into::Null;
  // What comes through a pipe of standard output is kept, for a test that
  // reads it; else it is drained and dropped, so that the program goes as
  // fast as the pipe is emptied, not as fast as the test can keep bytes.
  bool keepOutput = false;
  std::vector<std::string> environment = {"LANG=C", "TERM=xterm"};
  std::vector<std::string> arguments = Endless;
  std::vector<int> ignored;  // signals the program starts with ignored, as nohup leaves SIGHUP
};

// Whether a program with `environment` is on a terminal that erases a row
// for ESC [ K: one that TERM names, other than dumb.
bool TakesEscapes(const std::vector<std::string>& environment) {
  for (const std::string& variable : environment) {
    if (variable.rfind("TERM=", 0) == 0) return variable != "TERM=" && variable != "TERM=dumb";
  }
  return false;
}

// Seconds any wait of a test may take before the test fails instead of
// hanging: far beyond what each needs.
constexpr auto Hang = std::chrono::seconds(30);

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::abort();
}

// A job of a small shell on a pseudo-terminal that is the session's
// controlling terminal. The shell is the session's leader and its first
// process group, as an interactive shell is; the program is in a group of
// its own, in the foreground or not. The shell tells every change of the
// program's state (stopped, continued, ended) and moves the terminal's
// foreground on request.
class TerminalJob {
 public:
  explicit TerminalJob(const Job& job)
      : screen(job.columns, TakesEscapes(job.environment)), keepOutput_(job.keepOutput) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) Die("posix_openpt");
    const std::string slaveName = ptsname(master_);
    int output[2] = {-1, -1};
    std::string fileName;
    if (job.output == Into::Pipe) {
      if (pipe(output) != 0) Die("pipe");
    } else if (job.output == Into::File) {
      char name[] = "/tmp/subseqgen-terminal-XXXXXX";
      output[1] = mkstemp(name);
      if (output[1] < 0) Die("mkstemp");
      unlink(name);
    } else {
      output[1] = open("/dev/null", O_WRONLY);
    }
    int requests[2];
    int reports[2];
    if (pipe(requests) != 0 || pipe(reports) != 0) Die("pipe");
    // Where the program is of another processor, the emulator runs it.
    std::vector<char*> argv;
    argv.reserve(5 + job.arguments.size());
    if (Emulator != nullptr) {
      for (const char* prefix : {Emulator, "-0", Program.c_str()}) argv.push_back(const_cast<char*>(prefix));
    }
    argv.push_back(const_cast<char*>(Program.c_str()));
    for (const std::string& argument : job.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : job.environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);

    shell_ = fork();
    if (shell_ < 0) Die("fork");
    if (shell_ == 0) {
      close(master_);
      close(requests[1]);
      close(reports[0]);
      if (output[0] >= 0) close(output[0]);
      setsid();
      const int terminal = open(slaveName.c_str(), O_RDWR);
      if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(120);
      termios mode{};
      tcgetattr(terminal, &mode);
      mode.c_iflag = ICRNL | IXON | BRKINT | IMAXBEL;
      mode.c_oflag = OPOST | ONLCR;
      mode.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN | (job.tostop ? TOSTOP : 0);
      mode.c_cc[VINTR] = 3;
      mode.c_cc[VSUSP] = 26;
      mode.c_cc[VSTOP] = 19;
      mode.c_cc[VSTART] = 17;
      tcsetattr(terminal, TCSANOW, &mode);
      winsize size{};
      size.ws_col = static_cast<unsigned short>(job.columns);
      size.ws_row = 24;
      ioctl(terminal, TIOCSWINSZ, &size);
      // As an interactive shell: the job control signals are the jobs'.
      for (const int which : {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT}) ::signal(which, SIG_IGN);
      const pid_t program = fork();
      if (program < 0) _exit(121);
      if (program == 0) {
        setpgid(0, 0);
        if (job.foreground) tcsetpgrp(terminal, getpid());
        for (const int which : {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT, SIGPIPE}) ::signal(which, SIG_DFL);
        for (const int which : job.ignored) ::signal(which, SIG_IGN);
        dup2(terminal, 0);
        dup2(job.output == Into::Terminal ? terminal : output[1], 1);
        dup2(terminal, 2);
        for (int descriptor = 3; descriptor < 256; ++descriptor) close(descriptor);
        // On one processor: with its workers the whole of the longest run
        // went into /dev/null within two seconds, sooner than some tests
        // look at its line for the last time.
        cpu_set_t processors;
        if (sched_getaffinity(0, sizeof processors, &processors) == 0) {
          int first = 0;
          while (first < CPU_SETSIZE - 1 && !CPU_ISSET(first, &processors)) ++first;
          CPU_ZERO(&processors);
          CPU_SET(first, &processors);
          sched_setaffinity(0, sizeof processors, &processors);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
      }
      setpgid(program, program);
      if (job.foreground) tcsetpgrp(terminal, program);
      close(output[1]);
      if (write(reports[1], &program, sizeof program) != sizeof program) _exit(122);
      for (;;) {
        pollfd request{requests[0], POLLIN, 0};
        if (poll(&request, 1, 5) == 1) {
          char what = 0;
          if (read(requests[0], &what, 1) != 1) _exit(0);
          tcsetpgrp(terminal, what == 'f' ? program : getpgrp());
        }
        int status = 0;
        if (waitpid(program, &status, WNOHANG | WUNTRACED | WCONTINUED) == program) {
          if (write(reports[1], &status, sizeof status) != sizeof status) _exit(123);
          if (WIFEXITED(status) || WIFSIGNALED(status)) _exit(0);
        }
      }
    }
    close(requests[0]);
    close(reports[1]);
    close(output[1]);
    requests_ = requests[1];
    reports_ = reports[0];
    output_ = output[0];
    if (read(reports_, &program_, sizeof program_) != sizeof program_) Die("the shell did not start the program");
    fcntl(master_, F_SETFL, O_NONBLOCK);
    fcntl(reports_, F_SETFL, O_NONBLOCK);
    if (output_ >= 0) fcntl(output_, F_SETFL, O_NONBLOCK);
  }

  ~TerminalJob() {
    if (!ended_) kill(program_, SIGKILL);
    close(requests_);
    if (!shellEnded_) waitpid(shell_, nullptr, 0);
    for (const int descriptor : {master_, reports_, output_}) {
      if (descriptor >= 0) close(descriptor);
    }
  }

  // Keys typed at the terminal.
  void Type(const std::string& keys) {
    if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) Die("write to the terminal");
  }

  // The terminal gets narrower or wider, as a window does.
  void Resize(std::size_t columns) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = 24;
    ioctl(master_, TIOCSWINSZ, &size);
    screen.Resize(columns);
  }

  // The shell gives the terminal's foreground to the program, or takes it;
  // back once the terminal says so.
  void Foreground(bool program) {
    const char what = program ? 'f' : 'b';
    if (write(requests_, &what, 1) != 1) Die("write to the shell");
    const pid_t group = program ? program_ : shell_;
    const auto deadline = std::chrono::steady_clock::now() + Hang;
    while (tcgetpgrp(master_) != group && std::chrono::steady_clock::now() < deadline) Pump();
    if (tcgetpgrp(master_) != group) Die("the shell did not move the foreground");
  }

  void Signal(int signal) { kill(program_, signal); }

  // Reads what comes until `done` holds; false when the program ended, was
  // stopped or the test's time ran out before.
  bool Await(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + Hang;
    while (!done()) {
      if (ended_ || stopped_ || std::chrono::steady_clock::now() > deadline) return false;
      Pump();
    }
    return true;
  }

  // Until the terminal has received `count` drawings of the line after the
  // first `from` bytes.
  bool AwaitDrawings(std::size_t count, std::size_t from = 0) {
    return Await([&] { return Drawings(from) >= count; });
  }

  std::size_t Drawings(std::size_t from = 0) const {
    std::size_t count = 0;
    for (std::size_t at = received.find("\rsubseqgen: ", from); at != std::string::npos;
         at = received.find("\rsubseqgen: ", at + 1)) {
      ++count;
    }
    return count;
  }

  // Until the program has run on past the time its line is first due with
  // a look at its line since: it has written to its standard output (its
  // run's clock started before that), the line's first second has gone by
  // since that write was seen, and it has written far more since than it
  // writes between two looks at its line. False when it ended, stopped or
  // the test's time ran out before.
  bool AwaitRunningPastFirstDrawing() {
    if (!Await([&] { return Written() > 0; })) return false;
    const auto due = std::chrono::steady_clock::now() + ProgressLine::FirstDrawing;
    if (!Await([&] { return std::chrono::steady_clock::now() >= due; })) return false;
    const std::uint64_t then = Written();
    return Await([&] { return Written() >= then + (std::uint64_t{8} << 20); });
  }

  // Until the program has used `seconds` more of the processor than now:
  // as long, at least, on its own clock, so a run that has used 1.5 s has
  // passed its first drawing and made many looks at its line since.
  bool AwaitProcessorTime(double seconds) {
    const double until = ProcessorTime() + seconds;
    return Await([&] { return ProcessorTime() >= until; });
  }

  // Until the shell reports the program stopped (true) or ended.
  bool AwaitStop() {
    const auto deadline = std::chrono::steady_clock::now() + Hang;
    while (!stopped_ && !ended_ && std::chrono::steady_clock::now() < deadline) Pump();
    return stopped_;
  }

  // The program continued, in the foreground or not.
  void Continue() {
    stopped_ = false;
    Signal(SIGCONT);
  }

  // Waits for the program's end: its wait status, or nothing when it was
  // stopped or the test's time ran out first (and then it is killed).
  std::optional<int> AwaitEnd() {
    const auto deadline = std::chrono::steady_clock::now() + Hang;
    while (!ended_ && !stopped_ && std::chrono::steady_clock::now() < deadline) Pump();
    if (!ended_) return std::nullopt;
    // What the terminal and the pipe still hold, to their ends: the shell,
    // which ends once it has told of the program's end, holds the terminal
    // last, and its master reads as ended only after every byte that came
    // before.
    if (!shellEnded_) waitpid(shell_, nullptr, 0);
    shellEnded_ = true;
    while (!TerminalDrained() && std::chrono::steady_clock::now() < deadline) Pump();
    return status_;
  }

  // Stops reading the program's standard output (a pipe), or reads it again.
  void HoldOutput(bool hold) { holding_ = hold; }

  // Whether the pipe of standard output has no free page, so the program
  // waits: its wait for room ends only when a whole page is free, while the
  // last page in use may be only partly filled.
  bool OutputFull() const {
    int held = 0;
    return ioctl(output_, FIONREAD, &held) == 0 && held > fcntl(output_, F_GETPIPE_SZ) - 4096;
  }

  std::string received;  // every byte the terminal received, as it came
  std::string output;    // what came through a pipe of standard output
  ScreenModel screen;

 private:
  // The bytes the program has written by its system calls, on every
  // descriptor, as the system counts them.
  std::uint64_t Written() const {
    std::ifstream io("/proc/" + std::to_string(program_) + "/io");
    for (std::string line; std::getline(io, line);) {
      if (line.rfind("wchar: ", 0) == 0) return std::stoull(line.substr(7));
    }
    return 0;
  }

  double ProcessorTime() const {
    std::ifstream stat("/proc/" + std::to_string(program_) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos) return 0;
    // After the name: the state (field 3), ..., utime (14) and stime (15).
    std::vector<std::string> fields;
    std::size_t at = nameEnd + 2;
    while (at < line.size() && fields.size() < 13) {
      const std::size_t end = line.find(' ', at);
      fields.push_back(line.substr(at, end - at));
      at = end == std::string::npos ? line.size() : end + 1;
    }
    if (fields.size() < 13) return 0;
    return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

  // Whether the terminal's master and the pipe of standard output, unless
  // held, have been read to their ends (EIO once no slave is left; the
  // pipe's end of file).
  bool TerminalDrained() const { return masterEnded_ && (holding_ || output_ < 0 || outputEnded_); }

  void Pump() {
    pollfd watched[3] = {{master_, POLLIN, 0}, {reports_, POLLIN, 0}, {holding_ ? -1 : output_, POLLIN, 0}};
    if (poll(watched, 3, 5) < 0 && errno != EINTR) Die("poll");
    char chunk[65536];
    ssize_t n;
    while ((n = read(master_, chunk, sizeof chunk)) > 0) {
      received.append(chunk, static_cast<std::size_t>(n));
      screen.Receive(std::string(chunk, static_cast<std::size_t>(n)));
    }
    if (n == 0 || (n < 0 && errno == EIO)) masterEnded_ = true;
    for (int status = 0; read(reports_, &status, sizeof status) == sizeof status;) {
      if (WIFSTOPPED(status)) stopped_ = true;
      if (WIFCONTINUED(status)) stopped_ = false;
      if (WIFEXITED(status) || WIFSIGNALED(status)) {
        ended_ = true;
        status_ = status;
      }
    }
    // A bounded number of reads, so that a pipe that never empties still
    // leaves the caller its look.
    if (!holding_ && output_ >= 0) {
      int reads = 0;
      while (reads++ < 64 && (n = read(output_, chunk, sizeof chunk)) > 0) {
        if (keepOutput_) output.append(chunk, static_cast<std::size_t>(n));
      }
      if (n == 0) outputEnded_ = true;
    }
  }

  int master_ = -1;
  int requests_ = -1;
  int reports_ = -1;
  int output_ = -1;
  pid_t shell_ = -1;
  pid_t program_ = -1;
  bool ended_ = false;
  bool stopped_ = false;
  bool holding_ = false;
  bool keepOutput_;
  bool shellEnded_ = false;
  bool masterEnded_ = false;
  bool outputEnded_ = false;
  int status_ = 0;
};

bool EndedBy(const std::optional<int>& status, int signal) {
  return status && WIFSIGNALED(*status) && WTERMSIG(*status) == signal;
}

std::string Printable(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\x1b') {
      text += "\\e";
    } else {
      text += c;
    }
  }
  return text;
}

// The line is drawn where the output goes to a file or the null device,
// and, when SUBSEQGEN_PROGRESS asks for it, into a pipe; a pipe (a pager's)
// gets none by default, and the variable turns it off everywhere. Where it
// was drawn, a SIGTERM leaves nothing of it.
TEST(TerminalProgress, DrawnWhereItIsWanted) {
  if (ProgressLineRefusal != nullptr) GTEST_SKIP() << ProgressLineRefusal;
  struct Case {
    Into output;
    const char* setting;  // SUBSEQGEN_PROGRESS, or null
    bool drawn;
  };
  const Case cases[] = {
      {Into::Null, nullptr, true}, {Into::File, nullptr, true},  {Into::Pipe, nullptr, false},
      {Into::Pipe, "1", true},     {Into::Pipe, "ON", true},     {Into::File, "0", false},
      {Into::Null, "off", false},  {Into::File, "False", false}, {Into::Null, "yes", true},
  };
  for (const Case& c : cases) {
    Job job;
    job.output = c.output;
    if (c.setting != nullptr) job.environment.push_back(std::string("SUBSEQGEN_PROGRESS=") + c.setting);
    const std::string why = std::string("into a ") + (c.output == Into::Pipe ? "pipe" : "file") +
                            ", SUBSEQGEN_PROGRESS=" + (c.setting != nullptr ? c.setting : "(unset)");
    TerminalJob run(job);
    if (c.drawn) {
      EXPECT_TRUE(run.AwaitDrawings(2)) << why << ": no line came";
    } else {
      ASSERT_TRUE(run.AwaitRunningPastFirstDrawing()) << why;
    }
    run.Signal(SIGTERM);
    EXPECT_TRUE(EndedBy(run.AwaitEnd(), SIGTERM)) << why;
    // Everything the terminal received, to the end.
    if (!c.drawn) {
      EXPECT_EQ(run.received, "") << why;
    }
    EXPECT_EQ(run.screen.Shown(), "") << why << ": " << Printable(run.received);
    EXPECT_EQ(run.screen.unknown, "") << why;
  }
}

// At every width the line fits in the columns less one, so the terminal
// never wraps it and no redrawing leaves a row behind; a terminal made
// narrower while the run goes on gets lines that fit its new width.
TEST(TerminalProgress, FitsTheTerminalsWidth) {
  if (ProgressLineRefusal != nullptr) GTEST_SKIP() << ProgressLineRefusal;
  struct Case {
    std::size_t columns;
    std::size_t laterColumns;  // the width it is given after the first drawings
    const char* term;          // or null for none
  };
  const Case cases[] = {
      {50, 50, "TERM=xterm"},   {50, 50, "TERM=dumb"},  {20, 20, "TERM=xterm"},
      {200, 200, "TERM=xterm"}, {80, 40, "TERM=xterm"}, {50, 50, nullptr},
  };
  for (const Case& c : cases) {
    Job job;
    job.columns = c.columns;
    job.environment = {"LANG=C"};
    if (c.term != nullptr) job.environment.push_back(c.term);
    const std::string why = std::to_string(c.columns) + " then " + std::to_string(c.laterColumns) + " columns, " +
                            (c.term != nullptr ? c.term : "no TERM");
    TerminalJob run(job);
    ASSERT_TRUE(run.AwaitDrawings(2)) << why << ": no line came";
    const std::size_t resized = run.received.size();
    if (c.laterColumns != c.columns) run.Resize(c.laterColumns);
    ASSERT_TRUE(run.AwaitDrawings(3, resized)) << why;
    const std::string shown = run.screen.Shown();
    EXPECT_EQ(shown.find('\n'), std::string::npos) << why << ": more than one row: " << shown;
    EXPECT_EQ(shown.rfind("subseqgen: ", 0), 0u) << why << ": " << shown;
    EXPECT_LT(shown.size(), c.laterColumns) << why << ": " << shown;
    run.Signal(SIGTERM);
    EXPECT_TRUE(EndedBy(run.AwaitEnd(), SIGTERM)) << why;
    EXPECT_EQ(run.screen.Shown(), "") << why << ": " << Printable(run.received);
    EXPECT_EQ(run.screen.unknown, "") << why;
  }
}

// A signal that ends the run from outside erases the line first.
TEST(TerminalProgress, EndingSignalsEraseTheLine) {
  if (ProgressLineRefusal != nullptr) GTEST_SKIP() << ProgressLineRefusal;
  for (const int signal : {SIGTERM, SIGHUP}) {
    TerminalJob run(Job{});
    ASSERT_TRUE(run.AwaitDrawings(1)) << strsignal(signal);
    run.Signal(signal);
    EXPECT_TRUE(EndedBy(run.AwaitEnd(), signal)) << strsignal(signal);
    EXPECT_EQ(run.screen.Shown(), "") << strsignal(signal) << ": " << Printable(run.received);
  }
}

// A signal the program was started with ignored stays ignored: the run and
// its line go on.
TEST(TerminalProgress, IgnoredSignalsStayIgnored) {
  if (ProgressLineRefusal != nullptr) GTEST_SKIP() << ProgressLineRefusal;
  for (const int signal : {SIGTERM, SIGHUP, SIGTSTP}) {
    Job job;
    job.ignored = {signal};
    TerminalJob run(job);
    ASSERT_TRUE(run.AwaitDrawings(1)) << strsignal(signal);
    run.Signal(signal);
    const std::size_t sent = run.received.size();
    EXPECT_TRUE(run.AwaitProcessorTime(1.0)) << strsignal(signal) << ": the run did not go on";
    EXPECT_TRUE(run.AwaitDrawings(1, sent)) << strsignal(signal) << ": the line did not go on";
    run.Signal(SIGKILL);
    EXPECT_TRUE(EndedBy(run.AwaitEnd(), SIGKILL)) << strsignal(signal);
  }
}

// What the screen shows without the terminal's echoes of `key` ("^Z").
std::string WithoutEcho(std::string shown, const std::string& key) {
  for (std::size_t at; (at = shown.find(key)) != std::string::npos;) shown.erase(at, key.size());
  return shown;
}

// Control-Z erases the line before the job stops; continued in the
// foreground it draws again; continued in the background (under tostop,
// where a write would stop it again) it draws nothing and runs on.
TEST(TerminalProgress, StoppedAndContinuedJob) {
  if (ProgressLineRefusal != nullptr) GTEST_SKIP() << ProgressLineRefusal;
  Job job;
  job.tostop = true;
  TerminalJob run(job);
  ASSERT_TRUE(run.AwaitDrawings(1));
  run.Type("\x1a");
  ASSERT_TRUE(run.AwaitStop());
  EXPECT_EQ(WithoutEcho(run.screen.Shown(), "^Z"), "") << Printable(run.received);

  std::size_t continued = run.received.size();
  run.Continue();
  ASSERT_TRUE(run.AwaitDrawings(1, continued)) << "no line after fg";
  run.Type("\x1a");
  ASSERT_TRUE(run.AwaitStop());
  EXPECT_EQ(WithoutEcho(run.screen.Shown(), "^Z"), "") << Printable(run.received);

  run.Foreground(false);
  continued = run.received.size();
  run.Continue();
  EXPECT_TRUE(run.AwaitProcessorTime(1.0)) << "the job in the background stopped or ended";
  EXPECT_EQ(WithoutEcho(run.received.substr(continued), "^Z"), "") << "drawn in the background";
  run.Signal(SIGTERM);
  EXPECT_TRUE(EndedBy(run.AwaitEnd(), SIGTERM));
  EXPECT_EQ(WithoutEcho(run.screen.Shown(), "^Z"), "") << Printable(run.received);
}

// A job started in the background of a terminal under tostop is never
// stopped for the line: it draws none and runs on.
TEST(TerminalProgress, BackgroundJobUnderTostopRunsOn) {
  Job job;
  job.foreground = false;
  job.tostop = true;
  TerminalJob run(job);
  EXPECT_TRUE(run.AwaitProcessorTime(1.5)) << "the job stopped or ended";
  EXPECT_EQ(run.received, "");
  run.Signal(SIGTERM);
  EXPECT_TRUE(EndedBy(run.AwaitEnd(), SIGTERM));
}

// Control-S stops the terminal's output; the run goes on without waiting
// for it, and ends without waiting for it either.
TEST(TerminalProgress, ControlSDoesNotHoldTheRun) {
  if (ProgressLineRefusal != nullptr) GTEST_SKIP() << ProgressLineRefusal;
  TerminalJob run(Job{});
  ASSERT_TRUE(run.AwaitDrawings(1));
  run.Type("\x13");
  EXPECT_TRUE(run.AwaitProcessorTime(1.0)) << "the run stopped with the terminal's output";
  run.Signal(SIGTERM);
  EXPECT_TRUE(EndedBy(run.AwaitEnd(), SIGTERM)) << "the end waited for the terminal";
  run.Type("\x11");
}

// Control-C: the terminal echoes ^C after the line; the report that
// follows starts on a clean row, and the echo stays only where a terminal
// without the line shows it, before the report.
TEST(TerminalProgress, ControlCLeavesTheReportClean) {
  if (ProgressLineRefusal != nullptr) GTEST_SKIP() << ProgressLineRefusal;
  TerminalJob run(Job{});
  ASSERT_TRUE(run.AwaitDrawings(1));
  run.Type("\x03");
  const std::optional<int> status = run.AwaitEnd();
  ASSERT_TRUE(status);
  EXPECT_TRUE((WIFEXITED(*status) && WEXITSTATUS(*status) == 1) || EndedBy(status, SIGINT)) << *status;
  EXPECT_TRUE(std::regex_match(run.screen.Shown(),
                               std::regex("(\\^C)?Exception EControlC in module subseqgen at [0-9A-F]{8}\\.\n"
                                          "Control-C hit\\.")))
      << Printable(run.received);
}

// A run that ends on its own erases its line before the end, and its test
// case is whole. It is held at its start by a full pipe that nobody reads
// until its first drawing is due (its clock runs while it waits), then
// read to the end.
TEST(TerminalProgress, RunToItsEndLeavesNothingBehind) {
  if (ProgressLineRefusal != nullptr) GTEST_SKIP() << ProgressLineRefusal;
  Job job;
  job.output = Into::Pipe;
  job.environment.push_back("SUBSEQGEN_PROGRESS=1");
  job.arguments = {"1000000", "0.5"};
  job.keepOutput = true;
  TerminalJob run(job);
  run.HoldOutput(true);
  ASSERT_TRUE(run.Await([&] { return run.OutputFull(); }));
  // Beyond the first drawing's second, counted from a start that came
  // before the first write.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  run.HoldOutput(false);
  const std::optional<int> status = run.AwaitEnd();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_GE(run.Drawings(), 1u) << "no line came";
  EXPECT_EQ(run.screen.Shown(), "") << Printable(run.received);
  EXPECT_TRUE(run.output == ReferenceCase(1000000, 0.5L)) << run.output.size() << " bytes";
}

// Runs that keep nothing at chance 1e-10 and write the kept line first:
// long enough that the kept line takes seconds to draw, short enough that
// their kept count, before the first line, takes no longer. A build that
// steps slower (sanitized, emulated, WebAssembly) takes a shorter one.
#if defined(SUBSEQGEN_SANITIZED) || defined(SUBSEQGEN_EMULATOR) || defined(SUBSEQGEN_WASI)
const std::string LeftOutStretch = "100000000";
#else
const std::string LeftOutStretch = "1500000005";
#endif

// A control-C while the kept line on the terminal goes through a long
// stretch of items it leaves out, writing nothing, ends the run there,
// before the line end after it. It is sent once the run has used a tenth of
// a second more of the processor since its first line came.
TEST(TerminalOutput, ControlCInALongStretchOfLeftOutItemsEndsTheRunThere) {
  if (SignalsRefusal != nullptr) GTEST_SKIP() << SignalsRefusal;
  Job job;
  job.output = Into::Terminal;
  job.arguments = {LeftOutStretch, "1e-10"};
  TerminalJob run(job);
  ASSERT_TRUE(run.Await([&] { return run.received.find('\n') != std::string::npos; })) << Printable(run.received);
  // Past the first line's own look at control-C, well into the stretch.
  ASSERT_TRUE(run.AwaitProcessorTime(0.1)) << Printable(run.received);
  run.Type("\x03");
  const std::optional<int> status = run.AwaitEnd();
  ASSERT_TRUE(status) << Printable(run.received);
  EXPECT_TRUE((WIFEXITED(*status) && WEXITSTATUS(*status) == 1) || EndedBy(status, SIGINT)) << *status;
  EXPECT_TRUE(std::regex_match(run.screen.Shown(), std::regex("0 " + LeftOutStretch +
                                                              "\n(\\^C)?Exception EControlC in module subseqgen at "
                                                              "[0-9A-F]{8}\\.\nControl-C hit\\.")))
      << Printable(run.received);
}

}  // namespace
