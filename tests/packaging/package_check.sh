#!/usr/bin/env bash
# Makes the packages of a build tree with CPack and unpacks each one into a
# folder of its own, as its user would: with tar, dpkg-deb or unzip. Each
# must hold exactly the installed files, and its program must write the
# worked case "5 0.5" byte for byte, with nothing on standard error and exit
# status 0. The project's version must be in the manual page and in the
# package's own data (the .deb's control fields, the Windows program's
# version resource). Every file the README or a document it links points to
# is in the package. The .deb is Debian's kind of package: its manual page
# compressed, a changelog whose newest entry is this version, a copyright
# file and the lintian overrides beside the installed files.
#   package_check.sh linux BUILD_TREE VERSION PROCESSOR [EMULATOR...]
#   package_check.sh windows BUILD_TREE VERSION [EMULATOR...]
# PROCESSOR is the Linux program's (x86_64, aarch64, riscv64); EMULATOR runs
# a program of another processor (qemu) or the Windows program (wine).
set -u
kind=$1
tree=$2
version=$3
shift 3
if [ "$kind" = linux ]; then
  processor=$1
  shift
fi
emulator=("$@")
export LANG=C LC_ALL=C

source "$(dirname "${BASH_SOURCE[0]}")/../check_common.sh"

if ! (cd "$tree" && cpack -B "$work/packages" >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log"
  exit 1
fi

# The documents installed beside the README, by their paths from it.
DOCUMENTS="LICENSE
bench/README.md
bench/figures.png
doc/design.md
doc/testing.md
examples/Makefile
examples/contest/generators/generators.yaml
examples/contest/generators/subseqgen/run
examples/contest/input_validators/validate.py
examples/make_set.cmd
examples/make_set.py
examples/make_set.sh
examples/pairs.txt
examples/verify_set.cmd
examples/verify_set.sh"

# Checks that every link to a file of the document $1 (Markdown's
# "[text](path)") leads to a file or folder beside it.
check_links() {
  local document=$1 target
  while read -r target; do
    target=${target%%#*}
    case $target in
      '' | http://* | https://*) continue ;;
    esac
    [ -e "$(dirname "$document")/$target" ] || fail "${document##*/} links $target, which is not in the package"
  done < <(grep -o '\]([^)]*)' "$document" | sed 's/^](//; s/)$//')
}

# Checks the unpacked tree at ROOT, whose program is bin/PROGRAM, and which
# holds exactly the installed files (shape "installed"), Debian's kind
# ("debian") or the Windows one ("windows": the README as text and the
# manual page as HTML at the top, beside the documents).
check_tree() {
  local root=$1 program=$2 shape=${3:-installed}
  local files docdir=share/doc/subseqgen readme=README.md
  [ "$shape" = windows ] && docdir=. readme=README.txt
  files=$(cd "$root" && find . -type f | LC_ALL=C sort)
  local expected="./bin/$program
./$docdir/$readme
$(sed "s|^|./$docdir/|" <<<"$DOCUMENTS")"
  local page="$root/share/man/man1/subseqgen.1"
  case $shape in
    installed) expected+=$'\n'"./share/man/man1/subseqgen.1" ;;
    debian)
      expected+="
./share/doc/subseqgen/changelog.gz
./share/doc/subseqgen/copyright
./share/lintian/overrides/subseqgen
./share/man/man1/subseqgen.1.gz"
      page="$work/page"
      gzip -dc "$root/share/man/man1/subseqgen.1.gz" >"$page" || fail "the manual page is no gzip file"
      gzip -dc "$root/share/doc/subseqgen/changelog.gz" | head -n 1 | grep -qF "subseqgen ($version) " ||
        fail "the changelog's newest entry is not version $version"
      ;;
    windows)
      expected+=$'\n'"./subseqgen.html"
      page=
      grep -q '^<!DOCTYPE html>' "$root/subseqgen.html" && grep -qF "subseqgen $version" "$root/subseqgen.html" ||
        fail "subseqgen.html is no HTML page of version $version"
      grep -qv $'\r$' "$root/README.txt" && fail "README.txt does not end every line with CR LF"
      # The user's part of the README: the Windows program and its examples,
      # not how to build from the sources.
      local part
      for part in 'First test set' Start Install; do
        grep -q "^## $part"$'\r$' "$root/README.txt" && fail "README.txt holds the part \"$part\""
      done
      grep -q 'scripts/' "$root/README.txt" && fail "README.txt names the build's scripts: $(grep 'scripts/' "$root/README.txt")"
      for part in 'Making a test set' 'Windows'; do
        grep -q "^## $part"$'\r$' "$root/README.txt" || fail "README.txt lacks the part \"$part\""
      done
      grep -qF 'examples\verify_set.cmd' "$root/README.txt" || fail "README.txt does not show the cmd examples"
      ;;
  esac
  expected=$(sed 's|^\./\./|./|' <<<"$expected" | LC_ALL=C sort)
  [ "$files" = "$expected" ] || fail "$root holds:"$'\n'"$files"$'\n'"instead of:"$'\n'"$expected"
  local document
  for document in "$root/$docdir/$readme" "$root/$docdir/doc/"*.md "$root/$docdir/bench/README.md"; do
    [ -f "$document" ] && check_links "$document"
  done

  printf '5 3\r\n558787 -441226 -736672 -828969 -556721 \r\n-441226 -828969 -556721 \r\n' >"$work/expected"
  "${emulator[@]}" "$root/bin/$program" 5 0.5 >"$work/out" 2>"$work/err" </dev/null
  local status=$?
  [ "$status" -eq 0 ] || fail "$root/bin/$program 5 0.5: exit status $status"
  cmp -s "$work/out" "$work/expected" || fail "$root/bin/$program 5 0.5 wrote: $(od -An -c "$work/out")"
  [ -s "$work/err" ] && fail "$root/bin/$program 5 0.5 wrote on standard error: $(cat "$work/err")"

  [ -z "$page" ] || head -n 5 "$page" | grep -q "^\.TH SUBSEQGEN 1 .* \"subseqgen $version\"" ||
    fail "the manual page's title line does not name version $version"
}

