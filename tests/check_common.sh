# What the check scripts share, sourced by each after it has read its
# arguments: `work`, a scratch folder of its own, removed at exit; `failed`,
# 0 until `fail` prints its words and sets it to 1. Each script ends with
# `exit "$failed"`.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "$*"
  failed=1
}
