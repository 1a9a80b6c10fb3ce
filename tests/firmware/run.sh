#!/usr/bin/env bash
# Builds the firmware example as a firmware team would: the tool installed from
# build tree $1, the arm-none-eabi toolchain file, Ninja, the package found the
# way the README shows, and a board SDK that builds with --gc-sections and
# changes each ELF after the link. Checks that each program's stamp directory
# lies under the top of the build tree and holds the stamped set: the raw
# binary of the finished ELF, and for hello its ELF and .hex; that the stamp is
# in the image even where no code names it; that QEMU runs each image; that a
# build with nothing new recompiles nothing, and a new minute recompiles only
# the stamp's sources and leaves no older file.
set -euo pipefail
build_tree=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/stamped-build.sh
source "$root/tests/stamped-build.sh"

# docs/firmware.md shows hello's CMakeLists.txt and its version record as they are.
diff <(doc_block "$root/docs/firmware.md" cmake 1) "$root/example/firmware/hello/CMakeLists.txt" ||
  fail "docs/firmware.md's hello/CMakeLists.txt"
diff <(doc_block "$root/docs/firmware.md" c 1) "$root/example/firmware/hello/version_record.c" ||
  fail "docs/firmware.md's hello/version_record.c"

install_tool "$build_tree"
cp -R "$root/example/firmware" "$tmp/src"
b=$tmp/build
cmake -S "$tmp/src" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$tmp/src/arm-none-eabi.cmake" \
  -DCMAKE_PREFIX_PATH="$tmp/prefix" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail configure; }

# count TEXT FILE: how many times TEXT stands in FILE.
count() {
  grep -o -a -F -- "$1" "$2" | wc -l
}

# expect_set PROGRAM STAMP EXTENSIONS...: the stamp directory of PROGRAM holds
# version.txt naming STAMP, and STAMP.bin, the raw binary of the
# finished ELF, and STAMP<ext> for each further extension, equal to the file
# the build made.
expect_set() {
  local program=$1 stamp=$2
  shift 2
  local dir="$b/buildstamp/$program" elf="$b/$program/$program.elf"
  local expected="$stamp.bin" ext
  for ext in "$@"; do expected="$expected $stamp$ext"; done
  expected="$expected version.txt"
  # shellcheck disable=SC2012 # the names are the tool's and the test's
  [ "$(cd "$dir" && LC_ALL=C ls | tr '\n' ' ')" = "$expected " ] ||
    fail "$dir holds $(ls -A "$dir"), not $expected"
  [ "$(cat "$dir/version.txt")" = "$stamp" ] || fail "$dir/version.txt"
  [ "$(head -c 4 "$elf" | od -An -c | tr -d ' ')" = '177ELF' ] || fail "no ELF at $elf"
  arm-none-eabi-objcopy -O binary "$elf" "$tmp/expected.bin"
  cmp "$tmp/expected.bin" "$dir/$stamp.bin" || fail "$program: the image is not the finished ELF's"
  [ "$(count PARTITION-TABLE! "$dir/$stamp.bin")" = 1 ] || fail "$program: no partition table"
  for ext in "$@"; do
    cmp "$b/$program/$program$ext" "$dir/$stamp$ext" || fail "$program: $stamp$ext"
  done
}

