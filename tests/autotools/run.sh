#!/usr/bin/env bash
# Builds the autotools project of docs/autotools.md, each file taken from the
# page, with the tool installed from build tree $1: autoreconf with automake's
# -Wall -Werror; in the source tree and from a read-only source tree in
# another directory (VPATH); -j8 with a slow BUILT_SOURCES rule; flags on
# make's command line; install-strip on a fresh tree and in a new minute;
# version.cfg.in edited; make distcheck; its tarball where the tool is not
# installed; and BUILDSTAMP_INIT([required]) without the tool.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/stamped-build.sh
source "$here/../stamped-build.sh"
doc="$here/../../docs/autotools.md"

install_tool "$1"
export PATH="$tmp/prefix/bin:$PATH" ACLOCAL_PATH=$tmp/prefix/share/aclocal
# page_file NAME: the fenced block after the page's line "`NAME`:".
page_file() {
  awk -v name="\`$1\`:" '$0 == name { want = 1; next }
    want && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$doc"
}
mkdir "$tmp/hello"
for file in configure.ac Makefile.am version.cfg.in stamp.c hello.c; do
  page_file "$file" >"$tmp/hello/$file"
  [ -s "$tmp/hello/$file" ] || fail "the page has no $file"
done
cd "$tmp/hello"
autoreconf -i >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "autoreconf"; }
if grep -v ': installing ' "$tmp/log"; then fail "autoreconf warned"; fi
git_like_copy=$tmp/pristine
cp -R "$tmp/hello" "$git_like_copy"

stamp=hello_V2.1_$FIRST_CODE
# expect_set DIR STAMP: DIR's program prints STAMP, and its set holds it alone.
expect_set() {
  [ "$("$1/hello")" = "hello $2" ] || fail "$1/hello prints $("$1/hello")"
  [ "$(cat "$1/build/buildstamp/hello/version.txt")" = "$2" ] || fail "$1: version.txt"
  [ "$(cd "$1/build/buildstamp/hello" && ls)" = "$2.bin
version.txt" ] || fail "$1: the set holds $(ls "$1/build/buildstamp/hello")"
  cmp "$1/hello" "$1/build/buildstamp/hello/$2.bin" || fail "$1: the image"
}

# In the source tree, flags on make's command line.
run_build "$FIRST" ./configure
if grep -q 'building unstamped' "$tmp/log"; then fail "configure did not find the tool"; fi
run_build "$FIRST" make -j8 CPPFLAGS=-DNDEBUG CFLAGS=-O1
expect_set . "$stamp"
if grep -q 'overriding recipe' "$tmp/log"; then cat "$tmp/log"; fail "make warned"; fi

# An edit of version.cfg.in restamps.
sed -i 's/^version: .*/version: 2.1.1/' version.cfg.in
run_build "$FIRST" make
expect_set . "hello_V2.1.1_$FIRST_CODE"
if grep -q 'overriding recipe' "$tmp/log"; then cat "$tmp/log"; fail "make warned"; fi
cd "$tmp"

# VPATH from a read-only source tree, -j8 with a BUILT_SOURCES rule that takes
# its time: the stamp waits for it as the compiles do.
cp -R "$git_like_copy" "$tmp/slow"
cat >>"$tmp/slow/Makefile.am" <<'AM'
BUILT_SOURCES = slow.h
slow.h:
	sleep 1 && echo '#define SLOW 1' >$@
CLEANFILES = slow.h
AM
sed -i 's/#include <stdio.h>/#include <stdio.h>\n#include "slow.h"/' "$tmp/slow/hello.c"
(cd "$tmp/slow" && autoreconf -i >"$tmp/log" 2>&1) || { cat "$tmp/log"; fail "autoreconf, slow"; }
chmod -R a-w "$tmp/slow"
mkdir "$tmp/vpath"
cd "$tmp/vpath"
run_build "$FIRST" ../slow/configure
run_build "$FIRST" make -j8
expect_set . "$stamp"
cd "$tmp"
chmod -R u+w "$tmp/slow"

# install-strip on a fresh tree: the stripped program that it installs is the
# program in the installed set; in a new minute, the new stamp.
cp -R "$git_like_copy" "$tmp/strip"
cd "$tmp/strip"
run_build "$FIRST" ./configure --prefix=/usr
run_build "$FIRST" make install-strip DESTDIR="$tmp/stage"
images=$tmp/stage/usr/share/hello/images
[ "$(ls "$images")" = "hello_$stamp.bin" ] || fail "installed $(ls "$images")"
cmp "$tmp/stage/usr/bin/hello" "$images/hello_$stamp.bin" || fail "the installed set's program"
grep -q ', stripped' <<<"$(file "$tmp/stage/usr/bin/hello")" || fail "install-strip stripped nothing"
later=hello_V2.1_01090939
run_build $((FIRST + 60)) make install-strip DESTDIR="$tmp/stage"
cmp "$tmp/stage/usr/bin/hello" "$images/hello_$later.bin" || fail "a new minute's install-strip"
[ "$("$tmp/stage/usr/bin/hello")" = "hello $later" ] || fail "the installed program's stamp"
run_build $((FIRST + 60)) make uninstall DESTDIR="$tmp/stage"
[ "$(ls "$images")" = "hello_$stamp.bin" ] || fail "uninstall left $(ls "$images")"
cd "$tmp"

# A program renamed as it installs (--program-prefix): its set is installed
# from the renamed program, under its name, and uninstalled.
cp -R "$git_like_copy" "$tmp/renamed"
cd "$tmp/renamed"
run_build "$FIRST" ./configure --prefix=/usr --program-prefix=x-
run_build "$FIRST" make install DESTDIR="$tmp/renamed-stage"
images=$tmp/renamed-stage/usr/share/hello/images
cmp "$tmp/renamed-stage/usr/bin/x-hello" "$images/x-hello_$stamp.bin" || fail "the renamed program's set"
run_build "$FIRST" make uninstall DESTDIR="$tmp/renamed-stage"
[ -z "$(ls "$images")" ] || fail "uninstall of the renamed program left $(ls "$images")"
cd "$tmp"

# A program with a dash in its name, in sbin: its objects find the header
# (automake's canonical name for it), and its set is installed from sbindir.
cp -R "$git_like_copy" "$tmp/dashed"
cd "$tmp/dashed"
sed -i 's/^bin_PROGRAMS = hello$/sbin_PROGRAMS = hello-world/; s/^hello_SOURCES/hello_world_SOURCES/; s/^BUILDSTAMP_TARGETS = hello$/BUILDSTAMP_TARGETS = hello-world/' Makefile.am
grep -qx 'sbin_PROGRAMS = hello-world' Makefile.am || fail "the dashed Makefile.am"
autoreconf >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "autoreconf, dashed"; }
run_build "$FIRST" ./configure --prefix=/usr
run_build "$FIRST" make install DESTDIR="$tmp/dashed-stage"
[ "$(./hello-world)" = "hello $stamp" ] || fail "hello-world prints $(./hello-world)"
cmp "$tmp/dashed-stage/usr/sbin/hello-world" \
  "$tmp/dashed-stage/usr/share/hello/images/hello-world_$stamp.bin" || fail "the dashed program's set"
