#!/usr/bin/env bash
# The scripts whose verdict the project relies on, each given a fixture it
# must reject: the man page judge (an entry removed, a progress word renamed),
# the README's session replay (a line of output changed), the planted-fault
# verdict (a fault "caught" only by a timeout, by another test, or by none),
# the fault tool (a text missing or found twice) and the bench's goals (a
# ratio above its goal, or none at all). Each also
# passes what it must pass, so that a judge that always says no fails too.
# (report-skips.sh has report-skips-test.sh.) Build tree $1.
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
fail() {
  echo "FAILED: $*"
  status=1
}

# judged NAME EXIT SAID COMMAND...: COMMAND exits with EXIT (0, or 1 for any
# failure) and its output holds SAID.
judged() {
  local name=$1 want=$2 said=$3 got=0
  shift 3
  "$@" >"$tmp/out" 2>&1 || got=1
  if [ "$got" != "$want" ] || ! grep -qF -- "$said" "$tmp/out"; then
    fail "$name: exit $got, expected $want with '$said'; it said:"
    cat "$tmp/out"
  else
    echo "as it must: $name"
  fi
}

# page NAME SED: the built man page, edited by SED, in a build tree of its own.
page() {
  mkdir -p "$tmp/$1"
  sed "$2" "$build/buildstamp.1" >"$tmp/$1/buildstamp.1"
}
page intact ''
judged "man page as built" 0 "man page: renders cleanly" bash "$root/tests/man-page.sh" "$tmp/intact"
page no-entry '/^\.B Path too long$/d'
judged "man page without an entry" 1 "no entry under DIAGNOSTICS: Path too long" \
  bash "$root/tests/man-page.sh" "$tmp/no-entry"
page renamed 's/stamped: /done: /g'
judged "man page with stamped: renamed" 1 "not in the page: stamped:" \
  bash "$root/tests/man-page.sh" "$tmp/renamed"

sed 's/^length = 19$/length = 20/' "$root/README.md" >"$tmp/README.md"
judged "README whose session shows another length" 1 "the session went otherwise" \
  bash "$root/tests/doc-examples.sh" "$build" "$tmp/README.md"

# verdict LOG-LINES TESTS SAID
verdict() {
  printf 'The following tests FAILED:\n%b' "$1" >"$tmp/ctest.log"
  judged "fault verdict on '$1' for $2" 0 "$3" \
    bash "$root/tests/plant-faults.sh" --verdict "$tmp/ctest.log" "$2"
}
verdict '\t 14 - cli.show (Failed)\n' '^cli\.show$' 'caught by cli.show'
verdict '\t 31 - consumer (Timeout)\n' '^consumer$' 'not caught, other outcomes: consumer (Timeout)'
verdict '\t 14 - cli.show (Failed)\n\t 31 - consumer (Timeout)\n' '^(cli\.show|consumer)$' 'not caught'
verdict '\t 13 - cli.image (Failed)\n' '^cli\.show$' 'not caught'
verdict '' '^cli\.show$' 'not caught'

# The fault tool: a fault whose text is missing, or found twice, is refused
# and plants nothing; one found once plants and comes out to the same bytes.
mkdir "$tmp/faults"
printf 'one\r\ntwice\ntwice\nlast\n' >"$tmp/faults/code.c"
cp "$tmp/faults/code.c" "$tmp/faults/code.c.kept"
fault() {
  printf 'Planted: %s\npreset: ci\ntests: ^x$\n\n--- code.c\n<<<\n%s\n===\nchanged\n>>>\n' "$1" "$2" \
    >"$tmp/faults/$1.fault"
}
fault missing absent
fault twice twice
fault once last
cd "$tmp/faults"
judged "a fault whose text is missing" 1 "code.c: the text is not found: absent" \
  python3 "$root/tests/fault.py" plant missing.fault
judged "a fault whose text is found twice" 1 "code.c: the text is found 2 times: twice" \
  python3 "$root/tests/fault.py" check twice.fault
cmp code.c code.c.kept || fail "a refused fault changed the file"
python3 "$root/tests/fault.py" plant once.fault || fail "a fault found once was refused"
[ "$(tail -n 1 code.c)" = changed ] || fail "the fault was not planted"
python3 "$root/tests/fault.py" remove once.fault || fail "the fault could not be taken out"
cmp code.c code.c.kept || fail "the fault came out to other bytes"
cd "$root"

# shellcheck source=bench/goals.sh
source "$root/bench/goals.sh"
# measured | baseline | goal | verdict: a time or a baseline not measured
# misses, whatever the goal; so does a baseline of no time, or less, which
# only the ratio's own guard refuses (awk fails on a zero alone). A ratio on
# its goal meets it; one above it by a thousandth misses, however the page
# rounds it, and one within the ratio's four places of it meets it.
for c in '|2|1.5|missed' '3|2|1.5|met' '3.2|2|1.5|missed' '2|0|1.5|missed' \
  '2|-1|1.5|missed' '2||1.5|missed' '0.9|1|1.0|met' \
  '1.1|1|1.1|met' '1.104|1|1.1|missed' '1.10004|1|1.1|met' '1.1001|1|1.1|missed'; do
  IFS='|' read -r measured baseline goal said <<<"$c"
  got=met
  if missed "$(ratio "$measured" "$baseline")" "$goal"; then got=missed; fi
  [ "$got" = "$said" ] || fail "bench goal: $measured against $baseline, goal $goal: $got, not $said"
done
[ "$status" -ne 0 ] || echo "judges: each rejects its fixture and passes the real thing"
exit "$status"
