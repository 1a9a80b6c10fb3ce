#!/usr/bin/env bats
# sketch: the hooks of an Arduino core. gen for a sketch with a version.cfg,
# its header and the stamp's source beside the sketch's sources in the build;
# the set of the raw .bin, the .hex, the .elf and the .with_bootloader.hex;
# nothing at all for a sketch without a version.cfg.

load helpers

S=ABC_V1.0.2_01090938

@test "sketch gen: nothing for a sketch without version.cfg; gen in the build for one with it" {
  mkdir Blink build
  before=$(snapshot)
  bs -q sketch gen Blink build
  expect_status 0
  expect_stdout ''
  expect_stderr ''
  expect_unchanged "$before"
  bs -q sketch image build Blink.ino
  expect_status 0
  expect_unchanged "$before"

  mkdir Stamped
  (cd Stamped && write_config)
  mkdir build/sketch
  BS_UNDER=(env SOURCE_DATE_EPOCH=1578562680)
  bs -q sketch gen Stamped build
  expect_status 0
  expect_stdout ''
  expect_stderr ''
  cmp Stamped/version.cfg build/buildstamp/version.cfg
  expect_bytes build/buildstamp/version.txt "$S"
  expect_bytes build/sketch/version.h "#pragma once\n\n#define CONFIG_VERSION \"$S\"\n"
  grep -q 'const char buildstamp_stamp\[\] = CONFIG_VERSION;' build/sketch/buildstamp_stamp.c
  # Again in the same minute: every file as it was.
  listing=$(ls -l --time-style=full-iso build build/buildstamp build/sketch)
  sleep 1
  bs -q sketch gen Stamped build
  expect_status 0
  [ "$(ls -l --time-style=full-iso build build/buildstamp build/sketch)" = "$listing" ]
}

@test "sketch image: the board's files under their whole extensions; the bootloader's where the board makes it" {
  mkdir Stamped build build/sketch
  (cd Stamped && write_config)
  BS_UNDER=(env SOURCE_DATE_EPOCH=1578562680)
  bs -q sketch gen Stamped build
  for ext in bin elf hex with_bootloader.hex; do
    printf 'code\0%s\0%s' "$S" "$ext" >"build/Stamped.ino.$ext"
  done
  bs -q sketch image build Stamped.ino
  expect_status 0
  expect_stderr ''
  [ "$(cd build/buildstamp/Stamped && ls)" = "$S.bin
$S.elf
$S.hex
$S.with_bootloader.hex
version.txt" ]
  for ext in bin elf hex with_bootloader.hex; do
    cmp "build/Stamped.ino.$ext" "build/buildstamp/Stamped/$S.$ext"
  done
  # A board without a bootloader.
  rm build/Stamped.ino.with_bootloader.hex
  rm -r build/buildstamp/Stamped
  bs -q sketch image build Stamped.ino
  expect_status 0
  [ "$(cd build/buildstamp/Stamped && ls)" = "$S.bin
$S.elf
$S.hex
version.txt" ]
  # The raw binary without its stamp, named by the ELF it is made from.
  printf 'no stamp' >build/Stamped.ino.bin
  bs -q sketch image build Stamped.ino
  expect_status 255
  expect_stderr "No stamp $S in the raw binary of build$(sep)Stamped.ino.elf (raw)\n"
}

@test "sketch: misuse" {
  for operands in "" "gen" "gen a" "image a" "gen a b c" "flash a b"; do
    # shellcheck disable=SC2086 # the operands as words
    bs sketch $operands
    expect_status 255
    expect_stdout ''
    expect_stderr 'Usage: buildstamp sketch gen <sketch directory> <build directory> | sketch image <build directory> <project name>\n'
  done
}
