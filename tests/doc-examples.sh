#!/usr/bin/env bash
# Replays the shell sessions that README.md's quick start (or that of the
# README given as $2) and the man page's first example show, with the tool of
# build tree $1, as a reader would type
# them: each "$ " line (with the lines of its here-document) runs in an empty
# directory that only the session's own commands fill. What the commands
# print must equal the session, byte for byte, and none may print to stderr,
# which the documents never show. The time is the one the session's stamp
# shows.
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/stamped-build.sh
source "$root/tests/stamped-build.sh"
mkdir "$tmp/bin"
ln -s "$build/buildstamp" "$tmp/bin/buildstamp"
export PATH="$tmp/bin:$PATH"

# replay NAME SESSION EPOCH
replay() {
  local name=$1 session=$2 dir=$tmp/$1 line command i=0
  local -a lines
  mapfile -t lines <<<"$session"
  mkdir "$dir"
  : >"$tmp/replayed"
  while [ "$i" -lt "${#lines[@]}" ]; do
    line=${lines[i]}
    i=$((i + 1))
    [[ "$line" == '$ '* ]] || continue
    printf '%s\n' "$line" >>"$tmp/replayed"
    command=${line#\$ }
    if [[ "$line" =~ \<\<\'([A-Z]+)\'$ ]]; then
      # A here-document: its lines, as typed, up to its word.
      while [ "$i" -lt "${#lines[@]}" ]; do
        line=${lines[i]}
        i=$((i + 1))
        printf '%s\n' "$line" >>"$tmp/replayed"
        command+=$'\n'"$line"
        [ "$line" != "${BASH_REMATCH[1]}" ] || break
      done
    fi
    (cd "$dir" && SOURCE_DATE_EPOCH=$3 bash -c "$command" </dev/null >>"$tmp/replayed" \
      2>"$tmp/stderr") || fail "$name: '$command' failed: $(cat "$tmp/stderr")"
    [ ! -s "$tmp/stderr" ] || fail "$name: '$command' wrote to stderr: $(cat "$tmp/stderr")"
  done
  diff <(printf '%s\n' "$session") "$tmp/replayed" || fail "$name: the session went otherwise"
  echo "$name: as shown"
}

# The quick start was run on 14 December 2026 at 01:17 UTC.
replay "README quick start" "$(doc_block "${2:-$root/README.md}" console 1)" 1797211020

# The man page's first example, as man renders its escapes.
replay "man page example" "$(awk '/^\.SH EXAMPLES$/ { examples = 1 }
    examples && /^\.EX$/ { inside = 1; next }
    inside && /^\.EE$/ { exit }
    inside { print }' "$build/buildstamp.1" | sed 's/\\-/-/g; s/\\e/\\/g')" "$FIRST"
