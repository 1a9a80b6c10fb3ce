#!/usr/bin/env bash
# Replays the shell sessions that README.md's quick start and the man page's
# first example show, with the tool of build tree $1: each "$ " line is run in
# a fresh directory, and the session as it went must equal the document's,
# byte for byte. version.cfg is the one the session's `cat version.cfg` shows;
# the time is the one its stamp shows.
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/stamped-build.sh
source "$root/tests/stamped-build.sh"
mkdir "$tmp/bin"
ln -s "$build/buildstamp" "$tmp/bin/buildstamp"
export PATH="$tmp/bin:$PATH"

# replay NAME SESSION EPOCH MAIN_C: runs SESSION's commands in a directory with
# out/, src/, the session's version.cfg and MAIN_C as main.c, at EPOCH.
replay() {
  local name=$1 session=$2 dir=$tmp/$1 line
  mkdir -p "$dir/out" "$dir/src"
  sed -n '/^\$ cat version.cfg$/,/^\$ /p' <<<"$session" | sed '1d;$d' >"$dir/version.cfg"
  printf '%s\n' "$4" >"$dir/main.c"
  : >"$tmp/replayed"
  while IFS= read -r line; do
    if [[ "$line" == '$ '* ]]; then
      printf '%s\n' "$line" >>"$tmp/replayed"
      (cd "$dir" && SOURCE_DATE_EPOCH=$3 bash -c "${line#\$ }" </dev/null >>"$tmp/replayed" 2>&1) ||
        fail "$name: '${line#\$ }' failed: $(cat "$tmp/replayed")"
    fi
  done <<<"$session"
  diff <(printf '%s\n' "$session") "$tmp/replayed" || fail "$name: the session went otherwise"
  echo "$name: as shown"
}

# The quick start was run on 14 December 2026 at 01:17 UTC.
replay "README quick start" "$(doc_block "$root/README.md" console 1)" 1797211020 \
  '#include <stdio.h>
#include "version.h"
int main(void) { puts(CONFIG_VERSION); return 0; }'

# The man page's first example, as man renders its escapes.
replay "man page example" "$(awk '/^\.SH EXAMPLES$/ { examples = 1 }
    examples && /^\.EX$/ { inside = 1; next }
    inside && /^\.EE$/ { exit }
    inside { print }' "$build/buildstamp.1" | sed 's/\\-/-/g; s/\\e/\\/g')" \
  "$FIRST" 'int main(void) { return 0; }'
