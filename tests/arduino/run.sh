#!/usr/bin/env bash
# Builds the sketch of docs/arduino.md, copied from the page, for the Uno with
# Debian's arduino-builder and a copy of its AVR core with the page's hooks
# beside its platform.txt, with the tool installed from build tree $1: the
# set holds the raw .bin, the .hex, the .elf and the .with_bootloader.hex;
# the program prints its stamp in simavr; a second build in the same minute
# keeps the stamp and its set; a new minute restamps; and a sketch without
# version.cfg builds as it did, with the same core.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
doc="$here/../../docs/arduino.md"
# shellcheck source=tests/stamped-build.sh
source "$here/../stamped-build.sh"

install_tool "$1"
export PATH="$tmp/prefix/bin:$PATH"
# page_file NAME: the fenced block after the page's line "`NAME`:".
page_file() {
  awk -v name="\`$1\`:" '$0 == name { want = 1; next }
    want && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$doc"
}
mkdir -p "$tmp/hardware/arduino" "$tmp/Stamped" "$tmp/Blink"
cp -R /usr/share/arduino/hardware/arduino/avr "$tmp/hardware/arduino/"
# The hooks as the page shows them, and as the tool ships them.
page_file platform.local.txt >"$tmp/hardware/arduino/avr/platform.local.txt"
diff <(grep -v '^#' "$tmp/prefix/share/buildstamp/arduino/platform.local.txt") \
  "$tmp/hardware/arduino/avr/platform.local.txt" || fail "the page's hooks are not the shipped ones"
for file in Stamped.ino version.cfg; do
  page_file "Stamped/$file" >"$tmp/Stamped/$file"
  [ -s "$tmp/Stamped/$file" ] || fail "the page has no Stamped/$file"
done
printf 'void setup() { pinMode(13, OUTPUT); }\nvoid loop() { digitalWrite(13, HIGH); }\n' >"$tmp/Blink/Blink.ino"

# build SKETCH EPOCH: the sketch built into $tmp/build-SKETCH. Debian's
# avr-gcc 5 lacks the C++11 DECIMAL_DIG that Debian's core reads: the flag
# stands in for it, as a user of that pair sets it.
build() {
  mkdir -p "$tmp/build-$1"
  run_build "$2" arduino-builder -hardware /usr/share/arduino-builder -hardware "$tmp/hardware" \
    -tools /usr/bin -prefs runtime.tools.avr-gcc.path=/usr \
    -prefs compiler.cpp.extra_flags=-DDECIMAL_DIG=17 -fqbn arduino:avr:uno \
    -build-path "$tmp/build-$1" "$tmp/$1/$1.ino"
}
# expect_set STAMP: the set, each file a copy of the build's, and the stamp
# the program prints.
expect_set() {
  local b="$tmp/build-Stamped" ext
  [ "$(cat "$b/buildstamp/Stamped/version.txt")" = "$1" ] || fail "version.txt"
  [ "$(cd "$b/buildstamp/Stamped" && ls)" = "$1.bin
$1.elf
$1.hex
$1.with_bootloader.hex
version.txt" ] || fail "the set holds $(ls "$b/buildstamp/Stamped")"
  for ext in bin elf hex with_bootloader.hex; do
    cmp "$b/Stamped.ino.$ext" "$b/buildstamp/Stamped/$1.$ext" || fail "the set's .$ext"
  done
  local printed
  printed=$(timeout 10 simavr -m atmega328p -f 16000000 "$b/Stamped.ino.elf" 2>&1 || true)
  grep -qF "[STAMP:$1]" <<<"$printed" || { echo "$printed"; fail "the program does not print $1"; }
}

build Stamped "$FIRST"
expect_set "Stamped_V1.0_$FIRST_CODE"
# The builder lays the sketch's build folder out anew and compiles it in
# every build: the same minute gives the same stamp and set.
sleep 1
build Stamped "$FIRST"
expect_set "Stamped_V1.0_$FIRST_CODE"
build Stamped "$SECOND"
expect_set "Stamped_V1.0_$SECOND_CODE"

# A sketch without version.cfg, with the same core: as it was.
build Blink "$FIRST"
[ -s "$tmp/build-Blink/Blink.ino.hex" ] || fail "Blink made no .hex"
[ ! -e "$tmp/build-Blink/buildstamp" ] || fail "Blink was stamped"
[ ! -e "$tmp/build-Blink/sketch/version.h" ] || fail "Blink got a header"
echo "arduino: the page's sketch built, run in simavr, rebuilt, restamped; a sketch without version.cfg as it was"
