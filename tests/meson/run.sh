#!/usr/bin/env bash
# Builds the Meson recipe of docs/meson.md, copied from the page, with the
# tool installed from build tree $1 and its Meson directory copied in as the
# page says: two programs and a library carry one stamp, in their images'
# names and compiled in, and a project's own version.h on '.' stays its own;
# the configure gives no warning or notice; a second build runs nothing but
# gen; a new stamp recompiles the stamp's source alone and renames the set of
# a plugin that does not relink; held, a new minute changes nothing and an
# edit of version.cfg restamps; meson install puts each set under DESTDIR as
# the installed target is; a tarball of the project builds unstamped where
# the tool is missing; a stamp full of pattern characters is still a name;
# the same project cross-compiled for Windows stamps and installs alike; and
# a C++ project without C stamps too.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/stamped-build.sh
source "$here/../stamped-build.sh"
doc="$here/../../docs/meson.md"

install_tool "$1"
copy_project "$here"
doc_block "$doc" meson 1 >"$tmp/src/meson.build"
mkdir "$tmp/src/app" "$tmp/src/other" "$tmp/src/decoder"
doc_block "$doc" meson 2 >"$tmp/src/app/meson.build"
sed 's/app/other/g' "$tmp/src/app/meson.build" >"$tmp/src/other/meson.build"
doc_block "$doc" meson 3 >"$tmp/src/decoder/meson.build"
doc_block "$doc" meson 4 >"$tmp/src/meson_options.txt"
(cd "$tmp/src" && cp -R "$tmp/prefix/share/buildstamp/meson" buildstamp)
b=$tmp/src/build

# setup DIR [OPTIONS...]: a configure that must say nothing of warnings,
# deprecations or notices.
setup() {
  meson setup --fatal-meson-warnings "${@:2}" "$1" "$tmp/src" >"$tmp/log" 2>&1 ||
    { cat "$tmp/log"; fail "setup"; }
  if grep -E 'WARNING|DEPRECATION|NOTICE' "$tmp/log"; then fail "the configure warns"; fi
}

# check_sets STAMP: every stamped target's set, and what the programs print.
check_sets() {
  for p in app other; do
    expect_images "$b/buildstamp/$p" "$b/$p/$p" "$1"
    [ "$("$b/$p/$p")" = "own 1, decoder $1, stamped $1" ] || fail "$p prints $("$b/$p/$p")"
  done
  [ "$(cat "$b/buildstamp/libdecoder/version.txt")" = "$1" ] || fail "libdecoder/version.txt"
  cmp "$b/decoder/libdecoder.so" "$b/buildstamp/libdecoder/$1.bin" || fail "the library's image"
  # The program of the library's name, a set of its own.
  expect_images "$b/buildstamp/decoder" "$b/decoder/decoder" "$1"
  [ "$("$b/decoder/decoder")" = "own 1, decoder $1, stamped $1" ] || fail "decoder prints $("$b/decoder/decoder")"
  cmp "$b/decoder/libplugin.so" "$b/buildstamp/plugin/$1.bin" || fail "plugin's image"
}

setup "$b"
run_build "$FIRST" ninja -C "$b"
check_sets "Mesoned_V4.5_$FIRST_CODE"
grep -qxF "stamped: $b/buildstamp/app/Mesoned_V4.5_$FIRST_CODE.bin" "$tmp/log" ||
  { cat "$tmp/log"; fail "no stamped line"; }
if grep -E '^(project|version|length) = ' "$tmp/log"; then fail "gen's lines shown"; fi
linked=$(stat -c %Y.%s "$b/app/app" "$b/other/other" "$b/decoder/libdecoder.so" "$b/decoder/decoder")
sleep 1
run_build "$FIRST" ninja -C "$b"
expect_nothing_rebuilt "buildstamp-gen"
if grep -q image "$tmp/log"; then fail "the image step ran again"; fi
[ "$(stat -c %Y.%s "$b/app/app" "$b/other/other" "$b/decoder/libdecoder.so" "$b/decoder/decoder")" = "$linked" ] ||
  fail "relinked"

# A deleted image is made again in the same minute, without a relink.
rm "$b/buildstamp/app/Mesoned_V4.5_$FIRST_CODE.bin"
run_build "$FIRST" ninja -C "$b"
check_sets "Mesoned_V4.5_$FIRST_CODE"
[ "$(stat -c %Y.%s "$b/app/app" "$b/other/other" "$b/decoder/libdecoder.so" "$b/decoder/decoder")" = "$linked" ] ||
  fail "relinked"

