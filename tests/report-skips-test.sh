#!/usr/bin/env bash
# report-skips.sh judged on CTest logs made up for each case: a platform limit
# passes in CI, an unknown reason fails it, and a case skipped for want of
# root fails it when CI runs as root, as it does.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/Testing/Temporary"
status=0
# skip reasons | CI | exit status expected (root, then anyone else)
cases=(
  'no /dev/full on Windows|true|0 0'
  'no reason anybody wrote down|true|1 1'
  'no reason anybody wrote down||0 0'
  # An unknown reason that begins, or ends, with a known one.
  'Windows build under Wine, and a reason nobody checked|true|1 1'
  'not the no /dev/full on Windows|true|1 1'
  'needs root on Linux to make a device node|true|1 0'
  'needs root on Linux to make a device node||0 0'
  # A known limit, then an unknown reason (skips apart by ';'): the second
  # is judged on its own.
  'no /dev/full on Windows;no reason anybody wrote down|true|1 1'
)
root=1
[ "$(id -u)" -eq 0 ] || root=2
for c in "${cases[@]}"; do
  IFS='|' read -r reason ci expected <<<"$c"
  expected=$(cut -d' ' -f"$root" <<<"$expected")
  : >"$tmp/Testing/Temporary/LastTest.log"
  n=0
  while IFS= read -r one; do
    n=$((n + 1))
    printf 'ok %d a case # skip %s\n' "$n" "$one" >>"$tmp/Testing/Temporary/LastTest.log"
  done < <(tr ';' '\n' <<<"$reason")
  printf 'ok %d another case\n' "$((n + 1))" >>"$tmp/Testing/Temporary/LastTest.log"
  got=0
  CI=$ci bash "$here/report-skips.sh" "$tmp" >"$tmp/out" || got=$?
  if [ "$got" != "$expected" ]; then
    echo "FAILED: '$reason' with CI=$ci: status $got, not $expected"
    cat "$tmp/out"
    status=1
  fi
done
[ "$status" -ne 0 ] || echo "report-skips: ${#cases[@]} cases judged as expected"
exit "$status"