cd "$tmp"

# A checkout on a machine without the tool: with buildstamp.m4 copied into
# the project's m4/, as the page says, autoreconf runs and the build is
# unstamped.
mkdir "$tmp/checkout"
for file in configure.ac Makefile.am version.cfg.in stamp.c hello.c; do
  page_file "$file" >"$tmp/checkout/$file"
done
cd "$tmp/checkout"
page_block=$(awk '/^## A checkout without the tool/ { want = 1 } want && /^```sh$/ { inside = 1; next }
  inside && /^```$/ { exit } inside { print }' "$doc")
[ -n "$page_block" ] || fail "the page has no checkout recipe"
BUILDSTAMP_PREFIX=$tmp/prefix bash -euc "$page_block" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "the checkout recipe"; }
without=$(printf '%s' "$PATH" | tr ':' '\n' | grep -vxF "$tmp/prefix/bin" | paste -sd :)
PATH=$without ACLOCAL_PATH='' run_build "$FIRST" autoreconf -i
PATH=$without run_build "$FIRST" ./configure
PATH=$without run_build "$FIRST" make
[ "$(./hello)" = "hello unstamped" ] || fail "the checkout's hello prints $(./hello)"
cd "$tmp"

# make distcheck, and its tarball where the tool is not installed.
cp -R "$git_like_copy" "$tmp/dist"
cd "$tmp/dist"
run_build "$FIRST" ./configure
run_build "$FIRST" make distcheck
grep -q "^installed: .*/share/hello/images/hello_$stamp.bin$" "$tmp/log" ||
  { cat "$tmp/log"; fail "distcheck installed no set"; }
mkdir "$tmp/elsewhere"
tar -xzf hello-2.1.tar.gz -C "$tmp/elsewhere"
cd "$tmp/elsewhere/hello-2.1"
without=$(printf '%s' "$PATH" | tr ':' '\n' | grep -vxF "$tmp/prefix/bin" | paste -sd :)
PATH=$without run_build "$FIRST" ./configure --prefix=/usr
grep -q 'buildstamp not found: building unstamped' "$tmp/log" || { cat "$tmp/log"; fail "no warning"; }
PATH=$without run_build "$FIRST" make -j8
[ "$(./hello)" = "hello unstamped" ] || fail "the tarball's hello prints $(./hello)"
PATH=$without run_build "$FIRST" make install DESTDIR="$tmp/tarball-stage"
[ ! -e "$tmp/tarball-stage/usr/share/hello" ] || fail "an unstamped build installed a set"
[ ! -e build ] || fail "an unstamped build made a stamp directory"

# BUILDSTAMP_INIT([required]) stops configure where the tool is missing.
cd "$tmp/hello"
sed -i 's/^BUILDSTAMP_INIT$/BUILDSTAMP_INIT([required])/' configure.ac
autoreconf >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "autoreconf, required"; }
if PATH=$without ./configure >"$tmp/log" 2>&1; then fail "configure passed without the tool"; fi
grep -q 'error: buildstamp and its buildstamp.mk are required' "$tmp/log" ||
  { cat "$tmp/log"; fail "the required message"; }
echo "autotools: the page's project built in-tree, VPATH read-only, -j8 with BUILT_SOURCES, install-strip, distcheck, its tarball without the tool"