# Unpacks PACKAGE with COMMAND... into a new folder; prints the folder.
unpack() {
  local package=$1
  shift
  local into="$work/unpacked/${package##*/}"
  mkdir -p "$into"
  "$@" "$package" "$into" >/dev/null || fail "could not unpack $package"
  echo "$into"
}

# Whether PACKAGE was made; says so when not.
made() {
  [ -f "$1" ] || { fail "cpack made no $1: $(ls "$work/packages")"; return 1; }
}

case $kind in
  linux)
    # Debian's names of the processors.
    case $processor in
      x86_64) architecture=amd64 ;;
      aarch64) architecture=arm64 ;;
      riscv64) architecture=riscv64 ;;
      *)
        echo "no Debian architecture known for $processor"
        exit 2
        ;;
    esac
    tarball="$work/packages/subseqgen-$version-Linux-$processor.tar.gz"
    if made "$tarball"; then
      into=$(unpack "$tarball" sh -c 'tar -xzf "$1" -C "$2"' tar)
      check_tree "$into/subseqgen-$version-Linux-$processor" subseqgen
    fi
    deb="$work/packages/subseqgen_${version}_$architecture.deb"
    if made "$deb"; then
      dpkg-deb --info "$deb" >/dev/null || fail "dpkg-deb --info refuses $deb"
      [ "$(dpkg-deb -f "$deb" Architecture)" = "$architecture" ] || fail "$deb: Architecture is not $architecture"
      [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb: Version is not $version"
      # Linked statically, the program needs no other package.
      depends=$(dpkg-deb -f "$deb" Depends Pre-Depends)
      [ -z "$depends" ] || fail "$deb depends on: $depends"
      into=$(unpack "$deb" dpkg-deb -x)
      check_tree "$into/usr" subseqgen debian
    fi
    ;;
  windows)
    zip="$work/packages/subseqgen-$version-win32.zip"
    if made "$zip"; then
      into=$(unpack "$zip" sh -c 'unzip -q "$1" -d "$2"' unzip)
      root="$into/subseqgen-$version-win32"
      check_tree "$root" subseqgen.exe windows
      # The version resource's texts are UTF-16 strings in the image.
      texts=$(strings -el "$root/bin/subseqgen.exe")
      for field in ProductName subseqgen FileVersion "$version" ProductVersion FileDescription; do
        grep -qxF "$field" <<<"$texts" || fail "the version resource of subseqgen.exe lacks $field"
      done
    fi
    ;;
  *)
    echo "unknown kind $kind"
    exit 2
    ;;
esac

[ "$failed" -eq 0 ] && echo "$kind packages of $tree: the files, the worked case and version $version"
exit "$failed"
