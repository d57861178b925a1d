#!/usr/bin/env bash
# Checks that the program's folders are layers, from the bottom: platform;
# runtime (the arguments, the conversions, the failure classes and their
# messages); generator (the output channel, the decimal text, the random
# source) and progress (the progress line), side by side; run; process. A file may include its own layer and those
# below, never one above; the tests, fuzz targets and benchmark stand above
# them all. And no module (a header and its body) reaches itself again
# through its includes.
#   check_layers.sh SOURCE_DIR BUILD_DIR
# BUILD_DIR is a Ninja build tree: its dependency records (the compiler's,
# all headers each object was built from) show upward includes even when
# they come in through another header. Ends with status 0 when all holds.
set -u
source_dir=$(cd "$1" && pwd)
build_dir=$2

# The layer of a path under the source tree: 0 to 4, 5 for what stands
# above the program, nothing for a file of no layer.
layer_of() {
  case "$1" in
    platform/*) echo 0 ;;
    runtime/*) echo 1 ;;
    generator/* | progress/*) echo 2 ;;
    run/*) echo 3 ;;
    process/*) echo 4 ;;
    tests/* | fuzz/* | bench/* | */*_test.cpp) echo 5 ;;
  esac
}

# Unit tests sit beside the code they test but stand above it.
program_file() { [[ "$1" != *_test.cpp ]] && [ -n "$(layer_of "$1")" ] && [ "$(layer_of "$1")" -lt 5 ]; }

failed=0

# Upward includes, from the dependency records: for each object of the
# program, every header of the tree it was built from.
deps=$(ninja -C "$build_dir" -t deps) || { echo "no dependency records in $build_dir"; exit 1; }
source=""
while IFS= read -r line; do
  if [[ "$line" != "    "* ]]; then
    source=""
    continue
  fi
  path=${line#    }
  [[ "$path" == "$source_dir"/* ]] || continue
  path=${path#"$source_dir"/}
  if [ -z "$source" ]; then
    # The first dependency of an object is its source.
    program_file "$path" && source=$path || source="-"
    continue
  fi
  [ "$source" = "-" ] && continue
  included=$(layer_of "$path")
  if [ -z "$included" ]; then
    echo "$source is built from $path, which is in no layer"
    failed=1
  elif [ "$included" -gt "$(layer_of "$source")" ]; then
    echo "$source is built from $path, a layer above it"
    failed=1
  fi
done <<<"$deps"

# Circles, from the include lines themselves: one edge per module that
# includes another, for tsort to order.
edges=$(
  cd "$source_dir" || exit 1
  for file in platform/* runtime/* generator/* progress/* run/* process/*; do
    program_file "$file" || continue
    sed -n 's/^#include "\(.*\)"/\1/p' "$file" | while IFS= read -r header; do
      from=${file%.*}
      to=${header%.*}
      [ "$from" != "$to" ] && echo "$from $to"
    done
  done
)
if ! loops=$(tsort <<<"$edges" 2>&1 >/dev/null) || [ -n "$loops" ]; then
  echo "modules include each other in a circle:"
  echo "$loops"
  failed=1
fi

[ "$failed" -eq 0 ] && echo "every include points down; no circle"
exit "$failed"
