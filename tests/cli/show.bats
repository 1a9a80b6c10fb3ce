#!/usr/bin/env bats
# The stamp inside built files: show names the stamps each file holds in each
# format it reads, and image refuses a file without its stamp before anything
# is renamed; a copy cut short is refused too.

load helpers

S=ABC_V1.0.2_01090938
OLD=ABC_V1.0.2_01090937
# A stamp read with nothing to say where it starts: bytes before it may be
# read into its project.
U=', start uncertain'

# le32 N: N as four little-endian bytes, as printf %b escapes.
le32() {
  printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) \
    $((($1 >> 16) & 255)) $((($1 >> 24) & 255))
}

# uf2_block ADDRESS PAYLOAD: a UF2 block of 476 payload bytes (PAYLOAD padded
# with zeros) for ADDRESS, on stdout.
uf2_block() {
  printf '%b' "$(le32 0x0A324655)$(le32 0x9E5D5157)$(le32 0x2000)$(le32 "$1")$(le32 476)"
  printf '%b' "$(le32 0)$(le32 2)$(le32 0xe48bff56)"
  head -c 476 <(cat "$2" /dev/zero)
  printf '%b' "$(le32 0x0AB16F30)"
}

# utf16 TEXT: TEXT as UTF-16LE.
utf16() {
  local i
  for ((i = 0; i < ${#1}; i++)); do printf '%s\0' "${1:i:1}"; done
}

# raw_with TEXT: bytes around TEXT, which starts at offset 10: in a HEX or
# S-record file of 16 bytes a record, it spans two records.
raw_with() {
  printf 'machine\xff\x00\x00%s\x00code\xfe\x00' "$1"
}

@test "show and image on each format: the stamp found, spanning records and blocks, or refused" {
  # name | fixture | show's line after "<name>: " | show's status | image's message
  cases=(
    "f.bin|raw_with $S >f.bin|raw: $S$U|0|"
    "f.bin|printf 'no stamp here' >f.bin|raw: no stamp|255|No stamp $S in f.bin (raw)"
    "f.bin|: >f.bin|raw: no stamp, an empty file|255|No stamp $S in f.bin (empty)"
    "f.bin|raw_with $OLD >f.bin|raw: $OLD$U|0|No stamp $S in f.bin (raw), which holds $OLD"
    "f.bin|{ raw_with $S; raw_with $OLD; } >f.bin|raw: $S $OLD, their starts uncertain|255|"
    "f.exe|{ printf 'MZ\x90\x00'; utf16 $S; } >f.exe|PE: $S$U|0|"
    # An ELF where a raw binary is expected (a Pico build without BINARY).
    "f.bin|raw_with $S >r && objcopy -I binary -O elf64-x86-64 r f.bin|ELF: $S$U|0|"
    # A loaded section over 64 KiB, read a block at a time: the stamp across
    # the first block's end, counted from the section and from the file.
    "f.bin|{ head -c 65531 /dev/zero; printf %s $S; head -c 70000 /dev/zero; } >r && objcopy -I binary -O elf64-x86-64 r f.bin|ELF: $S$U|0|"
    "f.bin|{ head -c 65467 /dev/zero; printf %s $S; head -c 70000 /dev/zero; } >r && objcopy -I binary -O elf64-x86-64 r f.bin|ELF: $S$U|0|"
    "f.hex|raw_with $S >r && objcopy -I binary -O ihex r f.hex|Intel HEX: $S$U|0|"
    "f.hex|raw_with $OLD >r && objcopy -I binary -O ihex r f.hex|Intel HEX: $OLD$U|0|No stamp $S in f.hex (Intel HEX), which holds $OLD"
    "f.hex|printf ':0100000041BE\\n:0100010041BF\\n:00000001FF\\n' >f.hex|Intel HEX: malformed at line 2|255|Malformed Intel HEX at line 2: f.hex"
    "f.srec|raw_with $S >r && objcopy -I binary -O srec r f.srec|S-record: $S$U|0|"
    "f.srec|printf 'no stamp' >r && objcopy -I binary -O srec r f.srec|S-record: no stamp|255|No stamp $S in f.srec (S-record)"
    "f.uf2|{ head -c 467 /dev/zero; printf %s ${S:0:9}; } >a && printf %s ${S:9} >b && { uf2_block 0x100001dc b; uf2_block 0x10000000 a; } >f.uf2|UF2: $S$U|0|"
    "f.uf2|printf %s $S >a && uf2_block 0x10000000 a >f.uf2 && head -c 100 f.uf2 >>f.uf2|UF2: malformed at block 2|255|Malformed UF2 at block 2: f.uf2"
    "f.map|printf 'no stamp\n' >f.map|no program bytes: not checked|0|"
  )
  for c in "${cases[@]}"; do
    IFS='|' read -r name fixture line show_status refusal <<<"$c"
    echo "case: $c"
    rm -rf ./* ./.b*
    eval "$fixture"
    bs show "$name"
    expect_status "$show_status"
    expect_stdout "$name: $line\n"
    expect_stderr ''

    printf '%s' "$S" >version.txt
    mkdir -p out
    # An encoded file goes beside a raw image, never as the image itself.
    local image=() stored=$S.bin
    case "$name" in
      *.hex | *.srec | *.uf2)
        raw_with "$S" >image.raw
        image=(image.raw)
        stored=$S.${name##*.}
        ;;
    esac
    before=$(snapshot)
    bs image out "${image[@]}" "$name"
    if [ -z "$refusal" ]; then
      expect_status 0
      cmp "$name" "out/$stored"
    else
      expect_status 255
      expect_stdout ''
      expect_stderr "$refusal\n"
      expect_unchanged "$before"
    fi
  done
}

@test "image refuses a HEX, S-record or UF2 file as the image, which <stamp>.bin would misname" {
  printf '%s' "$S" >version.txt
  raw_with "$S" >r
  objcopy -I binary -O ihex r f.hex
  objcopy -I binary -O srec r f.srec
  uf2_block 0x10000000 r >f.uf2
  for c in "f.hex|Intel HEX" "f.srec|S-record" "f.uf2|UF2"; do
    IFS='|' read -r name format <<<"$c"
    echo "case: $c"
    before=$(snapshot)
    bs image out "$name"
    expect_status 255
    expect_stdout ''
    expect_stderr "Encoded image: $name ($format) would be named $S.bin: give the raw binary as the image, and this file beside it\n"
    expect_unchanged "$before"
  done
}

# Sources as builds have them: the stamp compiled in, the header included
# but its macro never used, and the stamp in a function nobody calls.
write_sources() {
  printf '#define CONFIG_VERSION "%s"\n' "$S" >version.h
  printf '#include <stdio.h>\n#include "version.h"\nint main(void) { puts(CONFIG_VERSION); return 0; }\n' >good.c
  printf '#include <stdio.h>\n#include "version.h"\nint main(void) { puts("hi"); return 0; }\n' >unused.c
  printf '#include <stdio.h>\nint main(void) { puts("hi"); return 0; }\n' >main.c
  printf '#include "version.h"\nconst char *version(void) { return CONFIG_VERSION; }\n' >version.c
}

@test "only the program's loaded bytes count: a stamp in debug information alone, or stripped away, is refused" {
  write_sources
  local mingw=x86_64-w64-mingw32-gcc
  local debug="one in debug information"
  # file | build | show's line after "<file>: " | show's status | image's message
  cases=(
    "elf|gcc -O2 -g3 -o elf good.c|ELF: $S$U|0|"
    "elf|gcc -O2 -g3 -o elf good.c && strip elf|ELF: $S$U|0|"
    "elf|gcc -O2 -g3 -flto -fwhole-program -o elf main.c version.c|ELF: no stamp in the loaded bytes; $debug|255|No stamp $S in the loaded bytes of elf (ELF); $debug"
    "elf|gcc -O2 -g3 -ffunction-sections -fdata-sections -Wl,--gc-sections -o elf main.c version.c|ELF: no stamp in the loaded bytes; $debug|255|No stamp $S in the loaded bytes of elf (ELF); $debug"
    "elf|gcc -O2 -g3 -flto -fwhole-program -o elf main.c version.c && strip elf|ELF: no stamp|255|No stamp $S in elf (ELF)"
    # 32-bit objects, little and big endian, as firmware toolchains make.
    "elf|arm-none-eabi-gcc -mcpu=cortex-m3 -g3 -c -o elf version.c|ELF: $S$U|0|"
    "elf|arm-none-eabi-gcc -mbig-endian -O2 -g3 -c -o elf unused.c|ELF: no stamp in the loaded bytes; $debug|255|No stamp $S in the loaded bytes of elf (ELF); $debug"
    "f.exe|$mingw -O2 -g3 -o f.exe good.c|PE: $S$U|0|"
    "f.exe|$mingw -O2 -g3 -o f.exe unused.c|PE: no stamp in the loaded bytes; $debug|255|No stamp $S in the loaded bytes of f.exe (PE); $debug"
    "f.exe|$mingw -O2 -g3 -o f.exe unused.c && x86_64-w64-mingw32-strip f.exe|PE: no stamp|255|No stamp $S in f.exe (PE)"
    "elf|printf '\x7fELF\x02\x01\x01' >elf && head -c 100 /dev/zero >>elf && printf '\xff' >>elf|ELF: malformed headers|255|Malformed ELF headers: elf"
  )
  for c in "${cases[@]}"; do
    IFS='|' read -r name build line show_status refusal <<<"$c"
    echo "case: $c"
    rm -rf out elf f.exe version.txt
    eval "$build"
    bs show "$name"
    expect_status "$show_status"
    expect_stdout "$name: $line\n"
    expect_stderr ''
    printf '%s' "$S" >version.txt
    bs image out "$name"
    if [ -z "$refusal" ]; then
      expect_status 0
    else
      expect_status 255
      expect_stderr "$refusal\n"
      expect_absent out
    fi
  done
}

# A build's own files for the image cases: the image and version.txt.
setup_set() {
  raw_with "$1" >app.elf
  cp app.elf raw
  printf '%s' "$1" >version.txt
}

@test "image refuses a set with a file that lacks the stamp: the older set and its version.txt stay" {
  setup_set "$OLD"
  raw_with "$OLD" >app.hex
  bs image out/app app.elf app.hex
  expect_status 0
  setup_set "$S"
  # A stale further file, built before the new stamp.
  before=$(snapshot)
  bs image -v out/app app.elf app.hex
  expect_status 255
  expect_stdout ''
  expect_stderr "No stamp $S in app.hex (raw), which holds $OLD\n"
  expect_unchanged "$before"
  expect_bytes out/app/version.txt "$OLD"
  expect_bytes out/app/.buildstamp "$OLD.bin\n$OLD.hex\n"

  # Left out on purpose, with the option or the sets file's line.
  bs image --no-check out/app app.elf app.hex
  expect_status 0
  cmp app.hex "out/app/$S.hex"
  printf '%s\n' --no-check . out/tool app.hex '' . out/checked app.hex >sets
  bs image --sets sets
  expect_status 255
  expect_stdout "stamped: out/tool$(sep)$S.bin\n"
  expect_stderr "No stamp $S in app.hex (raw), which holds $OLD\n"
  expect_bytes out/tool/version.txt "$S"
  expect_absent out/checked
}

@test "a copy cut short by a file-size limit is refused, and nothing is renamed" {
  if is_windows_build; then
    skip "Windows build under Wine"
  fi
  setup_set "$OLD"
  bs image out app.elf
  expect_status 0
  # 196,608 bytes, the stamp at the front, so that only the size can tell.
  { raw_with "$S"; head -c 196000 /dev/zero; } >app.elf
  printf '%s' "$S" >version.txt
  before=$(snapshot out)
  listing=$(ls -A out)
  # 100 blocks of 1,024 bytes: the copy stops at 102,400.
  (
    trap '' XFSZ
    ulimit -f 100
    bs image out app.elf
    echo "$status" >status
  )
  status=$(cat status)
  rm status
  expect_status 255
  expect_stdout ''
  expect_stderr "Failed to write out$(sep)$S.bin\n"
  # The directory is written to and its work file removed; the older set
  # stays as it was.
  expect_unchanged "$before" out
  [ "$(ls -A out)" = "$listing" ]
  expect_bytes out/version.txt "$OLD"
  cmp raw "out/$OLD.bin"

  # The same through a plain copy, block by block, which a file that the
  # kernel cannot copy takes (/proc's say they are empty): its status, over
  # a kilobyte, meets a limit of one.
  [ "$(wc -c </proc/self/status)" -gt 1024 ]
  (
    trap '' XFSZ
    ulimit -f 1
    bs image --no-check out /proc/self/status
    echo "$status" >status
  )
  status=$(cat status)
  rm status
  expect_status 255
  expect_stderr "Failed to write out$(sep)$S.bin\n"
  expect_unchanged "$before" out
}

teardown() {
  cd / || true
  if [ -n "${mounted:-}" ]; then
    umount "$mounted"
  fi
}

@test "a full disk under the stamp directory: the copy is refused, the older set stays, no work file" {
  if is_windows_build; then
    skip "Windows build under Wine"
  fi
  if [ "$(id -u)" -ne 0 ]; then
    skip "needs root on Linux to mount a small tmpfs"
  fi
  mkdir disk
  mount -t tmpfs -o size=256k tmpfs disk
  mounted=$PWD/disk
  setup_set "$OLD"
  bs image disk/app app.elf
  expect_status 0
  { raw_with "$S"; head -c 300000 /dev/zero; } >app.elf
  printf '%s' "$S" >version.txt
  before=$(snapshot disk)
  listing=$(ls -A disk/app)
  bs image disk/app app.elf
  expect_status 255
  expect_stdout ''
  expect_stderr "Failed to write disk/app$(sep)$S.bin\n"
  expect_unchanged "$before" disk
  [ "$(ls -A disk/app)" = "$listing" ]
  expect_bytes disk/app/version.txt "$OLD"
  cmp raw "disk/app/$OLD.bin"
}

@test "show: a stamp directory's set against its version.txt" {
  setup_set "$S"
  raw_with "$S" >app.hex
  printf 'map\n' >app.map
  bs image out/app app.elf app.hex app.map
  expect_status 0
  bs show out/app
  expect_status 0
  expect_stdout "out/app$(sep)$S.bin: raw: $S\nout/app$(sep)$S.hex: raw: $S\nout/app$(sep)$S.map: no program bytes: not checked\n"

  # One file of the set with another stamp, one missing.
  raw_with "$OLD" >"out/app/$S.hex"
  bs show out/app
  expect_status 255
  expect_stdout "out/app$(sep)$S.bin: raw: $S\nout/app$(sep)$S.hex: raw: $OLD, expected $S\nout/app$(sep)$S.map: no program bytes: not checked\n"
  # A file the record names, gone: missing, as in a copy.
  rm "out/app/$S.bin"
  bs show out/app
  expect_status 255
  expect_stdout "out/app$(sep)$S.bin: missing\nout/app$(sep)$S.hex: raw: $OLD, expected $S\nout/app$(sep)$S.map: no program bytes: not checked\n"
  expect_stderr ''

  bs show
  expect_status 255
  expect_stderr 'Usage: buildstamp show [--stamp <stamp>] <file or stamp directory>...\n'
  bs show missing.elf
  expect_status 255
  expect_stdout ''
  expect_stderr 'Failed to open missing.elf\n'
}

@test "show holds each file's name against the stamp inside it; the worst operand decides" {
  raw_with "$S" >"$S.bin"
  raw_with "$OLD" >"app_$S.uf2"
  printf 'nothing\n' >"app_$S.hex"
  raw_with "$S" >app.bin
  # A project with underscores, installed under a name: both readings of
  # the name are tried.
  raw_with MY_BOARD_V2_01090938 >tool_MY_BOARD_V2_01090938.bin
  raw_with MY_BOARD_V2_01090938 >tool_MY_BOARD_V2_01090937.bin
  # name | show's line after "<name>: " | status
  cases=(
    "$S.bin|raw: $S|0"
    "app_$S.uf2|raw: $OLD, named for $S|255"
    # Nothing inside to tell the reading by: the whole name is shown.
    "app_$S.hex|raw: no stamp, named for app_$S|255"
    "app.bin|raw: $S$U|0"
    "tool_MY_BOARD_V2_01090938.bin|raw: MY_BOARD_V2_01090938|0"
    "tool_MY_BOARD_V2_01090937.bin|raw: MY_BOARD_V2_01090938, named for MY_BOARD_V2_01090937|255"
  )
  for c in "${cases[@]}"; do
    IFS='|' read -r name line show_status <<<"$c"
    echo "case: $c"
    bs show "$name"
    expect_status "$show_status"
    expect_stdout "$name: $line\n"
    expect_stderr ''
  done
  # Every operand is shown, whichever comes first.
  bs show "app_$S.uf2" "$S.bin"
  expect_status 255
  expect_stdout "app_$S.uf2: raw: $OLD, named for $S\n$S.bin: raw: $S\n"
  bs show "$S.bin" missing.bin app.bin
  expect_status 255
  expect_stdout "$S.bin: raw: $S\napp.bin: raw: $S$U\n"
  expect_stderr 'Failed to open missing.bin\n'
  # A directory that is no stamp directory fails, empty or gen's own.
  mkdir empty gens
  bs show empty "$S.bin"
  expect_status 255
  expect_stdout "$S.bin: raw: $S\n"
  expect_stderr "Not a stamp directory: empty\n"
  # gen's directory: its version.cfg, header and version.txt, no set.
  write_config
  cp version.cfg gens/
  printf '%s' "$S" >gens/version.txt
  bs show gens
  expect_status 255
  expect_stdout ''
  expect_stderr "Not a stamp directory: gens\n"
}

@test "AVR firmware and the 24-byte file: the stamp read from the raw binary, the HEX and the ELF" {
  printf '#define CONFIG_VERSION "%s"\n' "$S" >version.h
  printf '#include "version.h"\nconst char buildstamp_stamp[] = CONFIG_VERSION;\n' >stamp.c
  printf 'extern const char buildstamp_stamp[];\nvolatile char sink;\nint main(void) { sink = buildstamp_stamp[0]; for (;;) {} }\n' >main.c
  avr-gcc -mmcu=atmega328p -Os -o app.elf main.c stamp.c
  avr-objcopy -O binary -R .eeprom app.elf app.bin
  avr-objcopy -O ihex -R .eeprom app.elf app.hex
  printf '%s' "$S" >version.txt
  bs image out app.bin app.hex app.elf
  expect_status 0
  bs show out
  expect_status 0
  expect_stdout "out$(sep)$S.bin: raw: $S\nout$(sep)$S.hex: Intel HEX: $S\nout$(sep)$S.elf: ELF: $S\n"
  # The end of a Thumb function before a stamp, in 24 bytes: its start is
  # uncertain until something names the stamp.
  printf '\x00\x46\x70\x47AM32_V2.21_71041623\x00' >x.bin
  bs show x.bin
  expect_status 0
  expect_stdout 'x.bin: raw: FpGAM32_V2.21_71041623, start uncertain\n'
  cp x.bin AM32_V2.21_71041623.bin
  bs show --stamp AM32_V2.21_71041623 x.bin AM32_V2.21_71041623.bin
  expect_status 0
  expect_stdout 'x.bin: raw: AM32_V2.21_71041623\nAM32_V2.21_71041623.bin: raw: AM32_V2.21_71041623\n'
}

@test "a name that carries another stamp fails, whatever stands around it" {
  # name | what the file holds | show's line after "<name>: " | status
  cases=(
    "$S (1).uf2|$OLD|raw: $OLD, named for $S|255"
    "$S.uf2.bak|$OLD|raw: $OLD, named for $S|255"
    "blink_${S}_signed.uf2|$OLD|raw: $OLD, named for $S|255"
    "$S-blink.uf2|$OLD|raw: $OLD, named for $S|255"
    "$S.pico2.uf2|$OLD|raw: $OLD, named for $S|255"
    "blink $S.uf2|$OLD|raw: $OLD, named for $S|255"
    "blink $S.uf2|$S|raw: $S|0"
    "$S (1).uf2|$S|raw: $S|0"
    # Two stamps in one name: one of them is not the file's.
    "${OLD}_$S.bin|$S|raw: $S, named for $OLD|255"
    # More letters before a stamp make a longer stamp, which is named.
    "x${S}.bin|$S|raw: $S, named for x$S|255"
  )
  for c in "${cases[@]}"; do
    IFS='|' read -r name holds line show_status <<<"$c"
    echo "case: $c"
    raw_with "$holds" >"$name"
    bs show "$name"
    expect_status "$show_status"
    expect_stdout "$name: $line\n"
    expect_stderr ''
    rm "$name"
  done
}

# A Cortex-M program whose flash holds its read-only data right after its
# code, as firmware linker scripts lay it out: the last instruction's bytes
# ("bx lr" is "pG", a nop "\xc0F") stand before the stamp.
link_thumb() {  # link_thumb CPU OPTIMISATION: app.elf, app.bin, app.hex, app.uf2
  printf '#define CONFIG_VERSION "%s"\n' "$S" >version.h
  printf '#include "version.h"\nconst char buildstamp_stamp[] = CONFIG_VERSION;\n' >stamp.c
  printf 'extern const char buildstamp_stamp[];\nconst char *f(int x) { return x ? buildstamp_stamp : 0; }\nvoid _start(void) { f(0); for (;;) {} }\n__attribute__((used)) int g(int x) { return x + 1; }\n' >main.c
  printf 'SECTIONS { .text 0x08000000 : { *(.text*) *(.rodata*) } }\n' >flash.ld
  arm-none-eabi-gcc -mcpu="$1" -mthumb "$2" -nostdlib -T flash.ld -Wl,--no-warn-rwx-segments \
    -o app.elf main.c stamp.c
  arm-none-eabi-objcopy -O binary app.elf app.bin
  arm-none-eabi-objcopy -O ihex app.elf app.hex
  uf2_block 0x08000000 app.bin >app.uf2
}

@test "Thumb firmware: code bytes before the stamp are not its project, in a set, a copy, a release folder and a loose file" {
  # Each lays out its last function so that its bytes touch the stamp.
  for cpu in "cortex-m0 -Os" "cortex-m4 -O2"; do
    echo "cpu: $cpu"
    rm -rf ./*
    # shellcheck disable=SC2086
    link_thumb $cpu
    # The fixture shows the fault: the byte before the stamp is a stamp
    # character, read into a longer project.
    bs show app.bin
    expect_status 0
    [[ "$(tr -d '\r' <"$BATS_TEST_TMPDIR/stdout")" =~ ^app.bin:\ raw:\ ([A-Za-z0-9._+-]+$S),\ start\ uncertain$ ]]
    [ "${BASH_REMATCH[1]}" != "$S" ]
    bs show --stamp "$S" app.bin app.hex app.elf app.uf2
    expect_status 0
    expect_stdout "app.bin: raw: $S\napp.hex: Intel HEX: $S\napp.elf: ELF: $S\napp.uf2: UF2: $S\n"
    bs show --stamp "$OLD" app.bin
    expect_status 255
    expect_stdout "app.bin: raw: ${BASH_REMATCH[1]}, expected $OLD\n"

    printf '%s' "$S" >version.txt
    bs image out app.bin app.hex app.elf app.uf2
    expect_status 0
    bs show out
    expect_status 0
    expect_stdout "out$(sep)$S.bin: raw: $S\nout$(sep)$S.hex: Intel HEX: $S\nout$(sep)$S.elf: ELF: $S\nout$(sep)$S.uf2: UF2: $S\n"
    mkdir copy rel
    cp out/* copy/
    bs show copy
    expect_status 0
    expect_stdout "copy$(sep)$S.bin: raw: $S\ncopy$(sep)$S.elf: ELF: $S\ncopy$(sep)$S.hex: Intel HEX: $S\ncopy$(sep)$S.uf2: UF2: $S\n"
    bs install out rel app
    expect_status 0
    bs show "rel/app_$S.bin" "rel/app_$S.hex" "rel/app_$S.elf" "rel/app_$S.uf2"
    expect_status 0
    expect_stdout "rel/app_$S.bin: raw: $S\nrel/app_$S.hex: Intel HEX: $S\nrel/app_$S.elf: ELF: $S\nrel/app_$S.uf2: UF2: $S\n"
  done
}

@test "show on a copied release folder: every file named for its stamp, and what the usual set lacks" {
  setup_set "$OLD"
  raw_with "$OLD" >app.hex
  raw_with "$OLD" >app.uf2
  bs image out app.elf app.hex app.uf2
  mkdir rel
  # An older release, copied the way a user copies one: no hidden record.
  cp out/* rel/
  setup_set "$S"
  raw_with "$S" >app.hex
  raw_with "$S" >app.uf2
  bs image out app.elf app.hex app.uf2
  expect_status 0
  cp out/* rel/
  bs show rel
  expect_status 0
  expect_stdout "rel$(sep)$S.bin: raw: $S\nrel$(sep)$S.hex: raw: $S\nrel$(sep)$S.uf2: raw: $S\n"
  # A stale .uf2 under the new name, and the .hex lost.
  cp "rel/$OLD.uf2" "rel/$S.uf2"
  rm "rel/$S.hex"
  bs show rel
  expect_status 255
  expect_stdout "rel$(sep)$S.bin: raw: $S\nrel$(sep)$S.uf2: raw: $OLD, expected $S\nrel$(sep)$S.hex: missing\n"
  expect_stderr ''
  rm "rel/$S.bin"
  bs show rel
  expect_status 255
  expect_stdout "rel$(sep)$S.bin: missing\nrel$(sep)$S.uf2: raw: $OLD, expected $S\nrel$(sep)$S.hex: missing\n"
}

# set_of STAMP BOARD: a board's set in out/BOARD, as image puts it.
set_of() {
  raw_with "$1 $2" >app.elf
  raw_with "$1" >app.hex
  raw_with "$1" >app.uf2
  printf '%s' "$1" >version.txt
  bs image "out/$2" app.elf app.hex app.uf2
  expect_status 0
  rm version.txt
}

@test "show of a release folder: each name's sets, the newest first, every file's name held to its bytes, and what an older set has and a newer lacks" {
  set_of "$OLD" pico
  bs install out/pico rel app_pico
  set_of "$OLD" pico2
  bs install out/pico2 rel app_pico2
  set_of "$S" pico
  bs install out/pico rel app_pico
  expect_status 0
  # Notes and checksums beside the sets are no set's files. Names sort as
  # bytes do: app_pico2 before app_pico.
  printf 'notes\n' >rel/README.txt
  local p="rel$(sep)app_pico_" p2="rel$(sep)app_pico2_"
  bs show rel
  expect_status 0
  expect_stdout "${p2}$OLD.bin: raw: $OLD\n${p2}$OLD.hex: raw: $OLD\n${p2}$OLD.uf2: raw: $OLD\n${p}$S.bin: raw: $S\n${p}$S.hex: raw: $S\n${p}$S.uf2: raw: $S\n${p}$OLD.bin: raw: $OLD\n${p}$OLD.hex: raw: $OLD\n${p}$OLD.uf2: raw: $OLD\n"
  expect_stderr ''
  # The newer set lost its .hex: that alone fails the folder.
  rm "rel/app_pico_$S.hex"
  bs show rel
  expect_status 255
  expect_stdout "${p2}$OLD.bin: raw: $OLD\n${p2}$OLD.hex: raw: $OLD\n${p2}$OLD.uf2: raw: $OLD\n${p}$S.bin: raw: $S\n${p}$S.uf2: raw: $S\n${p}$S.hex: missing\n${p}$OLD.bin: raw: $OLD\n${p}$OLD.hex: raw: $OLD\n${p}$OLD.uf2: raw: $OLD\n"
  # A stale file copied under a newer name.
  cp "rel/app_pico_$OLD.hex" "rel/app_pico_$S.hex"
  cp "rel/app_pico_$OLD.uf2" "rel/app_pico_$S.uf2"
  bs show rel
  expect_status 255
  expect_stdout "${p2}$OLD.bin: raw: $OLD\n${p2}$OLD.hex: raw: $OLD\n${p2}$OLD.uf2: raw: $OLD\n${p}$S.bin: raw: $S\n${p}$S.hex: raw: $OLD, named for $S\n${p}$S.uf2: raw: $OLD, named for $S\n${p}$OLD.bin: raw: $OLD\n${p}$OLD.hex: raw: $OLD\n${p}$OLD.uf2: raw: $OLD\n"
}

@test "show of a copied stamp directory whose only fault is a lost file fails" {
  set_of "$OLD" app
  mkdir copy
  cp out/app/* copy/
  set_of "$S" app
  cp out/app/* copy/
  rm "copy/$S.uf2"
  bs show copy
  expect_status 255
  expect_stdout "copy$(sep)$S.bin: raw: $S\ncopy$(sep)$S.hex: raw: $S\ncopy$(sep)$S.uf2: missing\n"
  expect_stderr ''
}

@test "show of gen's directory checks the set of every stamp directory below it" {
  mkdir -p out
  write_config
  cp version.cfg out/
  printf '#define CONFIG_VERSION "%s"\n' "$S" >out/version.h
  printf '%s' "$S" >out/version.txt
  set_of "$S" b
  set_of "$S" a
  bs show out
  expect_status 0
  expect_stdout "out$(sep)a$(sep)$S.bin: raw: $S\nout$(sep)a$(sep)$S.hex: raw: $S\nout$(sep)a$(sep)$S.uf2: raw: $S\nout$(sep)b$(sep)$S.bin: raw: $S\nout$(sep)b$(sep)$S.hex: raw: $S\nout$(sep)b$(sep)$S.uf2: raw: $S\n"
  expect_stderr ''
  raw_with "$OLD" >"out/b/$S.hex"
  bs show out
  expect_status 255
  expect_stdout "out$(sep)a$(sep)$S.bin: raw: $S\nout$(sep)a$(sep)$S.hex: raw: $S\nout$(sep)a$(sep)$S.uf2: raw: $S\nout$(sep)b$(sep)$S.bin: raw: $S\nout$(sep)b$(sep)$S.hex: raw: $OLD, expected $S\nout$(sep)b$(sep)$S.uf2: raw: $S\n"
}

@test "a set put with --no-check is shown as unstamped by request, and show guards every set" {
  setup_set "$S"
  printf 'a plugin, no stamp\n' >plugin.so
  bs image out/app app.elf
  bs image --no-check out/plugin plugin.so
  expect_status 0
  bs show out/app out/plugin
  expect_status 0
  expect_stdout "out/app$(sep)$S.bin: raw: $S\nout/plugin$(sep)$S.bin: raw: unstamped by request\n"
  # Put again with the check, the mark goes: the record says what the last
  # run did.
  raw_with "$S" >plugin.so
  bs image out/plugin plugin.so
  expect_status 0
  expect_bytes out/plugin/.buildstamp "$S.bin\n"
  printf 'no stamp\n' >"out/plugin/$S.bin"
  bs show out/plugin
  expect_status 255
  expect_stdout "out/plugin$(sep)$S.bin: raw: no stamp, expected $S\n"
}

@test "--version and --help answer on stdout with status 0, before any command" {
  bs --version
  expect_status 0
  expect_stdout "buildstamp $BUILDSTAMP_VERSION\n"
  expect_stderr ''
  bs -q --help gen
  expect_status 0
  grep -q '^Usage: buildstamp ' "$BATS_TEST_TMPDIR/stdout"
  grep -q '^  show \[--stamp <stamp>\] <file or stamp directory>' "$BATS_TEST_TMPDIR/stdout"
  expect_absent version.h
}
