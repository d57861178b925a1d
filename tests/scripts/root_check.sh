#!/usr/bin/env bash
# How the scripts prepare a machine, with a stand-in `id` and `sudo` on a
# PATH of their own:
# - run_as_root runs its commands directly as root; through sudo where
#   `sudo -n true` succeeds, or on a terminal where `sudo -v` succeeds;
#   otherwise it runs nothing, never asks sudo for a password off a
#   terminal, and prints the one line to run as root;
# - the wasi leg asks for Debian's nodejs and npm only where no `node` or
#   `npm` command is there.
#   root_check.sh SOURCES
set -u
sources=$1
source "$(dirname "${BASH_SOURCE[0]}")/../check_common.sh"

# The commands a case needs, and nothing else: no real sudo, node or npm.
tools=$work/tools
mkdir -p "$tools"
for tool in env touch cat; do ln -s "$(command -v "$tool")" "$tools/$tool"; done
# uid as FAKE_UID says.
printf '#!/bin/sh\n[ "$1" = -u ] && echo "$FAKE_UID"\n' >"$tools/id"
# Records each call in FAKE_LOG. FAKE_SUDO says what it allows: "nopassword"
# runs anything; "password" refuses -n and runs the rest once -v, which
# takes the password from the terminal, was given it; "refused" refuses all.
cat >"$tools/sudo" <<'EOF'
#!/bin/sh
echo "$*" >>"$FAKE_LOG"
case $FAKE_SUDO:$1 in
  nopassword:-n) exit 0 ;;
  *:-n | refused:*) exit 1 ;;
  password:-v) [ -t 0 ] || exit 1; exit 0 ;;
esac
exec "$@"
EOF
chmod +x "$tools/id" "$tools/sudo"
no_sudo=$work/no-sudo
mkdir -p "$no_sudo"
for tool in "$tools"/*; do [ "${tool##*/}" = sudo ] || ln -s "$tool" "$no_sudo/"; done

# Each row, its fields apart by ';': the uid, the sudo (none for no sudo on
# PATH), a terminal or not, then what must follow: the calls sudo gets
# (joined by |, - for none), whether the commands ran.
while IFS=';' read -r -u 3 uid sudo terminal calls ran; do
  case=$work/case
  rm -rf "$case"
  mkdir -p "$case"
  path=$tools
  [ "$sudo" = none ] && path=$no_sudo
  script=". '$sources/scripts/common.sh'; run_as_root 'touch $case/one' 'touch $case/two'"
  export FAKE_UID=$uid FAKE_SUDO=$sudo FAKE_LOG=$case/log
  if [ "$terminal" = terminal ]; then
    # script gives the case a terminal as its standard input.
    script -qec "env PATH='$path' $BASH -c \"$script\" 2>'$case/error'" /dev/null </dev/null >/dev/null
  else
    env PATH="$path" "$BASH" -c "$script" </dev/null 2>"$case/error"
  fi
  status=$?
  actual_calls=$(paste -sd'|' "$case/log" 2>/dev/null)
  actual_calls=${actual_calls:--}
  name="uid $uid, sudo $sudo, $terminal"
  expected_calls=${calls//COMMAND/env DEBIAN_FRONTEND=noninteractive touch $case}
  [ "$actual_calls" = "$expected_calls" ] || fail "$name: sudo was called as '$actual_calls', not '$expected_calls'"
  if [ "$ran" = ran ]; then
    [ "$status" -eq 0 ] && [ -e "$case/one" ] && [ -e "$case/two" ] ||
      fail "$name: the commands did not run (status $status): $(cat "$case/error")"
  else
    line="as root, run: touch $case/one && touch $case/two"
    [ "$status" -ne 0 ] && [ ! -e "$case/one" ] && grep -qF -- "$line" "$case/error" ||
      fail "$name: status $status, and not the line to run as root: $(cat "$case/error")"
  fi
done 3<<'EOF'
0;none;no-terminal;-;ran
0;refused;no-terminal;-;ran
1000;nopassword;no-terminal;-n true|COMMAND/one|COMMAND/two;ran
1000;password;terminal;-n true|-v|COMMAND/one|COMMAND/two;ran
1000;password;no-terminal;-n true;not
1000;refused;terminal;-n true|-v;not
1000;none;terminal;-;not
EOF

# Each row: the commands on PATH (- for neither), then the packages the wasi
# leg must ask for beyond its compilers (- for none).
while read -r commands expected; do
  bin=$work/bin
  rm -rf "$bin"
  mkdir -p "$bin"
  for command in ${commands//,/ }; do
    [ "$command" = - ] || printf '#!/bin/sh\n' >"$bin/$command"
  done
  chmod -R +x "$bin"
  actual=$(env PATH="$bin" "$BASH" -c ". '$sources/scripts/common.sh'; printf '%s\n' \"\${WASI_PACKAGES[@]}\"" |
    grep -x -e nodejs -e npm | paste -sd,)
  [ "$actual" = "${expected/#-/}" ] || fail "with $commands on PATH, the wasi leg asks for '$actual', not '$expected'"
done <<'EOF'
node,npm -
node npm
- nodejs,npm
EOF

exit "$failed"
echo "root, sudo and its password asked only on a terminal, the line to run as root; Node and npm only where missing"
