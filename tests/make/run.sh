#!/usr/bin/env bash
# Builds the GNU Make recipe of docs/make-meson.md, copied from the page, with
# the tool installed from build tree $1: two programs with `make -j2` carry one
# stamp, in their images' names and compiled in; a second make runs nothing
# but gen; a new stamp recompiles one file per program and leaves one image
# each; clean removes it all; the firmware variant makes raw binaries; and a
# stamp full of pattern characters is still handled as a name.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/stamped-build.sh
source "$here/../stamped-build.sh"

install_tool "$1"
copy_project "$here"
doc_block "$here/../../docs/make-meson.md" make 1 >"$tmp/src/Makefile"
cd "$tmp/src"

# check_programs STAMP
check_programs() {
  for p in app other; do
    expect_stamp_dir "stamp/$p" "$1" ../version.h
    expect_images "stamp/$p" "./$p" "$1"
  done
}

run_build "$FIRST" make -j2
check_programs "Made_V1.2_$FIRST_CODE"
linked=$(stat -c %Y.%s app other)
sleep 1
run_build "$FIRST" make -j2
expect_nothing_rebuilt "buildstamp gen version.h"
[ "$(stat -c %Y.%s app other)" = "$linked" ] || fail "a program was relinked"

run_build "$SECOND" make -j2
if [ "$(grep -c -- ' -c ' "$tmp/log")" -ne 2 ] || [ "$(grep -c -- '-c stamp.c' "$tmp/log")" -ne 2 ]; then
  cat "$tmp/log"
  fail "a new stamp recompiled more than stamp.c"
fi
check_programs "Made_V1.2_$SECOND_CODE"

run_build "$FIRST" make clean
[ "$(ls)" = "$(printf 'Makefile\nmain.c\nstamp.c\nversion.cfg')" ] || fail "clean left $(ls)"

# The firmware variant: the image is the raw binary.
run_build "$FIRST" make -j2 "MAKE_IMAGE=objcopy -O binary"
objcopy -O binary app "$tmp/app.raw"
cmp "$tmp/app.raw" "stamp/app/Made_V1.2_$FIRST_CODE.bin" || fail "not the raw binary"
run_build "$FIRST" make clean

# Pattern and list characters in the stamp: one image, the current one.
printf 'project: A[1];B*\nversion: 1.2\n' >version.cfg
run_build "$FIRST" make -j2
run_build "$SECOND" make -j2
for p in app other; do
  expect_images "stamp/$p" "./$p" "A[1];B*_V1.2_$SECOND_CODE"
done
echo "make: one stamp per make, one image per program, a second make only stamps"
