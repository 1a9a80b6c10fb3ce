#!/usr/bin/env bash
# Builds the two-program Makefile of this directory with the tool installed
# from build tree $1, as the Make recipe has it: each program's stamped image
# carries the stamp compiled into it, a second make (same stamp) runs nothing
# but the stamp step, and a new stamp leaves one image per program.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../stamped-build.sh"

install_tool "$1"
copy_project "$here"
cd "$tmp/src"

run_build "$FIRST" make -j2
for p in app other; do
  expect_stamp_dir "stamp/$p" "Made_V1.2_$FIRST_CODE"
  expect_images "stamp/$p" "./$p" "Made_V1.2_$FIRST_CODE"
done
linked=$(stat -c %Y.%s app other)
sleep 1
run_build "$FIRST" make -j2
expect_nothing_rebuilt "buildstamp gen version.h"
[ "$(stat -c %Y.%s app other)" = "$linked" ] || fail "a program was relinked"

run_build "$SECOND" make -j2
for p in app other; do
  expect_stamp_dir "stamp/$p" "Made_V1.2_$SECOND_CODE"
  expect_images "stamp/$p" "./$p" "Made_V1.2_$SECOND_CODE"
done
echo "make: one stamped image per program, a second make only stamps"
