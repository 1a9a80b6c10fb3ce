#!/usr/bin/env bash
# The Make include as mingw32-make runs it under cmd.exe: make's SHELL is
# nosh beside this script, which takes each recipe line as plain words, and
# the tool is the command $1 (the Windows build under Wine, or the native one).
# One make stamps both programs with one gen; a second make runs no image
# step; a deleted image is made again in the same minute; make install puts
# both sets in place.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/stamped-build.sh
source "$here/../stamped-build.sh"
tool=$1
mkdir "$tmp/src"
cp "$here/../make/main.c" "$here/../make/stamp.c" "$tmp/src/"
cp -R "$here" "$tmp/src/no-shell"
cd "$tmp/src/no-shell"
printf 'project: Plain\nversion: 3\n' >version.cfg
# make takes SHELL from its command line only.
run() {
  run_build "$FIRST" make -j2 SHELL="$here/nosh" BUILDSTAMP="$tool" \
    BUILDSTAMP_MK="$here/../../make/buildstamp.mk" "$@"
}
stamp=Plain_V3_$FIRST_CODE

# expect_sets: both programs' sets, equal to what make built.
expect_sets() {
  for p in app other; do
    [ "$(cat "build/buildstamp/$p/version.txt")" = "$stamp" ] || fail "$p/version.txt"
    cmp "$p" "build/buildstamp/$p/$stamp.bin" || fail "$p's image"
    cmp "$p-stamp.o" "build/buildstamp/$p/$stamp.o" || fail "$p's further file"
    [ "$("./$p")" = "stamped $stamp" ] || fail "$p prints $("./$p")"
  done
}

run
expect_sets
[ "$(grep -c '^stamped: .*\.bin \.o' "$tmp/log")" = 2 ] || { cat "$tmp/log"; fail "stamped lines"; }
if grep -E '^(project|version|length) = ' "$tmp/log"; then fail "gen's lines shown"; fi
run
if grep '^stamped: ' "$tmp/log"; then fail "a second make ran an image step"; fi
rm "build/buildstamp/other/$stamp.bin"
run
expect_sets
[ "$(grep -c '^stamped: ' "$tmp/log")" = 1 ] || { cat "$tmp/log"; fail "not other's set alone"; }
# make install: each set under DESTDIR, by its program's name.
run install DESTDIR=stage/
for p in app other; do
  cmp "$p" "stage/images/${p}_$stamp.bin" || fail "$p's installed image"
  cmp "$p-stamp.o" "stage/images/${p}_$stamp.o" || fail "$p's installed further file"
done
echo "make without a shell: one gen, both sets, a deleted image made again, both installed"
