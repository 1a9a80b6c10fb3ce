#!/usr/bin/env bats
# Bad input and faults: each gets its message and status, and every file but
# the intended ones stays as it was. Permission faults are in
# permissions.bats, which runs as a user that permissions stop.

load helpers

STAMP=ABC_V1.0.2_01090938
export SOURCE_DATE_EPOCH=1578562680  # makes the stamp $STAMP

@test "gen faults" {
  # setup | operands | stdout | stderr | files the run may change
  cases=(
    'mkdir version.cfg||||'
    'write_config; mkdir hdr|hdr|project = ABC\nversion = 1.0.2\nlength = 19\n|Failed to open hdr\n|'
    'write_config|missing/version.h|project = ABC\nversion = 1.0.2\nlength = 19\n|Failed to open missing/version.h\n|'
    'write_config; rm version.txt; mkdir version.txt||project = ABC\nversion = 1.0.2\nlength = 19\n|Failed to open version.txt\n|version.h'
  )
  # A device node of the case's own, never the machine's /dev/full.
  if ! is_windows_build && [ "$(id -u)" -eq 0 ]; then
    cases+=('write_config; full_device full|full|project = ABC\nversion = 1.0.2\nlength = 19\n|Failed to write full\n|')
  fi
  for c in "${cases[@]}"; do
    IFS='|' read -r prepare operand out err may_change <<<"$c"
    echo "case: $c"
    rm -rf ./* && printf 'old' >version.txt && eval "$prepare"
    before=$(snapshot $may_change)
    bs gen ${operand:+"$operand"}
    expect_status 255
    expect_stdout "$out"
    expect_stderr "${err:-Failed to open version.cfg\\n}"
    expect_unchanged "$before" $may_change
    if [ "$may_change" = version.h ]; then
      expect_bytes version.h "#pragma once\n\n#define CONFIG_VERSION \"$STAMP\"\n"
    fi
  done
}

@test "arbitrary bytes in version.cfg: NULs, high bytes, over-long lines" {
  {
    printf '\x00project:hidden\n\xff\xfe\x80:\x81\n'
    printf 'project:\x80\x81 A\x00B\nversion\x00:9\n'
    printf ':::\n\x01\x02\x7f\n'
    printf 'version: 1\x0b2\r\n'
    head -c 5000 /dev/zero | tr '\0' '\377'
    printf '\nversion:not seen\n'
  } >version.cfg
  printf 'old' >version.txt
  bs gen
  expect_status 0
  expect_stdout 'project = \x80\x81A\nversion = 1\x0b2\nlength = 17\n'
  expect_stderr ''
  expect_bytes version.txt '\x80\x81A_V1\x0b2_01090938'
}

@test "a version.cfg of 100 MB" {
  {
    yes 'some_other_key: a value that nobody reads' | head -c 100000000
    printf '\nproject:ABC\nversion:1.0.2\n'
  } >version.cfg
  bs gen
  expect_status 0
  expect_stdout 'project = ABC\nversion = 1.0.2\nlength = 19\n'
  expect_stderr ''
  expect_bytes version.txt "$STAMP"
}

@test "mv faults" {
  long=$(printf '%04096d' 0)
  # setup | image operand | stdout | stderr
  cases=(
    'rm version.txt; mkdir version.txt|out/app.elf||Failed to open version.txt\n'
    '|out/dir|remove: out/S\nrename: out/dir => out/S\n|Failed to rename'
    '|out/missing.elf|remove: out/S\nrename: out/missing.elf => out/S\n|Failed to rename'
    "|out/$long||Path too long\\n"
    "mkdir out/$STAMP.bin|out/app.elf|remove: out/S\\nrename: out/app.elf => out/S\\n|Failed to rename"
  )
  for c in "${cases[@]}"; do
    IFS='|' read -r prepare operand out err <<<"$c"
    echo "case: $c"
    rm -rf ./* && mkdir -p out/dir && printf 'image' >out/app.elf && printf 'x' >out/dir/f
    printf '%s' "$STAMP" >version.txt
    eval "$prepare"
    before=$(snapshot)
    bs mv "$operand"
    expect_status 255
    if is_windows_build; then
      out=${out//out\/S/out\\\\$STAMP.bin}
    else
      out=${out//out\/S/out\/$STAMP.bin}
    fi
    expect_stdout "$out"
    expect_stderr "$err"
    expect_unchanged "$before"
  done
}
