// The Linux part of the POSIX bodies of platform/process.h, workers.h and
// streams.h: the program's path from /proc or the kernel's auxiliary
// vector, the images loaded in the process, the program's own told by the
// linker's symbols around it, a signal sent on to the starting thread by its
// id (gettid, tgkill), the processors the process may use (its affinity and
// its control group's quota), the workers' sleep on a word (the futex system
// call), and the null device's number.
#include <fcntl.h>
#include <link.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/posix_internal.h"
#include "platform/process.h"
#include "platform/workers.h"

// Where the linker put the first and the last byte of the program's image.
extern "C" const char __executable_start[];
extern "C" const char _end[];

namespace platform {
namespace {

// The kernel's id of the thread that started the process; 0 before.
pid_t mainThreadId = 0;

pid_t CurrentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

}  // namespace

void NoteMainThread() { mainThreadId = CurrentThreadId(); }

bool ForwardToMainThread(int signal) {
  if (mainThreadId == 0 || CurrentThreadId() == mainThreadId) return false;
  const int saved = errno;
  syscall(SYS_tgkill, getpid(), mainThreadId, signal);
  errno = saved;
  return true;
}

std::size_t ProgramPath(char (&path)[PathBufferSize]) {
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  std::size_t stored = length > 0 ? static_cast<std::size_t>(length) : 0;
  // Linux appends " (deleted)" to the path of a program file removed while
  // it runs; the file's name is what came before. Only a file without links
  // is cut, so that a name that ends so by itself stays whole.
  constexpr std::string_view Deleted = " (deleted)";
  struct stat program;
  if (stored > Deleted.size() && std::string_view(path, stored).ends_with(Deleted) &&
      stat("/proc/self/exe", &program) == 0 && program.st_nlink == 0) {
    stored -= Deleted.size();
  }
  // Without /proc (a chroot, a sandbox) the kernel still tells the path the
  // program was started by, as execve was given it; its file name is the
  // same but where a link led there.
  const char* started = stored == 0 ? reinterpret_cast<const char*>(getauxval(AT_EXECFN)) : nullptr;
  for (; started != nullptr && started[stored] != '\0' && stored + 1 < PathBufferSize; ++stored) {
    path[stored] = started[stored];
  }
  path[stored] = '\0';
  return stored;
}

namespace {

// What dl_iterate_phdr looks for, and what it found.
struct ImageSearch {
  std::uintptr_t address;
  char* path;
  std::uintptr_t base;
  bool found;
};

int MatchImage(dl_phdr_info* image, std::size_t, void* data) {
  auto& search = *static_cast<ImageSearch*>(data);
  std::uintptr_t lowest = UINTPTR_MAX;
  bool holds = false;
  for (int i = 0; i < image->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = image->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const std::uintptr_t start = image->dlpi_addr + segment.p_vaddr;
    if (start < lowest) lowest = start;
    if (search.address >= start && search.address - start < segment.p_memsz) holds = true;
  }
  if (!holds) return 0;
  const char* name = image->dlpi_name != nullptr ? image->dlpi_name : "";
  std::size_t length = 0;
  for (; name[length] != '\0' && length + 1 < PathBufferSize; ++length) search.path[length] = name[length];
  search.path[length] = '\0';
  search.base = lowest;
  search.found = length > 0;
  return 1;
}

}  // namespace

bool ModuleOf(const void* address, char (&path)[PathBufferSize], std::uintptr_t& base) {
  // The program's own image first: the linker marks where it begins and
  // ends, which needs no lock, and the loader may not name it. The offset
  // from its first byte is the same in every run, wherever it was loaded.
  const auto where = reinterpret_cast<std::uintptr_t>(address);
  const auto start = reinterpret_cast<std::uintptr_t>(__executable_start);
  const auto end = reinterpret_cast<std::uintptr_t>(_end);
  if (where >= start && where < end) {
    if (ProgramPath(path) == 0) return false;
    base = start;
    return true;
  }
  // Another image: a shared library, or the kernel's vDSO.
  ImageSearch search{where, path, 0, false};
  dl_iterate_phdr(MatchImage, &search);
  if (search.found) base = search.base;
  return search.found;
}

unsigned QuotaProcessors(std::string_view root, std::string_view cgroups) {
  // The process's group in the version 2 tree: the path of its "0::" line.
  std::size_t start = cgroups.starts_with("0::") ? 0 : cgroups.find("\n0::");
  if (start == std::string_view::npos) return 0;
  start += cgroups[start] == '\n' ? 4 : 3;
  std::string_view group = cgroups.substr(start, cgroups.find('\n', start) - start);
  if (group == "/") group = "";
  unsigned least = 0;
  for (;;) {
    char path[512];
    if (root.size() + group.size() + sizeof "/cpu.max" > sizeof path) return least;
    std::memcpy(path, root.data(), root.size());
    std::memcpy(path + root.size(), group.data(), group.size());
    std::memcpy(path + root.size() + group.size(), "/cpu.max", sizeof "/cpu.max");
    // cpu.max reads "max PERIOD" without a quota, "QUOTA PERIOD" with one.
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file >= 0) {
      char text[64] = {};
      const ssize_t got = read(file, text, sizeof text - 1);
      close(file);
      char* end = nullptr;
      const unsigned long long quota = got > 0 ? std::strtoull(text, &end, 10) : 0;
      const unsigned long long period = end != nullptr && end != text ? std::strtoull(end, nullptr, 10) : 0;
      if (quota > 0 && period > 0) {
        // Rounded up, and no more than an unsigned holds: a quota of 2^32
        // periods or more allows more processors than any machine has.
        const unsigned long long periods = quota / period + (quota % period != 0 ? 1 : 0);
        const unsigned processors = periods < UINT_MAX ? static_cast<unsigned>(periods) : UINT_MAX;
        if (least == 0 || processors < least) least = processors;
      }
    }
    if (group.empty()) return least;
    group = group.substr(0, group.rfind('/'));
  }
}

