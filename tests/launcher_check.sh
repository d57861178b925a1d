#!/usr/bin/env bash
# The npm package's launcher LAUNCHER run as a command (by its first line,
# through `env node`) under the Node in the folder NODE_FOLDER, which goes
# first on PATH:
# - the decimal mark it takes from the locale variables, over a table of
#   locale names: the chance written with that mark gives the worked case,
#   with the other one the report of a bad chance;
# - argument bytes that are not UTF-8, which Node hands over as U+FFFD: the
#   report of a bad count echoes them so, and UTF-8 bytes as they are;
# - what Node does to the caller's settings: a closed standard output is
#   Node's /dev/null (status 0), and a control-C the caller blocked or
#   ignored still ends the run by SIGINT.
#   launcher_check.sh LAUNCHER NODE_FOLDER
set -u
launcher=$1 node_folder=$2
source "$(dirname "${BASH_SOURCE[0]}")/check_common.sh"

worked=$'5 3\r\n558787 -441226 -736672 -828969 -556721 \r\n-441226 -828969 -556721 \r\n'
report_header=$'Exception EConvertError in module subseqgen at 00000000.\r\n'

# Whether file $1 holds exactly the bytes $2.
holds() { cmp -s "$1" <(printf '%s' "$2"); }

# Runs the launcher with the arguments given after the settings of the
# locale variables (NAME=VALUE, NAME= for an empty one), every other locale
# variable unset; its standard output in $work/out, standard error in
# $work/error, and its status in $status.
run() {
  local settings=()
  while [ $# -gt 0 ] && [[ $1 == *=* ]]; do
    settings+=("$1")
    shift
  done
  env -u LC_ALL -u LC_NUMERIC -u LANG -u LC_MESSAGES -u LANGUAGE PATH="$node_folder:$PATH" "${settings[@]}" \
    "$launcher" "$@" >"$work/out" 2>"$work/error"
  status=$?
}

# Each row: the mark expected, then the locale variables set ('-' for none).
while read -r mark settings; do
  [ "$settings" = - ] && settings=
  read -ra settings <<<"$settings"
  other=.
  [ "$mark" = . ] && other=,
  run "${settings[@]}" 5 "0${mark}5"
  if [ "$status" -ne 0 ] || ! holds "$work/out" "$worked" || [ -s "$work/error" ]; then
    fail "under ${settings[*]:-no locale variable}, 5 0${mark}5 gave status $status and:"
    od -c "$work/out" "$work/error" | head -8
  fi
  run "${settings[@]}" 5 "0${other}5"
  expected="${report_header}'0${other}5' is not a valid floating point value."$'\r\n\r\n'
  if [ "$status" -ne 1 ] || ! holds "$work/error" "$expected" || [ -s "$work/out" ]; then
    fail "under ${settings[*]:-no locale variable}, 5 0${other}5 gave status $status and:"
    od -c "$work/error" | head -8
  fi
done <<'EOF'
, LANG=de_DE.UTF-8
, LANG=de_DE@euro
, LANG=de_DE.UTF-8@euro
, LANG=de_DE
. LANG=ar_EG.UTF-8
. LANG=C
. LANG=POSIX
. LANG=C.UTF-8
. LANG=xx_YY.UTF-8
. -
. LC_MESSAGES=de_DE.UTF-8
. LC_ALL=C LC_NUMERIC=de_DE.UTF-8 LANG=de_DE.UTF-8
, LC_ALL=de_DE.UTF-8 LANG=C
, LC_NUMERIC=de_DE.UTF-8 LANG=C
. LC_NUMERIC=C LANG=de_DE.UTF-8
, LC_ALL= LC_NUMERIC= LANG=de_DE.UTF-8
EOF

# Each row: a count's bytes, then the bytes its report echoes, in the
# notation of bash's $'...'.
while read -r given echoed; do
  given=$(printf '%b' "$given")
  echoed=$(printf '%b' "$echoed")
  run LANG=C "$given" 0.5
  expected="${report_header}'${echoed}' is not a valid integer value."$'\r\n\r\n'
  if [ "$status" -ne 1 ] || ! holds "$work/error" "$expected"; then
    fail "the count $(printf '%q' "$given") gave status $status and the report:"
    od -c "$work/error" | head -8
  fi
done <<'EOF'
\xff \xef\xbf\xbd
1\xc3 1\xef\xbf\xbd
\xfe\xff2 \xef\xbf\xbd\xef\xbf\xbd2
\xc3\xa9 \xc3\xa9
EOF

env PATH="$node_folder:$PATH" LC_ALL=C "$launcher" 5 0.5 >&- 2>"$work/error"
status=$?
if [ "$status" -ne 0 ] || [ -s "$work/error" ]; then
  fail "with standard output closed, status $status and:"
  cat "$work/error"
fi

# The caller's disposition of SIGINT, set by perl (which bash cannot block
# with) before it becomes the launcher: a control-C once the run has begun to
# write must end it by SIGINT all the same.
for disposition in blocked ignored; do
  out=$work/long
  rm -f "$out"
  env PATH="$node_folder:$PATH" LC_ALL=C perl -e '
    use POSIX;
    if ($ARGV[0] eq "blocked") { $SIG{INT} = "DEFAULT"; sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGINT)) }
    else { $SIG{INT} = "IGNORE" }
    shift; exec @ARGV or die "exec: $!"' "$disposition" "$launcher" 100000000 0.5 >"$out" 2>"$work/error" &
  pid=$!
  # A bound against a hang, not a figure: the run writes its first bytes
  # within a second or so.
  for _ in $(seq 600); do
    [ -s "$out" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -INT "$pid" 2>/dev/null
  wait "$pid"
  status=$?
  if [ "$status" -ne 130 ]; then
    fail "with SIGINT ${disposition} by the caller, a control-C gave status $status (130 is death by SIGINT):"
    head -c 600 "$work/error"
  fi
done

exit "$failed"
echo "the launcher under $(PATH="$node_folder:$PATH" node --version) takes each locale's mark, echoes U+FFFD and resets the caller's SIGINT"
