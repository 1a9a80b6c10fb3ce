#!/usr/bin/env bash
# Makes the Windows zip from build tree $1 with cpack and checks it as a user
# gets it: the files it holds, a stripped x86-64 console buildstamp.exe, and
# that the exe, unpacked, stamps and renames an image (under $BUILDSTAMP_RUNNER,
# Wine).
set -euo pipefail
# shellcheck source=tests/package/common.sh
source "$(dirname "$0")/common.sh"

top=buildstamp-$version-win64
zip=$tmp/out/$top.zip
make_package ZIP "$(basename "$zip")"

expect_files "$top/LICENSE
$top/README.md
$(doc_page_files "$top/docs")
$top/bin/buildstamp.exe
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
$(doc_page_files "$top/share/doc/buildstamp/docs")" "$(unzip -Z1 "$zip" | grep -v '/$')"

unzip -q "$zip" -d "$tmp/unpacked"
exe="$tmp/unpacked/$top/bin/buildstamp.exe"
# Captured first, then matched: grep -q stopping early under pipefail could
# kill the writer and turn a match into a failure.
sections=$(x86_64-w64-mingw32-objdump -h "$exe")
symbols=$(x86_64-w64-mingw32-objdump -t "$exe")
description=$(file -b "$exe")
[[ "$description" == "PE32+ executable (console) x86-64"*", for MS Windows"* ]] ||
  fail "not a Windows x86-64 console program: $description"
if [[ "$sections" == *.debug* ]]; then fail "debug sections"; fi
[[ "$symbols" == *"no symbols"* ]] || fail "the exe is not stripped"

mkdir -p "$tmp/work/out"
cd "$tmp/work"
printf 'project:Zipped\nversion:1.0\n' >version.cfg
printf 'image' >out/app.elf
SOURCE_DATE_EPOCH=$FIRST "${runner[@]}" "$exe" gen >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail gen; }
"${runner[@]}" "$exe" mv 'out\app.elf' >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail mv; }
[ "$(cat "out/Zipped_V1.0_$FIRST_CODE.bin")" = image ] || fail "the stamped image"
grep -q '"Zipped_V1.0_'"$FIRST_CODE"'"' version.h || fail "the header"
echo "zip: $(basename "$zip") holds a stripped exe that stamps and renames"