# board_version PROGRAM: the text that the board's version record points at
# in the program's current image, read as the board's tools read it: the
# record (a tag, then the text's address) from the ELF, the text from the raw
# image, which begins at address 0.
board_version() {
  local dir="$b/buildstamp/$1" words tag address
  # objcopy renames its output into place: written to a file of the test's
  # own, never through /dev/stdout, which it would replace where that leads
  # to a regular file.
  arm-none-eabi-objcopy -O binary --only-section=.board_info "$b/$1/$1.elf" "$tmp/board_info"
  words=$(od -An -tx4 -v "$tmp/board_info")
  read -r tag address <<<"$words"
  [ "$tag" = 53524556 ] || { echo "no record (tag $tag)"; return; }
  tail -c +$((16#$address + 1)) "$dir/$(cat "$dir/version.txt").bin" | head -c 64 | tr '\0' '\n' | head -n 1
}

# run_image PROGRAM: what the program's current raw image prints under QEMU.
run_image() {
  local dir="$b/buildstamp/$1"
  qemu_output "$dir/$(cat "$dir/version.txt").bin"
}

run_build "$FIRST" cmake --build "$b"
cat "$tmp/log"
stamp="Firmware_V0.3.1_$FIRST_CODE"
expect_set hello "$stamp" .elf .hex
expect_set quiet "$stamp"
[ "$(run_image hello)" = "$stamp" ] || fail "hello printed '$(cat "$tmp/qemu.err")'"
[ "$(run_image quiet)" = "quiet" ] || fail "quiet printed '$(cat "$tmp/qemu.err")'"
# quiet never names the stamp; hello prints it, and the board's record
# points at it, as the board's tools read it.
[ "$(count "$stamp" "$b/buildstamp/quiet/$stamp.bin")" = 1 ] || fail "quiet: the stamp is not in the image once"
[ "$(count "$stamp" "$b/buildstamp/hello/$stamp.bin")" = 1 ] || fail "hello: the stamp is not in the image once"
[ "$(board_version hello)" = "$stamp" ] || fail "hello: the board's record names '$(board_version hello)'"

linked=$(stat -c %Y.%s "$b/hello/hello.elf" "$b/quiet/quiet.elf")
sleep 1
run_build "$FIRST" cmake --build "$b"
expect_nothing_rebuilt 'buildstamp_gen\|gen version\.h'
[ "$(stat -c %Y.%s "$b/hello/hello.elf" "$b/quiet/quiet.elf")" = "$linked" ] || fail "an ELF was relinked"

run_build "$SECOND" cmake --build "$b"
compiled=$(grep 'Building C object' "$tmp/log" | awk '{ print $NF }' | sed 's#.*/##' | sort | tr '\n' ' ')
object=$(cd "$b" && echo buildstamp_*.c).obj
# The two programs' settings agree: they share one object of the stamp's
# source, compiled once.
[ "$compiled" = "$object " ] ||
  { cat "$tmp/log"; fail "a new minute compiled $compiled"; }
stamp="Firmware_V0.3.1_$SECOND_CODE"
expect_set hello "$stamp" .elf .hex
expect_set quiet "$stamp"
[ "$(run_image hello)" = "$stamp" ] || fail "hello printed '$(cat "$tmp/qemu.err")' after a new minute"
[ "$(board_version hello)" = "$stamp" ] || fail "hello: the board's record after a new minute"
# The page's plain symbol beside a compressed record: kept through
# --gc-sections by the link option the page names, though no code names it.
keep=$(grep -o -- '-Wl,--undefined=buildstamp_stamp' "$root/docs/firmware.md" | head -n 1)
[ -n "$keep" ] || fail "docs/firmware.md names no link option for the plain symbol"
mkdir "$tmp/plain-symbol"
doc_block "$root/docs/firmware.md" c 3 >"$tmp/plain-symbol/stamp.c"
printf '#define CONFIG_VERSION "%s"\n' "$stamp" >"$tmp/plain-symbol/version.h"
printf 'int main(void) { return 0; }\n' >"$tmp/plain-symbol/main.c"
(cd "$tmp/plain-symbol" && cc -Os -ffunction-sections -fdata-sections -Wl,--gc-sections "$keep" \
  -o app main.c stamp.c) || fail "the plain symbol's program"
"$tmp/prefix/bin/buildstamp" show --stamp "$stamp" "$tmp/plain-symbol/app" >"$tmp/log" || { cat "$tmp/log"; fail "the plain symbol was dropped"; }
echo "firmware: $stamp.bin, .elf and .hex stamped from the finished ELF; the stamp kept in every image"
