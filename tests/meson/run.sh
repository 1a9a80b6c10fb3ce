#!/usr/bin/env bash
# Builds the two-program Meson project of this directory with the tool
# installed from build tree $1, as the Meson recipe has it: each program's
# stamped image carries the stamp compiled into it, a second build (same
# stamp) runs nothing but the stamp steps, and a new stamp leaves one image per
# program.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../stamped-build.sh"

install_tool "$1"
copy_project "$here"
meson setup "$tmp/src/build" "$tmp/src" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail setup; }
b=$tmp/src/build

run_build "$FIRST" ninja -C "$b"
for p in app other; do
  expect_stamp_dir "$b/$p" "Mesoned_V4.5_$FIRST_CODE"
  expect_images "$b/$p" "$b/$p/$p" "Mesoned_V4.5_$FIRST_CODE"
done
linked=$(stat -c %Y.%s "$b/app/app" "$b/other/other")
sleep 1
run_build "$FIRST" ninja -C "$b"
expect_nothing_rebuilt "Generating app/app-version"
if grep -q image "$tmp/log"; then fail "the image step ran again"; fi
[ "$(stat -c %Y.%s "$b/app/app" "$b/other/other")" = "$linked" ] || fail "relinked"

run_build "$SECOND" ninja -C "$b"
for p in app other; do
  expect_stamp_dir "$b/$p" "Mesoned_V4.5_$SECOND_CODE"
  expect_images "$b/$p" "$b/$p/$p" "Mesoned_V4.5_$SECOND_CODE"
done
echo "meson: one stamped image per program, a second build only stamps"
