#!/usr/bin/env bash
# Renders the man page (build tree $1 holds it, configured) as man does at 80
# columns and checks that groff warns of nothing, that no word is hyphenated,
# that every line of every example comes out as it stands in the source, that
# every message the tool's sources can print appears under DIAGNOSTICS, and
# that every entry there is such a message.
set -euo pipefail
page=$1/buildstamp.1
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
fail() {
  echo "FAILED: $*"
  status=1
}

# groff's warnings go to a scratch file, not into the build tree.
warnings=$(mktemp)
trap 'rm -f "$warnings"' EXIT
rendered=$(groff -ww -man -Tutf8 -rLL=78n -P-cbou "$page" 2>"$warnings")
[ ! -s "$warnings" ] || fail "groff warns: $(cat "$warnings")"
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
# message_texts FUNCTION: the fixed texts that calls of FUNCTION print.
message_texts() {
  grep -oE "\\b$1\\( ?(stdout, ?)?\"[^\"]*\"" <<<"$flat" | sed 's/^[^"]*"//; s/"$//; s/^ *//; s/ *$//'
}
mapfile -t failures < <(message_texts report_failure)
mapfile -t progress < <(message_texts put_line)
[ $((${#failures[@]} + ${#progress[@]})) -eq "$calls" ] ||
  fail "$calls calls print a message, but the text of only $((${#failures[@]} + ${#progress[@]})) was found"
mapfile -t failures < <(printf '%s\n' "${failures[@]}" | sort -u)
mapfile -t progress < <(printf '%s\n' "${progress[@]}" | sort -u)
# Each progress line is shown under DIAGNOSTICS. Each failure has an entry
# there (the tag of a .TP or .TQ) that begins with it, and each entry begins
# with a failure the sources print: neither can go without the other.
for message in "${progress[@]}"; do
  [[ "$diagnostics" == *"$message"* ]] || fail "not under DIAGNOSTICS: $message"
done
# What put_text prints as the start of a line or a word in one (stamped:,
# rename:, no stamp) stands in the page, read with its lines joined.
mapfile -t pieces < <(message_texts put_text | grep '[A-Za-z]' | sort -u)
flat_page=$(tr -s ' \n' ' ' <<<"$trimmed")
for piece in "${pieces[@]}"; do
  [[ "$flat_page" == *"$piece"* ]] || fail "not in the page: $piece"
done
mapfile -t entries < <(sed -n '/^\.SH DIAGNOSTICS$/,/^\.SH [^D]/p' "$page" |
  awk 'previous ~ /^\.T[PQ]$/ && /^\.BI? / { print } { previous = $0 }' |
  sed -E 's/^\.BI? //; s/\\f[BIR]//g; s/\\-/-/g; s/\\e/\\/g; s/"//g; s/ *\*$//; s/ *$//')
[ "${#entries[@]}" -gt 0 ] || fail "no entries found under DIAGNOSTICS"
# begins_with TEXT PREFIX...: whether TEXT begins with one of the PREFIXes.
begins_with() {
  local text=$1 prefix
  shift
  for prefix in "$@"; do
    if [ -n "$prefix" ] && [[ "$text" == "$prefix"* ]]; then return 0; fi
  done
  return 1
}
for message in "${failures[@]}"; do
  found=no
  for entry in "${entries[@]}"; do
    if begins_with "$entry" "$message"; then found=yes; fi
  done
  [ "$found" = yes ] || fail "no entry under DIAGNOSTICS: $message"
done
for entry in "${entries[@]}"; do
  begins_with "$entry" "${failures[@]}" || fail "an entry under DIAGNOSTICS that no source prints: $entry"
done
# The usage text and the page's SYNOPSIS name the same commands, each with
# the same options: a command or option added to one is added to the other.
# commands: each command (its words, and the options its line names), one
# per line, from lines that begin with the command.
commands() {
  sed -E 's/\[-q\] |\[-C <?dir>?\] |\[--once-per-make\] //g' |
    awk '{ words = $1; if ($1 == "sketch") words = words " " $2
           options = ""; n = split($0, token, /[][ |]+/)
           for (i = 2; i <= n; i++) if (token[i] ~ /^--/) options = options " " token[i]
           print words options }' | LC_ALL=C sort
}
tool=$1/buildstamp
if [ -x "$tool" ]; then
  from_usage=$("$tool" --help | sed -nE 's/^  ([a-z-]+)/\1/p' | commands)
  from_page=$(sed -n '/^SYNOPSIS$/,/^DESCRIPTION$/p' <<<"$rendered" | sed '1d; $d' |
    sed 's/^ *//' | awk '/^buildstamp / { if (line) print line; line = substr($0, 12); next }
      /./ { line = line " " $0 } END { print line }' | sed 's/ | --help$//' | commands)
  [ "$from_usage" = "$from_page" ] ||
    fail "the usage text and the SYNOPSIS differ: $(diff <(echo "$from_usage") <(echo "$from_page"))"
fi

[ "$status" -eq 0 ] && echo "man page: renders cleanly, examples intact, ${#failures[@]} failures and ${#progress[@]} progress lines listed, ${#entries[@]} entries checked"
exit "$status"
