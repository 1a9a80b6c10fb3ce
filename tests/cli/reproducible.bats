#!/usr/bin/env bats
# gen with SOURCE_DATE_EPOCH, and outputs left untouched when they hold the
# bytes gen would write.

load helpers

@test "SOURCE_DATE_EPOCH gives the same stamp in every time zone" {
  write_config
  # seconds | time code (UTC) | the same in the header
  for c in '1578562680|01090938|01090938' '1956614340|C1012359|C1012359' \
           '1924905600|AC310000|AC310000' '1577836800|01010000|01010000' \
           '2713910340|ZC312359|ZC312359'; do
    IFS='|' read -r seconds code literal <<<"$c"
    for zone in KIR-14 BIT+12 UTC0; do
      TZ=$zone SOURCE_DATE_EPOCH=$seconds bs gen
      expect_status 0
      expect_stdout 'project = ABC\nversion = 1.0.2\nlength = 19\n'
      expect_stderr ''
      expect_bytes version.txt "ABC_V1.0.2_$code"
      expect_bytes version.h "#pragma once\n\n#define CONFIG_VERSION \"ABC_V1.0.2_$literal\"\n"
    done
  done
}

@test "a malformed SOURCE_DATE_EPOCH is refused before anything is written" {
  write_config
  printf 'old' >version.txt
  # Past the time_t range, wrapped round 2^64 onto 9 Jan 2020, and the years
  # the code cannot spell: 1970, the last second of 2019, the first of 2056,
  # and milliseconds given by mistake.
  values=('' abc -1 +5 ' 1' '1 ' 1.5 1e9 0x10 99999999999999999999
    18446744075288114296 0 1577836799 2713910400 1578562680000)
  for value in "${values[@]}"; do
    SOURCE_DATE_EPOCH=$value bs gen
    echo "value: '$value'"
    expect_status 255
    expect_stdout 'project = ABC\nversion = 1.0.2\n'
    expect_stderr 'Invalid SOURCE_DATE_EPOCH\n'
    expect_bytes version.txt 'old'
    expect_absent version.h
  done
}

@test "the configuration is checked before SOURCE_DATE_EPOCH" {
  printf 'version:1\n' >version.cfg
  SOURCE_DATE_EPOCH=abc bs gen
  expect_status 255
  expect_stderr 'Please config the project'
}

@test "outputs that already hold the stamp keep their modification time" {
  write_config
  mkdir inc
  SOURCE_DATE_EPOCH=1578562680 bs gen inc/version.h
  expect_status 0
  touch -d '2001-02-03 04:05:06' inc/version.h version.txt
  SOURCE_DATE_EPOCH=1578562680 bs gen inc/version.h
  expect_status 0
  expect_stdout 'project = ABC\nversion = 1.0.2\nlength = 19\n'
  [ "$(date -r inc/version.h +%Y)" = 2001 ]
  [ "$(date -r version.txt +%Y)" = 2001 ]

  # A new stamp rewrites both; so does a file that only starts with the bytes.
  SOURCE_DATE_EPOCH=1578562740 bs gen inc/version.h
  expect_bytes version.txt 'ABC_V1.0.2_01090939'
  [ "$(date -r inc/version.h +%Y)" != 2001 ]
  printf 'ABC_V1.0.2_01090939 and more' >version.txt
  SOURCE_DATE_EPOCH=1578562740 bs gen inc/version.h
  expect_bytes version.txt 'ABC_V1.0.2_01090939'
}
