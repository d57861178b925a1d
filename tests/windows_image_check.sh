#!/usr/bin/env bash
# Checks that a built Windows program is a 32-bit console program that needs
# no DLL beyond those every Windows system has.
#   windows_image_check.sh OBJDUMP PROGRAM
set -u
objdump=$1
program=$2
headers=$("$objdump" -p "$program") || exit 1
failed=0
grep -Eq '^Magic[[:space:]]+010b[[:space:]]+\(PE32\)' <<<"$headers" || { echo "$program: not a 32-bit image"; failed=1; }
grep -Eq '^Subsystem[[:space:]]+00000003[[:space:]]+\(Windows CUI\)' <<<"$headers" ||
  { echo "$program: not a console program"; failed=1; }
while read -r dll; do
  case "${dll,,}" in
    kernel32.dll | user32.dll | msvcrt.dll) ;;
    *) echo "$program needs $dll, which a Windows system does not bring"; failed=1 ;;
  esac
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
[ "$failed" -eq 0 ] && echo "$program: 32-bit console program, system DLLs only"
exit "$failed"
