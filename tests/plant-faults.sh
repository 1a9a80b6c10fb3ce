#!/usr/bin/env bash
# Plants realistic faults into the tree one at a time and checks that a test
# catches each: every tests/faults/<name>.fault (or only those named) is
# planted, its preset rebuilt, the CTest tests named in the fault run, and the
# fault taken out again. A fault counts as caught only when a named test failed
# and none timed out or ended otherwise; one that no longer builds is reported
# apart, not counted. Prints one line per fault and "caught N of M planted".
# Usage: bash tests/plant-faults.sh [NAME...]   (after bash tests/run.sh, so
# that the presets are configured; the files the faults touch must be clean)
#        bash tests/plant-faults.sh --verdict LOG TESTS   (the verdict on one
# CTest log alone: "caught by ..." or "not caught ...")
set -euo pipefail
# A fault may be planted in this very script, which bash reads as it runs:
# run from a copy.
if [ "${1:-}" != --from-copy ]; then
  copy=$(mktemp)
  cp "$0" "$copy"
  exec bash "$copy" --from-copy "$(cd "$(dirname "$0")" && pwd)" "$@"
fi
from=$2
shift 2
rm -f "$0"

# verdict LOG TESTS: caught only by a named test that ran to its end and
# failed: a timeout, a crash of the runner or a test that did not run proves
# nothing.
verdict() {
  local outcomes failed other
  # CTest's closing list alone: a test's own output may quote such lines.
  outcomes=$(awk '/^The following tests FAILED:$/ { list = 1; next }
    list && /^\t *[0-9]+ - [^ ]+ \([^)]*\)$/ { print $3, $4 }' "$1")
  failed=$(awk '$2 == "(Failed)" { print $1 }' <<<"$outcomes" | grep -E "$2" | paste -sd ' ' || true)
  other=$(awk '$2 != "(Failed)"' <<<"$outcomes" | paste -sd ' ' || true)
  if [ -n "$failed" ] && [ -z "$other" ]; then
    echo "caught by $failed"
  else
    echo "not caught${other:+, other outcomes: $other}"
  fi
}
if [ "${1:-}" = --verdict ]; then
  verdict "$2" "$3"
  exit 0
fi
cd "$from/.."
if [ $# -eq 0 ]; then
  for fault in tests/faults/*.fault; do
    name=${fault##*/}
    set -- "$@" "${name%.fault}"
  done
fi
log=$(mktemp)
planted_fault=
built=()
restore() {
  if [ -n "$planted_fault" ]; then
    python3 tests/fault.py remove "$planted_fault"
  fi
  local preset
  for preset in "${built[@]}"; do
    cmake --build --preset "$preset" >/dev/null 2>&1 || true
  done
  if [ -n "${WINEPREFIX:-}" ]; then
    wineserver -k >/dev/null 2>&1 || true
  fi
  rm -f "$log"
}
trap restore EXIT

# Wine as tests/run.sh sets it up: one server kept for every run.
start_wine() {
  [ -z "${WINEPREFIX:-}" ] || return 0
  export WINEPREFIX="$PWD/build/windows/wineprefix"
  wineserver -k >/dev/null 2>&1 || true  # a server left by another run would never end
  build/windows/wine-run cmd /c exit >/dev/null 2>&1
  wineserver -w
  wineserver -p
  build/windows/wine-run cmd /c exit </dev/null >/dev/null 2>&1
}

caught=0
planted=0
for name in "$@"; do
  fault=tests/faults/$name.fault
  preset=$(sed -n 's/^preset: //p' "$fault")
  tests=$(sed -n 's/^tests: //p' "$fault")
  if ! python3 tests/fault.py check "$fault" 2>/dev/null; then
    echo "does not find its text: $name"
    continue
  fi
  python3 tests/fault.py plant "$fault"
  planted_fault=$fault
  [[ " ${built[*]} " == *" $preset "* ]] || built+=("$preset")
  if ! cmake --build --preset "$preset" >"$log" 2>&1; then
    echo "does not build: $name"
  else
    [ "$preset" != windows ] || start_wine
    planted=$((planted + 1))
    ctest --preset "$preset" -R "$tests" >"$log" 2>&1 || true
    said=$(verdict "$log" "$tests")
    if [[ "$said" == "caught by "* ]]; then
      caught=$((caught + 1))
      echo "caught: $name ${said#caught }"
    else
      echo "NOT CAUGHT: $name ($(sed -n 's/^Planted: //p' "$fault"))${said#not caught}"
    fi
  fi
  python3 tests/fault.py remove "$fault"
  planted_fault=
done
echo "caught $caught of $planted planted"
