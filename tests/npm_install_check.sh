#!/usr/bin/env bash
# Packs the staged npm package with `npm pack`, installs the tarball into a
# scratch prefix with no network, and runs the installed command under the
# Node in NODE_FOLDER (first on PATH, where the command's first line finds
# it) on 5 0.5: it must write the worked case's bytes, nothing on standard
# error, and end with status 0; and on x: it must report the bad count, in
# module subseqgen at the address 00000000 whatever the paths it was
# installed and started by, with status 1. The install must link the
# package's manual page where man finds it under the prefix.
#   npm_install_check.sh NPM PACKAGE_DIR SCRATCH NODE_FOLDER
set -u
npm=$1 package=$2 scratch=$3 node_folder=$4
rm -rf "$scratch"
mkdir -p "$scratch/prefix" "$scratch/cache"
export npm_config_cache="$scratch/cache" npm_config_update_notifier=false
(cd "$package" && "$npm" pack --silent --pack-destination "$scratch" >/dev/null) || { echo "npm pack failed"; exit 1; }
(cd "$scratch" && "$npm" install -g --offline --no-audit --no-fund --prefix "$scratch/prefix" ./subseqgen-*.tgz >/dev/null) ||
  { echo "the tarball did not install"; exit 1; }
command="$scratch/prefix/bin/subseqgen"
[ -x "$command" ] || { echo "no command at $command"; exit 1; }
manual="$scratch/prefix/share/man/man1/subseqgen.1"
if ! cmp -s "$manual" "$package/subseqgen.1"; then
  echo "no manual page linked at $manual:"
  ls -lR "$scratch/prefix/share" 2>&1 | head -20
  exit 1
fi
export PATH="$node_folder:$PATH"
expected=$'5 3\r\n558787 -441226 -736672 -828969 -556721 \r\n-441226 -828969 -556721 \r\n'
actual=$(LANG=C LC_ALL=C "$command" 5 0.5 2>"$scratch/error"; echo "status $?")
if [ "$actual" != "${expected}status 0" ]; then
  echo "subseqgen 5 0.5 from the installed package wrote:"
  printf '%s' "$actual" | od -c | head -20
  cat "$scratch/error"
  exit 1
fi
if [ -s "$scratch/error" ]; then
  echo "standard error was not empty:"
  cat "$scratch/error"
  exit 1
fi
expected=$'Exception EConvertError in module subseqgen at 00000000.\r\n\'x\' is not a valid integer value.\r\n\r\n'
actual=$(LANG=C LC_ALL=C "$command" x 2>&1 >/dev/null; echo "status $?")
if [ "$actual" != "${expected}status 1" ]; then
  echo "subseqgen x from the installed package reported:"
  printf '%s' "$actual" | od -c | head -20
  exit 1
fi
echo "installed from $(cd "$scratch" && ls subseqgen-*.tgz), its manual page linked, and ran under $(node --version)"
