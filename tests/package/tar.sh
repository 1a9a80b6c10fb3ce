#!/usr/bin/env bash
# Makes the .tar.gz from release build tree $1 with cpack and checks it as a
# user of any distribution gets it: one top directory with bin/, the man page,
# the CMake package and LICENSE; a static and stripped executable for its
# machine; the unpacked tool on the example; and, on this machine, the unpacked
# directory as CMAKE_PREFIX_PATH of the consumer project.
set -euo pipefail
# shellcheck source=tests/package/common.sh
source "$(dirname "$0")/common.sh"

top=buildstamp-$version-linux-$rpm_arch
archive=$tmp/out/$top.tar.gz
make_package TGZ "$(basename "$archive")"

expect_files "$top/LICENSE
$top/README.md
$(doc_page_files "$top/docs")
$top/bin/buildstamp
$(cmake_package_files "$top/share/cmake/buildstamp")
$top/share/aclocal/buildstamp.m4
$top/share/buildstamp/arduino/platform.local.txt
$top/share/buildstamp/buildstamp.mk
$top/share/buildstamp/meson/meson.build
$top/share/buildstamp/meson/stamp.c
$top/share/buildstamp/scons/buildstamp.py
$top/share/buildstamp/stamp.c
$top/share/doc/buildstamp/CHANGELOG.md
$top/share/doc/buildstamp/README.md
$(doc_page_files "$top/share/doc/buildstamp/docs")
$top/share/man/man1/buildstamp.1.gz" "$(tar -tzf "$archive" | grep -v '/$')"
# Whoever unpacks it owns the files; modes for everyone to read and run.
[ "$(tar -tvzf "$archive" "$top/bin/buildstamp" | awk '{ print $1 }')" = -rwxr-xr-x ] ||
  fail "the executable's mode"

mkdir "$tmp/unpacked"
tar -xzf "$archive" -C "$tmp/unpacked"
dir=$tmp/unpacked/$top
check_executable "$dir/bin/buildstamp"
check_man_page "$dir/share/man/man1/buildstamp.1.gz"
cmp "$root/LICENSE" "$dir/LICENSE" || fail "the licence"
run_example "$dir/bin/buildstamp"
if ! is_native; then
  echo "tar: $(basename "$archive") holds the files and a tool that stamps under ${runner[*]}"
  exit 0
fi

cp -R "$root/tests/consumer" "$tmp/consumer"
cmake -S "$tmp/consumer" -B "$tmp/consumer/build" -DCMAKE_PREFIX_PATH="$dir" >"$tmp/log" 2>&1 ||
  { cat "$tmp/log"; fail "consumer configure"; }
grep -q "^buildstamp_DIR:PATH=$dir/share/cmake/buildstamp$" \
  "$tmp/consumer/build/CMakeCache.txt" || fail "found another buildstamp package"
run_build "$FIRST" cmake --build "$tmp/consumer/build"
expect_images "$tmp/consumer/build/buildstamp/app" "$tmp/consumer/build/app" \
  "Consumer_V2.3.4_$FIRST_CODE"
echo "tar: $(basename "$archive") unpacked anywhere stamps and serves CMake"
