#!/usr/bin/env bash
# The linker options that keep the stamp are spelled in each integration, as
# each build system reads its own language; this table is the one they must
# agree with: for each kind of linker, the option that keeps a symbol no
# object names, and the symbol's C name on 32-bit Windows.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
status=0

# keep_options FILE: every keep option FILE spells, one per line, with the
# build system's own wrapping (LINKER:, -Wl,, quotes, the symbol's variable)
# taken off.
keep_options() {
  grep -oE "(/INCLUDE:|-u,_|--undefined=)(\\\$\{symbol\}|' \+ (buildstamp_)?symbol|buildstamp_stamp)?" "$1" |
    sed -E "s/(\\\$\{symbol\}|' \+ (buildstamp_)?symbol|buildstamp_stamp)$/SYMBOL/" |
    LC_ALL=C sort -u
}

# expect FILE OPTIONS: FILE spells exactly OPTIONS.
expect() {
  local found
  found=$(keep_options "$root/$1")
  if [ "$found" != "$2" ]; then
    echo "FAILED: $1 spells the keep options"
    diff <(echo "$2") <(echo "$found") || true
    status=1
  fi
}

# MSVC's link, Apple's ld and every GNU-style linker (GNU ld, gold, lld).
all="--undefined=SYMBOL
-u,_SYMBOL
/INCLUDE:SYMBOL"
expect cmake/buildstampSymbol.cmake "$all"
expect meson/meson.build "$all"
expect scons/buildstamp.py "$all"
# The Arduino cores link with GCC alone.
expect arduino/platform.local.txt "--undefined=SYMBOL"

# 32-bit Windows decorates a C name with an underscore, where each of them
# says so.
for file in cmake/buildstampSymbol.cmake meson/meson.build scons/buildstamp.py; do
  if ! grep -qE "_buildstamp_stamp|'_' \+ symbol" "$root/$file"; then
    echo "FAILED: $file does not decorate the symbol for 32-bit Windows"
    status=1
  fi
done
[ "$status" -ne 0 ] || echo "keep options: every integration spells them alike"
exit "$status"
