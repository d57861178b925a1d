# Shared by the scripts: installs the Debian packages named, when missing.
# Sourced, not run.

# Runs the command as root: directly when root, else through sudo.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q >&2 &&
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
}

# The build tools, and what the linux leg's tests use beyond them: GoogleTest,
# mandoc and groff for the manual page, lintian for the .deb.
BUILD_PACKAGES=(cmake ninja-build g++ libc6-dev libgtest-dev mandoc groff-base lintian)

# The Windows leg: the cross compiler, wine to run what it builds (its 32-bit
# half is an i386 package), GoogleTest's sources to build with it, and unzip
# to open its package.
WINDOWS_PACKAGES=(g++-mingw-w64-i686 wine wine32:i386 googletest unzip)

# The legs of Linux on aarch64 and riscv64: the cross compilers, and qemu's
# user-mode emulators to run what they build.
CROSS_PACKAGES=(g++-aarch64-linux-gnu g++-riscv64-linux-gnu qemu-user-static)

# The WebAssembly leg: clang and lld of LLVM 19 for wasm32-wasi, LLVM's
# archiver, the target's C library, C++ library and run-time library, and
# Node (with npm) to run and pack what it builds.
WASI_PACKAGES=(clang-19 lld-19 llvm wasi-libc libc++-19-dev-wasm32 libc++abi-19-dev-wasm32 libclang-rt-19-dev-wasm32
  nodejs)

# Lets the package manager install packages of the i386 architecture.
add_i386_architecture() {
  dpkg --print-foreign-architectures | grep -qx i386 || as_root dpkg --add-architecture i386
}
