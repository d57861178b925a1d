// The Linux part of the POSIX body of platform.h: the program's path from
// /proc or the kernel's auxiliary vector, and the images loaded in the
// process, the program's own told by the linker's symbols around it.
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cstdint>

#include "platform/platform.h"

// Where the linker put the first and the last byte of the program's image.
extern "C" const char __executable_start[];
extern "C" const char _end[];

namespace platform {

std::size_t ProgramPath(char (&path)[PathBufferSize]) {
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  std::size_t stored = length > 0 ? static_cast<std::size_t>(length) : 0;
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

}  // namespace platform