# A new stamp: the stamp's source, and nothing else, compiles in each
# stamped target; the plugin, which does not relink, gets a set of the new
# name all the same.
plugin=$(stat -c %Y.%s "$b/decoder/libplugin.so")
run_build "$SECOND" ninja -C "$b"
if [ "$(grep -c 'Compiling C object' "$tmp/log")" -ne 4 ] ||
  [ "$(grep -c 'Compiling C object .*buildstamp_stamp.c.o' "$tmp/log")" -ne 4 ]; then
  cat "$tmp/log"
  fail "a new stamp recompiled more than the stamp's source"
fi
check_sets "Mesoned_V4.5_$SECOND_CODE"
[ "$(stat -c %Y.%s "$b/decoder/libplugin.so")" = "$plugin" ] || fail "the plugin relinked"

# meson install: each set under DESTDIR in share/images, the installed target
# standing for its image, and runnable as installed.
DESTDIR=$tmp/stage meson install -C "$b" --no-rebuild >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "install"; }
i=$tmp/stage/usr/local
stamp=Mesoned_V4.5_$SECOND_CODE
# The plugin, put unstamped on request, is noted as such beside the sets.
[ "$(cd "$i/share/images" && LC_ALL=C ls -A)" = ".buildstamp-unchecked
app_$stamp.bin
decoder_$stamp.bin
libdecoder_$stamp.bin
other_$stamp.bin
plugin_$stamp.bin" ] || fail "installed $(ls -A "$i/share/images")"
libdir=$(cd "$i" && dirname "$(find lib* -name libdecoder.so)")
cmp "$i/bin/app" "$i/share/images/app_$stamp.bin" || fail "app's installed image"
cmp "$i/$libdir/libdecoder.so" "$i/share/images/libdecoder_$stamp.bin" || fail "the library's installed image"
cmp "$i/bin/decoder" "$i/share/images/decoder_$stamp.bin" || fail "decoder's installed image"
# Only what is tagged runtime: the sets are among it.
DESTDIR=$tmp/stage-runtime meson install -C "$b" --no-rebuild --tags runtime >"$tmp/log" 2>&1 ||
  { cat "$tmp/log"; fail "install --tags runtime"; }
cmp "$i/share/images/app_$stamp.bin" "$tmp/stage-runtime/usr/local/share/images/app_$stamp.bin" ||
  fail "install --tags runtime installed no set"
if readelf -d "$i/share/images/app_$stamp.bin" | grep -E 'R(UN)?PATH'; then
  fail "the installed app keeps the build tree's search path"
fi
[ "$(LD_LIBRARY_PATH="$i/$libdir" "$i/share/images/app_$stamp.bin")" = "own 1, decoder $stamp, stamped $stamp" ] ||
  fail "the installed app"

# Held: the stamp of the last gen stays, and a new minute alone changes no
# file; an edit of version.cfg, and a deleted header, restamp.
meson configure "$b" -Dbuildstamp_hold=true >/dev/null
run_build "$FIRST" ninja -C "$b"
check_sets "Mesoned_V4.5_$SECOND_CODE"
files() {
  find "$b" \( -name '*.o' -o -name '*.so' -o -path "$b/buildstamp/*" -o -name app -o -name other \) \
    -type f -printf '%p %T@\n' | sort
}
before=$(files)
sleep 1
run_build "$FIRST" ninja -C "$b"
[ "$(files)" = "$before" ] || { diff <(echo "$before") <(files); fail "held, a new minute changed files"; }
printf 'project: Mesoned\nversion: 4.6\n' >"$tmp/src/version.cfg"
run_build "$SECOND" ninja -C "$b"
check_sets "Mesoned_V4.6_$SECOND_CODE"
rm "$b/buildstamp/version.h"
run_build "$FIRST" ninja -C "$b"
check_sets "Mesoned_V4.6_$FIRST_CODE"
printf 'project: Mesoned\nversion: 4.5\n' >"$tmp/src/version.cfg"
meson configure "$b" -Dbuildstamp_hold=false >/dev/null

printf 'project: A[1];B*\nversion: 4.5\n' >"$tmp/src/version.cfg"
run_build "$FIRST" ninja -C "$b"
run_build "$SECOND" ninja -C "$b"
check_sets "A[1];B*_V4.5_$SECOND_CODE"
printf 'project: Mesoned\nversion: 4.5\n' >"$tmp/src/version.cfg"

# The project's tarball, built where buildstamp is not installed: the
# targets build and run unstamped, with no image step and no set installed.
(
  cd "$tmp/src"
  rm -rf build
  git init -q
  git add .
  git -c user.name=t -c user.email=t@example.com commit -q -m project
)
setup "$tmp/dist-build"
run_build "$FIRST" meson dist -C "$tmp/dist-build" --no-tests --formats gztar
mkdir "$tmp/unpacked"
tar -xzf "$tmp/dist-build/meson-dist/stamped-undefined.tar.gz" -C "$tmp/unpacked"
without=$(tr ':' '\n' <<<"$PATH" | grep -vxF "$tmp/prefix/bin" | paste -sd:)
u=$tmp/unpacked/stamped-undefined
PATH=$without meson setup --fatal-meson-warnings "$u/build" "$u" >"$tmp/log" 2>&1 ||
  { cat "$tmp/log"; fail "the tarball's setup without buildstamp"; }
PATH=$without run_build "$FIRST" ninja -C "$u/build"
[ "$("$u/build/app/app")" = "own 1, decoder unstamped, stamped unstamped" ] ||
  fail "unstamped, app prints $("$u/build/app/app")"
[ ! -e "$u/build/buildstamp/app" ] || fail "a set without buildstamp"
PATH=$without DESTDIR=$tmp/unstamped meson install -C "$u/build" >"$tmp/log" 2>&1 ||
  { cat "$tmp/log"; fail "the unstamped install"; }
test -x "$tmp/unstamped/usr/local/bin/app" || fail "the unstamped install lost the program"
[ ! -e "$tmp/unstamped/usr/local/share/images" ] || fail "images installed without buildstamp"
# A release build that must be stamped stops there instead.
if PATH=$without meson setup -Dbuildstamp=enabled "$u/required" "$u" >"$tmp/log" 2>&1; then
  fail "-Dbuildstamp=enabled configured without the tool"
fi
grep -q 'Program .buildstamp. not found' "$tmp/log" || { cat "$tmp/log"; fail "the enabled feature's message"; }
# The same project for Windows, cross-compiled with MinGW-w64: each set holds
# the .exe or .dll, stamped inside, and the install puts the DLL's set beside
# it as Windows installs a DLL.
cat >"$tmp/mingw.ini" <<'CROSS'
[binaries]
c = 'x86_64-w64-mingw32-gcc-posix'
ar = 'x86_64-w64-mingw32-gcc-ar-posix'
strip = 'x86_64-w64-mingw32-strip'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
CROSS
w=$tmp/windows
setup "$w" --cross-file "$tmp/mingw.ini"
run_build "$FIRST" ninja -C "$w"
stamp=Mesoned_V4.5_$FIRST_CODE
cmp "$w/app/app.exe" "$w/buildstamp/app/$stamp.bin" || fail "app.exe's image"
cmp "$w/decoder/libdecoder.dll" "$w/buildstamp/libdecoder/$stamp.bin" || fail "the DLL's image"
buildstamp show "$w/buildstamp/app" "$w/buildstamp/libdecoder" >"$tmp/log" || { cat "$tmp/log"; fail "show"; }
DESTDIR=$tmp/stage-windows meson install -C "$w" --no-rebuild >"$tmp/log" 2>&1 ||
  { cat "$tmp/log"; fail "the Windows install"; }
i=$tmp/stage-windows/usr/local
cmp "$i/bin/app.exe" "$i/share/images/app_$stamp.bin" || fail "app.exe's installed image"
cmp "$i/bin/libdecoder.dll" "$i/share/images/libdecoder_$stamp.bin" || fail "the DLL's installed image"
# A C++ project without C: the stamp's source compiles as C++.
c=$tmp/cxx
mkdir -p "$c/src"
cp -R "$tmp/prefix/share/buildstamp/meson" "$c/src/buildstamp"
printf 'project: Cxx\nversion: 1\n' >"$c/src/version.cfg"
cat >"$c/src/meson.build" <<'MESON'
project('cxx', 'cpp', meson_version: '>= 0.55')
buildstamp_language = 'cpp'
subdir('buildstamp')
executable('app', 'main.cpp', dependencies: buildstamp_dep)
MESON
cat >"$c/src/main.cpp" <<'CXX'
#include <cstdio>
#include "version.h"
extern "C" const char buildstamp_stamp[];
int main() { std::printf("%s %s\n", buildstamp_stamp, CONFIG_VERSION); }
CXX
meson setup --fatal-meson-warnings "$c/build" "$c/src" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "C++ setup"; }
run_build "$FIRST" ninja -C "$c/build"
[ "$("$c/build/app")" = "Cxx_V1_$FIRST_CODE Cxx_V1_$FIRST_CODE" ] || fail "the C++ app prints $("$c/build/app")"

echo "meson: one stamp per build, one set per target, installed as installed, unstamped without the tool, for Windows too"
