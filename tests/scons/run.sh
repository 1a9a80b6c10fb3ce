#!/usr/bin/env bash
# Builds the SCons project of docs/scons.md, copied from the page, with the
# tool installed from build tree $1: the program prints the stamp its set is
# named for; a second scons in the same minute compiles nothing; a new minute
# recompiles the stamp's object alone; a deleted file of the set comes back;
# -j2 on a fresh tree; a CacheDir never hands out gen's files or a set; the
# held mode; scons -c; install; and the refusals at read time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
doc="$here/../../docs/scons.md"
# shellcheck source=tests/stamped-build.sh
source "$here/../stamped-build.sh"

install_tool "$1"
export PATH="$tmp/prefix/bin:$PATH" BUILDSTAMP_SCONS=$tmp/prefix/share/buildstamp/scons
# page_file NAME: the fenced block after the page's line "`NAME`:".
page_file() {
  awk -v name="\`$1\`:" '$0 == name { want = 1; next }
    want && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$doc"
}
mkdir "$tmp/src"
for file in SConstruct main.c version.cfg; do
  page_file "$file" >"$tmp/src/$file"
  [ -s "$tmp/src/$file" ] || fail "the page has no $file"
done
cd "$tmp/src"

first=App_V1.0_$FIRST_CODE
second=App_V1.0_$SECOND_CODE
# expect_set STAMP: the program prints STAMP, and its set holds it alone.
expect_set() {
  [ "$(./app)" = "app $1" ] || fail "app prints $(./app)"
  [ "$(cat build/buildstamp/app/version.txt)" = "$1" ] || fail "version.txt"
  [ "$(cd build/buildstamp/app && ls)" = "$1.bin
$1.hex
version.txt" ] || fail "the set holds $(ls build/buildstamp/app)"
  cmp app "build/buildstamp/app/$1.bin" || fail "the image"
  cmp app.hex "build/buildstamp/app/$1.hex" || fail "the .hex"
}
# expect_nothing_built: the last scons compiled and linked nothing, and
# stamped no set.
expect_nothing_built() {
  if grep -E ' -c | -o app|buildstamp image' "$tmp/log"; then fail "a build with nothing new rebuilt"; fi
}

# SOURCE_DATE_EPOCH reaches gen through SCons' clean environment.
run_build "$FIRST" scons -Q
expect_set "$first"
run_build "$FIRST" scons -Q
expect_nothing_built

# A dry run of a new minute writes nothing.
before=$(ls -lR --time-style=full-iso build; cat build/buildstamp/version.h)
run_build "$SECOND" scons -Q -n
[ "$(ls -lR --time-style=full-iso build; cat build/buildstamp/version.h)" = "$before" ] ||
  fail "scons -n wrote files"

# A new minute: the stamp's object alone recompiles, the program relinks,
# and the new set replaces the old.
run_build "$SECOND" scons -Q
expect_set "$second"
compiled=$(grep -c ' -c ' "$tmp/log" || true)
[ "$compiled" = 1 ] || { cat "$tmp/log"; fail "$compiled compiles for a new stamp"; }

# A file of the set deleted: the next scons puts it back.
rm "build/buildstamp/app/$second.hex"
run_build "$SECOND" scons -Q
expect_set "$second"

# Held: a new minute alone restamps nothing.
run_build "$FIRST" scons -Q BUILDSTAMP_HOLD=1
expect_set "$second"
expect_nothing_built

# scons -c removes the sets, and gen's files.
run_build "$SECOND" scons -Q -c
[ ! -e build/buildstamp/app ] || fail "scons -c left the set"
[ ! -e build/buildstamp/version.h ] || fail "scons -c left version.h"

# -j2 on a fresh tree.
run_build "$FIRST" scons -Q -j2
expect_set "$first"

# install, through the tool.
run_build "$FIRST" scons -Q install PREFIX="$tmp/installed"
cmp app "$tmp/installed/share/app/images/app_$first.bin" || fail "install"
cmp app.hex "$tmp/installed/share/app/images/app_$first.hex" || fail "install .hex"

# A CacheDir: a clean build of a new minute takes the objects of main.c from
# it, never gen's files or a set of the old stamp.
cp SConstruct SConstruct.page
printf "CacheDir('%s/cache')\n" "$tmp" >>SConstruct
run_build "$FIRST" scons -Q -c
run_build "$FIRST" scons -Q
expect_set "$first"
for epoch in "$SECOND" "$FIRST"; do
  run_build "$epoch" scons -Q -c
  run_build "$epoch" scons -Q
  grep -q 'Retrieved .*main.o' "$tmp/log" || { cat "$tmp/log"; fail "the cache served nothing"; }
  # The stamp's object of the same header may come from it; gen's files and
  # a set's version.txt never.
  if grep -E 'Retrieved .*version\.(h|txt|cfg)' "$tmp/log"; then fail "the cache served gen's files or a set"; fi
done
expect_set "$first"
cp SConstruct.page SConstruct

# Refused as the SConstruct is read: two sets of one name, an image without
# an extension.
# case | lines added | the message
cases=(
  "twice|env.BuildstampTarget(app)|BuildstampTarget(app): app makes the set of that name already"
  "no extension|env.BuildstampTarget(app, images=['notes'], name='other')|BuildstampTarget(other): images notes has no extension"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name line message <<<"$c"
  cp SConstruct.page SConstruct
  printf '%s\n' "$line" >>SConstruct
  if SOURCE_DATE_EPOCH=$FIRST scons -Q >"$tmp/log" 2>&1; then fail "$name: scons passed"; fi
  grep -qF "$message" "$tmp/log" || { cat "$tmp/log"; fail "$name: the message"; }
done
echo "scons: the page's project built, restamped, held, cleaned, cached, installed, and its misuses refused"
