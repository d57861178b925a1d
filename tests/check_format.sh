#!/usr/bin/env bash
# Checks that every C and C++ file of the tree follows the project's style
# (.clang-format at the root), as clang-format CLANG_FORMAT would leave it.
#   check_format.sh CLANG_FORMAT SOURCE_DIR
# Lists each file that differs and ends with status 1; `clang-format -i` on
# it makes it right.
set -u
clang_format=$1
cd "$2" || exit 1
mapfile -t files < <(find platform runtime generator progress run process tests fuzz bench -name '*.cpp' -o -name '*.h' -o -name '*.c' | sort)
failed=0
for file in "${files[@]}"; do
  if ! "$clang_format" --dry-run --Werror "$file" >/dev/null 2>&1; then
    echo "$file does not follow the style: clang-format -i $file"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "${#files[@]} files follow the style"
exit "$failed"