unsigned UsableProcessors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  unsigned processors = 1;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) processors = static_cast<unsigned>(CPU_COUNT(&allowed));
  // The process's line of /proc/self/cgroup, after any of version 1.
  char cgroups[512];
  const int file = open("/proc/self/cgroup", O_RDONLY | O_CLOEXEC);
  if (file >= 0) {
    const ssize_t got = read(file, cgroups, sizeof cgroups);
    close(file);
    const unsigned quota =
        got > 0 ? QuotaProcessors("/sys/fs/cgroup", std::string_view(cgroups, static_cast<std::size_t>(got))) : 0;
    if (quota != 0 && quota < processors) processors = quota;
  }
  return processors > 0 ? processors : 1;
}

// The futex calls take the word's address: a lock-free atomic of 32 bits
// is the word itself. The private kind, since only this process's threads
// sleep on it, spares the kernel a look at the mapping. Both calls are a
// bare system call, which a signal handler may make (syscall() takes no
// lock and touches nothing but errno), and keep errno as the interrupted
// code had it.
static_assert(std::atomic<std::uint32_t>::is_always_lock_free && sizeof(std::atomic<std::uint32_t>) == 4);

void SleepWhile(const std::atomic<std::uint32_t>& word, std::uint32_t value) {
  const int saved = errno;
  // No timeout: EAGAIN when the word holds another value, EINTR for a
  // signal; either way the caller looks again.
  syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
  errno = saved;
}

void WakeSleepers(std::atomic<std::uint32_t>& word, int count) {
  const int saved = errno;
  syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
  errno = saved;
}

// Linux numbers its devices once for all systems: the null device is the
// third of the memory devices, 1:3, in every container and namespace.
bool IsNullDevice(dev_t device) { return major(device) == 1 && minor(device) == 3; }

}  // namespace platform
