#!/usr/bin/env bash
# Renders the man page (build tree $1 holds it, configured) as man does at 80
# columns and checks that groff warns of nothing, that no word is hyphenated,
# that every line of every example comes out as it stands in the source, and
# that every message the tool's sources can print appears under DIAGNOSTICS.
set -euo pipefail
page=$1/buildstamp.1
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
fail() {
  echo "FAILED: $*"
  status=1
}

rendered=$(groff -ww -man -Tutf8 -rLL=78n -P-cbou "$page" 2>"$1/man-page.warnings")
[ ! -s "$1/man-page.warnings" ] || fail "groff warns: $(cat "$1/man-page.warnings")"
# U+2010 is the hyphen groff inserts when it breaks a word.
if [[ "$rendered" == *$'\u2010'* ]]; then
  fail "a hyphenated word: $(grep $'\u2010' <<<"$rendered")"
fi
trimmed=$(sed 's/^ *//; s/ *$//' <<<"$rendered")

# Each example line, with its font and escape requests resolved, is a line of
# the rendered page.
while IFS= read -r line; do
  if ! grep -Fxq -- "$line" <<<"$trimmed"; then
    fail "an example line is not rendered as written: $line"
  fi
done < <(sed -n '/^\.EX$/,/^\.EE$/p' "$page" | grep -v '^\.E[XE]$' | grep -v '^$' |
  sed 's/\\f[BIR]//g; s/\\e/\\/g; s/\\-/-/g; s/ *$//')

diagnostics=$(sed -n '/^DIAGNOSTICS$/,/^[A-Z]/p' <<<"$rendered")
# What the tool prints: the fixed text of each message in its sources, read
# with the lines joined, so that a call wrapped over lines counts too. Every
# call must give its text, so a message written some other way is seen.
sources=()
for source in "$root"/src/*.cc; do
  [[ "$source" == *_test.cc ]] || sources+=("$source")
done
flat=$(grep -hv '^ *//' "${sources[@]}" | tr '\n' ' ' | tr -s ' ')
calls=$(grep -oE '(void )?\b(report_failure|put_line)\(' <<<"$flat" | grep -vc '^void ' || true)
mapfile -t messages < <(grep -oE '\b(report_failure|put_line)\( ?(stdout, ?)?"[^"]*"' <<<"$flat" |
  sed 's/^[^"]*"//; s/"$//; s/^ *//; s/ *$//')
[ "${#messages[@]}" -eq "$calls" ] ||
  fail "$calls calls print a message, but the text of only ${#messages[@]} was found"
mapfile -t messages < <(printf '%s\n' "${messages[@]}" | sort -u)
for message in "${messages[@]}"; do
  [[ "$diagnostics" == *"$message"* ]] || fail "not under DIAGNOSTICS: $message"
done
[ "$status" -eq 0 ] && echo "man page: renders cleanly, examples intact, ${#messages[@]} messages listed"
exit "$status"
