#!/usr/bin/env bash
# The npm package under Debian 12's own Node, the oldest its engines name
# (OLDEST, a major version): unpacked by scripts/test in ROOT, never
# installed, and run through debian_node.sh. It must be of that major
# version; the package installed from its tarball, and its launcher, must
# pass the checks they pass under the machine's Node. Without that Node in
# ROOT the check skips (status 77), saying how to get it, but under
# scripts/test (SUBSEQGEN_DEBIAN_NODE_REQUIRED set), which fetches it, it
# fails instead.
#   debian_node_check.sh SOURCES NPM PACKAGE_DIR SCRATCH OLDEST ROOT
set -u
sources=$1 npm=$2 package=$3 scratch=$4 oldest=$5 root=$6
# Ends the check as a skip saying why, or as a failure where it must run.
skip() {
  echo "$*"
  [ -n "${SUBSEQGEN_DEBIAN_NODE_REQUIRED:-}" ] && exit 1
  exit 77
}
[ -x "$root/usr/bin/node" ] ||
  skip "no Debian Node at $root: scripts/test unpacks it there (apt-get download nodejs libnode108 node-acorn node-cjs-module-lexer node-undici, dpkg -x)"
rm -rf "$scratch"
mkdir -p "$scratch/bin"
# The command `node` for the installed package's first line to find.
printf '#!/bin/sh\nexec sh %q %q "$@"\n' "$sources/tests/debian_node.sh" "$root" >"$scratch/bin/node"
chmod +x "$scratch/bin/node"
version=$("$scratch/bin/node" --version 2>"$scratch/error") ||
  skip "Debian's Node in $root does not start here: $(head -c 300 "$scratch/error")"
if [ "${version%%.*}" != "v$oldest" ]; then
  echo "the package declares Node $oldest or later, but the Node it was run under here is $version"
  exit 1
fi
bash "$sources/tests/npm_install_check.sh" "$npm" "$package" "$scratch/install" "$scratch/bin" || exit 1
bash "$sources/tests/launcher_check.sh" "$package/subseqgen.js" "$scratch/bin"
