#!/usr/bin/env bash
# Installs the tool from build tree $1 into a temporary prefix, builds the
# consumer project against it, and checks that the image bears the stamp that
# was compiled into it.
set -euo pipefail
build_tree=$1
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build_tree" --prefix "$tmp/prefix" >/dev/null
test -x "$tmp/prefix/bin/buildstamp"
test -f "$tmp/prefix/share/man/man1/buildstamp.1"

# The source tree is copied so that a write into it would show.
cp -R "$here" "$tmp/src"
rm "$tmp/src/run.sh"
cmake -S "$tmp/src" -B "$tmp/build" -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
cmake --build "$tmp/build"

stamp=$(cat "$tmp/build/buildstamp/app/version.txt")
case "$stamp" in
  Consumer_V2.3.4_????????) ;;
  *) echo "unexpected stamp '$stamp'"; exit 1 ;;
esac
image="$tmp/build/$stamp.bin"
test -x "$image"
test ! -e "$tmp/build/app"
test "$("$image")" = "$stamp"
diff -r "$here" "$tmp/src" | grep -v '^Only in .*: run.sh$' && exit 1
echo "image $stamp.bin prints its own stamp"
