#!/usr/bin/env bash
# Builds the Meson recipe of docs/make-meson.md, copied from the page, with
# the tool installed from build tree $1: two programs carry one stamp, in their
# images' names and compiled in; a second build runs nothing but gen; a new
# stamp recompiles one file per program and leaves one image each; and a stamp
# full of pattern characters is still handled as a name.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/stamped-build.sh
source "$here/../stamped-build.sh"
doc="$here/../../docs/make-meson.md"

install_tool "$1"
copy_project "$here"
doc_block "$doc" meson 1 >"$tmp/src/meson.build"
mkdir "$tmp/src/app" "$tmp/src/other"
doc_block "$doc" meson 2 >"$tmp/src/app/meson.build"
sed 's/app/other/g' "$tmp/src/app/meson.build" >"$tmp/src/other/meson.build"
meson setup "$tmp/src/build" "$tmp/src" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail setup; }
b=$tmp/src/build

check_programs() {
  for p in app other; do
    [ "$(cat "$b/buildstamp/$p/version.txt")" = "$1" ] || fail "$p/version.txt"
    expect_images "$b/buildstamp/$p" "$b/$p/$p" "$1"
  done
}

run_build "$FIRST" ninja -C "$b"
check_programs "Mesoned_V4.5_$FIRST_CODE"
grep -qxF "stamped: buildstamp/app/Mesoned_V4.5_$FIRST_CODE.bin" "$tmp/log" ||
  { cat "$tmp/log"; fail "no stamped line"; }
if grep -E '^(project|version|length) = ' "$tmp/log"; then fail "gen's lines shown"; fi
linked=$(stat -c %Y.%s "$b/app/app" "$b/other/other")
sleep 1
run_build "$FIRST" ninja -C "$b"
expect_nothing_rebuilt "Generating stamp"
if grep -q image "$tmp/log"; then fail "the image step ran again"; fi
[ "$(stat -c %Y.%s "$b/app/app" "$b/other/other")" = "$linked" ] || fail "relinked"

# A deleted image is made again in the same minute, without a relink.
rm "$b/buildstamp/app/Mesoned_V4.5_$FIRST_CODE.bin"
run_build "$FIRST" ninja -C "$b"
check_programs "Mesoned_V4.5_$FIRST_CODE"
[ "$(stat -c %Y.%s "$b/app/app" "$b/other/other")" = "$linked" ] || fail "relinked"

run_build "$SECOND" ninja -C "$b"
if [ "$(grep -c 'Compiling C object' "$tmp/log")" -ne 2 ] ||
  [ "$(grep -c 'Compiling C object .*stamp.c.o' "$tmp/log")" -ne 2 ]; then
  cat "$tmp/log"
  fail "a new stamp recompiled more than stamp.c"
fi
check_programs "Mesoned_V4.5_$SECOND_CODE"

printf 'project: A[1];B*\nversion: 4.5\n' >"$tmp/src/version.cfg"
run_build "$FIRST" ninja -C "$b"
run_build "$SECOND" ninja -C "$b"
check_programs "A[1];B*_V4.5_$SECOND_CODE"
echo "meson: one stamp per build, one image per program, a second build only stamps"
