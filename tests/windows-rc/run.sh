#!/usr/bin/env bash
# Cross-builds the Windows program of this directory with MinGW-w64 and Ninja,
# stamped by the Linux tool installed from build tree $1. After a build in a
# new minute, the ProductVersion of the .exe's VERSIONINFO must equal the stamp
# the program prints under Wine: Ninja must rebuild the resource script.
set -euo pipefail
build_tree=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=tests/stamped-build.sh
source "$root/tests/stamped-build.sh"

install_tool "$build_tree"
copy_project "$here"
b=$tmp/build
cmake -S "$tmp/src" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_PREFIX_PATH="$tmp/prefix" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail configure; }
export WINEPREFIX=$tmp/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init >/dev/null 2>&1

# product_version EXE: the ProductVersion string of its VERSIONINFO.
product_version() {
  x86_64-w64-mingw32-objcopy -O binary -j .rsrc "$1" "$tmp/rsrc"
  iconv -c -f UTF-16LE -t UTF-8 "$tmp/rsrc" | tr '\0' '\n' |
    awk 'found && NF { print; exit } /ProductVersion$/ { found = 1 }'
}

for epoch in "$FIRST" "$SECOND"; do
  run_build "$epoch" cmake --build "$b"
  stamp=$(cat "$b/buildstamp/app/version.txt")
  printed=$(wine "$b/app.exe" </dev/null)
  resource=$(product_version "$b/app.exe")
  echo "stamp $stamp, printed $printed, VERSIONINFO $resource"
  [ "$printed" = "$stamp" ] || fail "the program prints $printed"
  [ "$resource" = "$stamp" ] || fail "VERSIONINFO holds '$resource', not $stamp"
done
wineserver -k || true
echo "windows-rc: the VERSIONINFO follows the stamp"
