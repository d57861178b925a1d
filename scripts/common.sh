# Shared by the scripts: installs the Debian packages named, when missing.
# Sourced, not run.

# Runs the commands given, each one a single string of words, as root:
# directly when root, else through sudo. Without sudo it runs none of them,
# says in one line what to run as root, and fails.
run_as_root() {
  [ $# -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
    local joined
    joined=$(printf ' && %s' "$@")
    echo "$0 needs root or sudo to prepare this machine; as root, run:${joined# &&}" >&2
    return 1
  fi
  local command
  for command in "$@"; do
    echo "Running as root: $command" >&2
    # Split into its words on purpose: a command is a line of plain words.
    if [ "$(id -u)" -eq 0 ]; then
      env DEBIAN_FRONTEND=noninteractive $command >&2 || return 1
    else
      sudo env DEBIAN_FRONTEND=noninteractive $command >&2 || return 1
    fi
  done
}

# The commands that install the packages named that are missing: none when
# every one is there.
install_commands() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "apt-get update -q"
  echo "apt-get install -y -q --no-install-recommends ${missing[*]}"
}

# Installs the packages named that are missing (see run_as_root).
install_missing() {
  local commands
  mapfile -t commands < <(install_commands "$@")
  run_as_root "${commands[@]}"
}

# The build tools; mandoc makes the Windows package's manual page.
BUILD_TOOLS=(cmake ninja-build g++ libc6-dev mandoc)

# The build tools, and what the linux leg's tests use beyond them: GoogleTest,
# groff for the manual page, lintian for the .deb.
BUILD_PACKAGES=("${BUILD_TOOLS[@]}" libgtest-dev groff-base lintian)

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

# The command that lets the package manager install packages of the i386
# architecture: none when it can already.
i386_command() {
  dpkg --print-foreign-architectures | grep -qx i386 || echo "dpkg --add-architecture i386"
}
