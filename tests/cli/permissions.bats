#!/usr/bin/env bats
# Permission faults, run as a user that permissions stop (as-user.sh): each
# gets its message and status, and every file but the intended ones stays as
# it was.

load helpers

STAMP=ABC_V1.0.2_01090938
export SOURCE_DATE_EPOCH=1578562680  # makes the stamp $STAMP
OUT='project = ABC\nversion = 1.0.2\nlength = 19\n'
HEADER='#pragma once\n\n#define CONFIG_VERSION "ABC_V1.0.2_01090938"\n'

setup_file() {
  if [ "$(id -u)" -eq 0 ]; then
    echo "run this suite through as-user.sh: root passes every permission check" >&2
    return 1
  fi
}

teardown() {
  chmod -R u+rwx "$BATS_TEST_TMPDIR/work"
}

@test "gen permission faults" {
  # setup | stdout | stderr | status | files the run may change
  cases=(
    "chmod 000 version.cfg||Failed to open version.cfg\\n|255|"
    "chmod 444 version.h|$OUT|Failed to open version.h\\n|255|"
    "printf '$HEADER' >version.h; chmod 444 version.h|$OUT||0|version.txt"
    "printf '$HEADER' >version.h; chmod 444 version.txt|$OUT|Failed to open version.txt\\n|255|"
    "printf '$HEADER' >version.h; printf $STAMP >version.txt; chmod 444 version.h version.txt|$OUT||0|"
    "chmod 444 version.txt|$OUT|Failed to open version.txt\\n|255|version.h"
    "rm version.h; chmod 555 .|$OUT|Failed to open version.h\\n|255|"
  )
  for c in "${cases[@]}"; do
    IFS='|' read -r prepare out err expected may_change <<<"$c"
    echo "case: $c"
    chmod -R u+rwx . && rm -rf ./* && write_config && printf 'old' >version.h &&
      printf 'old' >version.txt && eval "$prepare"
    before=$(snapshot $may_change)
    bs gen
    expect_status "$expected"
    expect_stdout "$out"
    expect_stderr "$err"
    expect_unchanged "$before" $may_change
  done
}

@test "a directory that takes no new file: writable outputs are rewritten in place" {
  write_config
  printf 'old' >version.h
  printf 'old' >version.txt
  chmod 555 .
  bs gen
  expect_status 0
  expect_stdout "$OUT"
  expect_stderr ''
  expect_bytes version.h "$HEADER"
  expect_bytes version.txt "$STAMP"
}

@test "another user's header in a directory the user may write is not replaced" {
  if [ -z "${OTHER_USERS_HEADER:-}" ]; then
    skip "needs as-user.sh run by root to make another user's file"
  fi
  write_config
  printf 'old' >version.txt
  before=$(snapshot)
  other_before=$(ls -ln "$OTHER_USERS_HEADER"; cat "$OTHER_USERS_HEADER")
  bs gen "$OTHER_USERS_HEADER"
  expect_status 255
  expect_stdout "$OUT"
  expect_stderr "Failed to open $OTHER_USERS_HEADER\\n"
  expect_unchanged "$before"
  [ "$(ls -ln "$OTHER_USERS_HEADER"; cat "$OTHER_USERS_HEADER")" = "$other_before" ]
  [ "$(ls "$(dirname "$OTHER_USERS_HEADER")")" = version.h ]
}

@test "mv: unreadable version.txt; an image in a read-only directory" {
  mkdir out
  printf 'image' >out/app.elf
  printf 'older' >"out/$STAMP.bin"
  printf '%s' "$STAMP" >version.txt
  chmod 000 version.txt
  before=$(snapshot)
  bs mv out/app.elf
  expect_status 255
  expect_stdout ''
  expect_stderr 'Failed to open version.txt\n'
  expect_unchanged "$before"

  chmod 644 version.txt
  chmod 555 out
  before=$(snapshot)
  bs mv out/app.elf
  expect_status 255
  expect_stdout "remove: out/$STAMP.bin\nrename: out/app.elf => out/$STAMP.bin\n"
  expect_stderr 'Failed to rename'
  expect_unchanged "$before"
}

@test "links: the real /dev/stdout; a writable file named from a read-only directory" {
  HEADER='#pragma once\n\n#define CONFIG_VERSION "ABC_V1.0.2_01090938"\n'
  write_config
  bs_to_pipe() {
    local -a runner=()
    runner_words
    "${runner[@]}" "$BUILDSTAMP" gen "$1" </dev/null 2>err | cat >out
  }
  bs_to_pipe /dev/stdout
  expect_bytes out "$OUT$HEADER"
  expect_bytes err ''
  # The link stands in a directory the user may not write; the file it names
  # is the user's, in a directory the user may write.
  mkdir links files
  printf 'old' >files/version.h
  ln -s ../files/version.h links/version.h
  chmod 555 links
  bs gen links/version.h
  expect_status 0
  expect_bytes files/version.h "$HEADER"
  [ -L links/version.h ]
}

@test "install: a destination the user may not write, an unreadable file of the set" {
  printf 'code %s' "$STAMP" >app
  printf ':%s\n' "$STAMP" >app.hex
  printf '%s' "$STAMP" >version.txt
  bs image out app app.hex
  expect_status 0
  mkdir dest
  cp app.hex "dest/app_$STAMP.hex"
  chmod 555 dest
  before=$(snapshot)
  bs install out dest app
  expect_status 255
  expect_stdout ''
  expect_stderr "Failed to write dest/app_$STAMP.bin\n"
  expect_unchanged "$before"

  # A file of the set that cannot be read stops the run before any file is
  # put in place, and leaves no work file behind.
  chmod 755 dest
  chmod 000 "out/$STAMP.hex"
  before=$(snapshot)
  bs install out dest app
  expect_status 255
  expect_stdout ''
  expect_stderr "Failed to open out/$STAMP.hex\n"
  expect_unchanged "$before"
  # Also where no file is looked into for the stamp.
  bs install --no-check out dest app
  expect_status 255
  expect_stdout ''
  expect_stderr "Failed to open out/$STAMP.hex\n"
  expect_unchanged "$before"
}

@test "install: a read-only installed file of other bytes stays, and the set is refused" {
  printf 'code %s' "$STAMP" >app
  printf '%s' "$STAMP" >version.txt
  bs image out app
  expect_status 0
  mkdir dest
  printf 'another board %s' "$STAMP" >"dest/app_$STAMP.bin"
  chmod 444 "dest/app_$STAMP.bin"
  before=$(snapshot)
  bs install out dest app
  expect_status 255
  expect_stdout ''
  expect_stderr "Installed already with other bytes: dest/app_$STAMP.bin (not out/$STAMP.bin)\n"
  expect_unchanged "$before"
  expect_bytes "dest/app_$STAMP.bin" "another board $STAMP"
  # Its own bytes, read-only, are a reinstall.
  chmod 644 "dest/app_$STAMP.bin"
  cp app "dest/app_$STAMP.bin"
  chmod 444 "dest/app_$STAMP.bin"
  bs install out dest app
  expect_status 0
  expect_stdout "installed already: dest/app_$STAMP.bin\n"
}

@test "show: a stamp directory the user may not read, or list, fails" {
  printf 'code %s' "$STAMP" >app
  printf '%s' "$STAMP" >version.txt
  bs image out app
  expect_status 0
  mkdir rel
  cp out/* rel/
  chmod 000 out
  bs show out
  expect_status 255
  expect_stdout ''
  expect_stderr "Failed to open out/version.txt\n"
  # Its files may be opened, but a copy without its record is read by its
  # listing, which the user may not read.
  chmod 311 rel
  bs show rel
  expect_status 255
  expect_stdout ''
  expect_stderr "Failed to open rel\n"
  chmod 755 rel
  bs show rel
  expect_status 0
  expect_stdout "rel/$STAMP.bin: raw: $STAMP\n"
}
