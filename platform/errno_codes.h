// The Windows error codes of errno values, for the bodies of the systems
// that report failures by errno (POSIX, WASI). Each system's C library
// names its own numbers (WASI numbers them its own way), so the mapping is
// by name; nothing outside those bodies includes this.
#pragma once

#include <fcntl.h>
#include <cerrno>
#include <cstdint>

#include "platform/codes.h"

namespace platform {

// The Windows code for the failure `code` (an errno) of an operation on
// `descriptor`, so that a report reads alike on every system; a code of no
// row is error::GeneralFailure.
inline std::int32_t WindowsErrorCode(int code, int descriptor) {
  switch (code) {
    case EPIPE: return error::NoData;
    case ENOSPC: return error::DiskFull;
    case EDQUOT: return error::DiskQuotaExceeded;
    case EFBIG: return error::FileTooLarge;
    case EBADF: {
      // A descriptor open for reading only refuses the write, as Windows
      // denies access to a handle without the right to write; one that is
      // not open at all is an invalid handle.
      const int mode = fcntl(descriptor, F_GETFL);
      return mode >= 0 && (mode & O_ACCMODE) == O_RDONLY ? error::AccessDenied : error::InvalidHandle;
    }
    case EACCES:
    case EPERM: return error::AccessDenied;
    case EROFS: return error::WriteProtect;
    case EINVAL: return error::InvalidParameter;
    case EIO: return error::IoDevice;
    default: return error::GeneralFailure;
  }
}

}  // namespace platform
