# Shared by the scripts: installs the Debian packages named, when missing,
# and builds with the build's output kept in a log. Sourced, not run.

# Whether sudo may run commands as root here: it runs them without a
# password, or asks for one on this terminal and is given it. It never
# waits for a password nobody can type.
can_sudo() {
  command -v sudo >/dev/null || return 1
  sudo -n true 2>/dev/null && return 0
  [ -t 0 ] && sudo -v
}

# Runs the commands given, each one a single string of words, as root:
# directly when root, else through sudo where it may (can_sudo). Otherwise
# it runs none of them, says in one line what to run as root, and fails.
run_as_root() {
  [ $# -eq 0 ] && return 0
  local runner=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! can_sudo; then
      local joined
      joined=$(printf ' && %s' "$@")
      echo "$0 needs root to prepare this machine, and sudo cannot run it here; as root, run:${joined# &&}" >&2
      return 1
    fi
    runner=(sudo)
  fi
  local command
  for command in "$@"; do
    echo "Running as root: $command" >&2
    # Split into its words on purpose: a command is a line of plain words.
    "${runner[@]}" env DEBIAN_FRONTEND=noninteractive $command >&2 || return 1
  done
}

# Runs the command that follows WHAT and LOG, having said on standard error
# that it is WHAT, with its output in the file LOG; when it fails, shows
# the end of LOG and fails.
run_logged() {
  local what=$1 log=$2
  shift 2
  echo "$what (output in $log)" >&2
  mkdir -p "$(dirname "$log")"
  if ! "$@" >"$log" 2>&1; then
    echo "$what failed; the end of $log:" >&2
    tail -n 40 "$log" >&2
    return 1
  fi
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
# Node and npm to run and pack what it builds: Debian's, where the machine
# has none. Debian's npm cannot go beside a Node that carries its own (their
# packages conflict), so only a missing command is asked for.
WASI_PACKAGES=(clang-19 lld-19 llvm wasi-libc libc++-19-dev-wasm32 libc++abi-19-dev-wasm32 libclang-rt-19-dev-wasm32)
command -v node >/dev/null || WASI_PACKAGES+=(nodejs)
command -v npm >/dev/null || WASI_PACKAGES+=(npm)

# Debian 12's own Node, the oldest the npm package declares, for the test
# that runs the package under it: unpacked from Debian's packages into this
# folder, never installed.
DEBIAN_NODE_ROOT=build/debian-node

# The newest version of Debian's Node the package lists offer for download
# (libnode108's, which only Debian has: an update of the archive moves it,
# and a Node from elsewhere may be newer); nothing where they offer none.
debian_node_version() {
  apt-cache madison libnode108 2>/dev/null | awk -F' *[|] *' 'NR == 1 { print $2 }'
}

# The command that updates the package lists, where they offer no Debian
# Node yet (an installed one is not enough: it cannot be downloaded): none
# when they do.
debian_node_lists_command() {
  [ -n "$(debian_node_version)" ] || echo "apt-get update -q"
}

# Unpacks Debian's Node, at debian_node_version, into DEBIAN_NODE_ROOT,
# unless that version is there already. Needs the package lists and the
# network, not root.
fetch_debian_node() {
  local version
  version=$(debian_node_version)
  if [ -z "$version" ]; then
    echo "The package lists offer no libnode108 (Debian's Node): apt-get update first" >&2
    return 1
  fi
  [ -x "$DEBIAN_NODE_ROOT/usr/bin/node" ] && [ "$(cat "$DEBIAN_NODE_ROOT/version" 2>/dev/null)" = "$version" ] &&
    return 0
  local download=$DEBIAN_NODE_ROOT.download
  rm -rf "$DEBIAN_NODE_ROOT" "$download"
  mkdir -p "$download"
  run_logged "Fetching Debian's Node $version into $DEBIAN_NODE_ROOT" "$download.log" \
    sh -c 'cd "$1" && shift && apt-get download -q "$@"' sh "$download" nodejs="$version" libnode108="$version" \
    node-acorn node-cjs-module-lexer node-undici || return 1
  local package
  for package in "$download"/*.deb; do
    dpkg -x "$package" "$DEBIAN_NODE_ROOT" || return 1
  done
  echo "$version" >"$DEBIAN_NODE_ROOT/version"
  rm -rf "$download" "$download.log"
}

# The command that lets the package manager install packages of the i386
# architecture: none when it can already.
i386_command() {
  dpkg --print-foreign-architectures | grep -qx i386 || echo "dpkg --add-architecture i386"
}
