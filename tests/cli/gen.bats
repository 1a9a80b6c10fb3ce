#!/usr/bin/env bats
# The command line and the gen command, run as a build runs them.

load helpers

# probe.c: a program that prints CONFIG_VERSION of version.h.
write_probe() {
  printf '#include <stdio.h>\n#include "version.h"\nint main(void) { fputs(CONFIG_VERSION, stdout); return 0; }\n' >probe.c
}

header_for() {
  printf '#pragma once\\n\\n#define CONFIG_VERSION "%s"\\n' "$1"
}

@test "no operand: nothing printed, status 0" {
  bs
  expect_status 0
  expect_stdout ''
  expect_stderr ''
}

@test "unknown command words fail silently" {
  write_config 'project:ABC\nversion:1.0.2\n'
  for word in GEN Gen MV mv2 "" generate; do
    bs "$word"
    expect_status 255
    expect_stdout ''
    expect_stderr ''
  done
  expect_absent version.h version.txt
}

@test "gen writes version.h and version.txt" {
  write_config 'project:ABC\nversion:1.0.2\n'
  gen_with_clock ABC_V1.0.2_
  expect_status 0
  expect_stdout 'project = ABC\nversion = 1.0.2\nlength = 19\n'
  expect_stderr ''
  expect_bytes version.h "$(header_for "$stamp")"
  expect_bytes version.txt "$stamp"
}

@test "gen takes the header path, ignores further operands" {
  mkdir -p include/gen
  write_config 'project : My Board\r\nversion:\t2.1\r\n'
  gen_with_clock MyBoard_V2.1_ include/gen/ver.h ignored extra
  expect_status 0
  expect_stdout 'project = MyBoard\nversion = 2.1\nlength = 21\n'
  expect_bytes include/gen/ver.h "$(header_for "$stamp")"
  expect_absent version.h ignored extra
}

@test "configuration problems: message, status, no file touched" {
  long=$(printf '%01100d' 0)
  # config bytes | stdout | stderr
  cases=(
    'version:1.0\n|project = \nversion = 1.0\n|Please config the project'
    'project:ABC\n|project = ABC\nversion = \n|Please config the version'
    ''"|project = \nversion = \n|Please config the project"
    'project:ABC\nversion:1\nproject:\n|project = \nversion = 1\n|Please config the project'
    'project:ABC\nversion:1\nversion\n|project = ABC\nversion = \n|Please config the version'
    'project:ABC\nversion_code:7\nversions:8\n|project = ABC\nversion = \n|Please config the version'
    'projects:X\nproject_name:Y\nversion:1\n|project = \nversion = 1\n|Please config the project'
    'Project:ABC\nPROJECT:ABC\nversion:1\n|project = \nversion = 1\n|Please config the project'
    '\xef\xbb\xbfproject:ABC\nversion:1\n|project = \nversion = 1\n|Please config the project'
    "project:ABC\n$long\nversion:1\n|project = ABC\nversion = \n|Please config the version"
  )
  for c in "${cases[@]}"; do
    IFS='|' read -r config out err <<<"$c"
    write_config "$config"
    printf 'old stamp\n' >version.txt
    bs gen
    echo "case: $config"
    expect_status 255
    expect_stdout "$out"
    expect_stderr "$err"
    expect_bytes version.txt 'old stamp\n'
    expect_absent version.h
  done
}

@test "configuration values: last line wins, colons, blanks, vertical tab" {
  write_config 'project:X\nversion:1:2:3\nproject:A\vB\n:ignored\npro ject : Z\n'
  gen_with_clock Z_V3_
  expect_status 0
  expect_stdout 'project = Z\nversion = 3\nlength = 13\n'
}

@test "every console line end is a flush: both streams into one file keep their order" {
  write_config 'version:1\n'
  bs_merged gen
  expect_status 255
  expect_stdout 'project = \nversion = 1\nPlease config the project'
}

@test "missing version.cfg" {
  printf 'old' >version.txt
  bs gen
  expect_status 255
  expect_stdout ''
  expect_stderr 'Failed to open version.cfg\n'
  expect_bytes version.txt 'old'
  expect_absent version.h
}

@test "header path that cannot be opened leaves version.txt alone" {
  write_config 'project:ABC\nversion:1.0.2\n'
  printf 'old' >version.txt
  for path in missing/dir/version.h ""; do
    bs gen "$path"
    expect_status 255
    expect_stdout 'project = ABC\nversion = 1.0.2\nlength = 19\n'
    expect_stderr "Failed to open $path\\n"
    expect_bytes version.txt 'old'
  done
  expect_absent missing
}

@test "a header that cannot be written is a failure, version.txt untouched" {
  if is_windows_build; then
    skip "no /dev/full on Windows"
  fi
  full_device full || skip "needs root on Linux to make a device node"
  write_config 'project:ABC\nversion:1.0.2\n'
  printf 'old' >version.txt
  bs gen full
  expect_status 255
  expect_stdout 'project = ABC\nversion = 1.0.2\nlength = 19\n'
  expect_stderr 'Failed to write full\n'
  expect_bytes version.txt 'old'
  [ -c full ]
}

@test "version.txt that cannot be opened: the header stays" {
  write_config 'project:ABC\nversion:1.0.2\n'
  mkdir version.txt
  gen_with_clock_header_only() {
    local before after
    before=$(time_code $(date '+%Y %m %d %H %M'))
    bs gen
    after=$(time_code $(date '+%Y %m %d %H %M'))
    cmp -s <(printf '%b' "$(header_for "ABC_V1.0.2_$before")") version.h ||
      cmp -s <(printf '%b' "$(header_for "ABC_V1.0.2_$after")") version.h
  }
  gen_with_clock_header_only
  expect_status 255
  expect_stdout 'project = ABC\nversion = 1.0.2\nlength = 19\n'
  expect_stderr 'Failed to open version.txt\n'
}

@test "a longer version.txt is truncated" {
  write_config 'project:A\nversion:1\n'
  printf 'a much longer stamp from an earlier run, with a line end\n' >version.txt
  gen_with_clock A_V1_
  expect_status 0
  [ "$(wc -c <version.txt)" -eq 13 ]
}

@test "a stamp longer than 1023 bytes is cut" {
  # The longest values a 1023-byte line can carry.
  project=$(head -c 1015 /dev/zero | tr '\0' p)
  version=$(head -c 1015 /dev/zero | tr '\0' v)
  write_config "project:$project\nversion:$version\n"
  bs gen
  expect_status 0
  expect_stdout "project = $project\nversion = $version\nlength = 1023\n"
  expect_bytes version.txt "${project}_V${version:0:6}"
  expect_bytes version.h "$(header_for "${project}_V${version:0:6}")"
}

@test "the header compiles and carries the stamp of version.txt" {
  write_config 'project:say "hi" \\\\o/\nversion:1\\\\2\n'
  bs gen
  expect_status 0
  expect_stdout 'project = say"hi"\\\\o/\nversion = 1\\\\2\nlength = 26\n'
  write_probe
  cc -Wall -Werror -o probe probe.c
  ./probe >probe.out
  cmp probe.out version.txt
  [[ "$(cat version.txt)" == 'say"hi"\\o/_V1\\2_'* ]]
}

@test "the longest stamp, every byte escaped, compiles and reads back" {
  project=$(head -c 1015 /dev/zero | tr '\0' '\351')
  write_config "project:$project\nversion:$project\n"
  bs gen
  expect_status 0
  [ "$(wc -c <version.txt)" -eq 1023 ]
  write_probe
  cc -Wall -Werror -o probe probe.c
  ./probe >probe.out
  cmp probe.out version.txt
}

@test "every compiler mode reads the stamp alike: trigraphs, quotes, UTF-8, controls" {
  # ??= and ??/ are trigraphs in strict ISO modes; a compiler that reads the
  # source as CP1252 (as MSVC reads a file without a BOM) decodes UTF-8 bytes.
  write_config 'project:A??=B"q\\x??/\xc3\xbc\nversion:1??/\xe7\x89\x88?\x01\x0b\x1b\x7f\n'
  bs gen
  expect_status 0
  prefix=$'A??=B"q\\x??/\xc3\xbc_V1??/\xe7\x89\x88?\x01\x0b\x1b\x7f_'
  [[ "$(cat version.txt)" == "$prefix"* ]]
  write_probe
  # compiler | flags
  for c in "cc|-std=c89 -pedantic" "cc|-std=c99" "cc|-std=c11" "c++|-std=c++11 -x c++" \
           "c++|-std=c++14 -x c++" "cc|-finput-charset=CP1252"; do
    IFS='|' read -r compiler flags <<<"$c"
    echo "case: $compiler $flags"
    # shellcheck disable=SC2086
    "$compiler" $flags -Wall -Werror -Wno-trigraphs -o probe probe.c
    ./probe >probe.out
    cmp probe.out version.txt
  done
}

@test "local time, not UTC: far time zones give their own dates" {
  write_config 'project:ABC\nversion:1\n'
  # 26 hours apart, so never on the same date. Written the POSIX way, which the
  # Windows C runtime reads too (a zone name like Pacific/Kiritimati it does not).
  for zone in KIR-14 BIT+12; do
    export TZ=$zone
    gen_with_clock ABC_V1_
    expect_status 0
  done
}

@test "just after local midnight the stamp carries the new local date" {
  if is_windows_build; then
    # libfaketime also shifts the file times that Wine compares its prefix
    # against, and Wine then rebuilds the prefix in the middle of the suite.
    skip "faketime does not mix with Wine"
  fi
  write_config 'project:ABC\nversion:1.0.2\n'
  # faketime starts the clock at these times and lets it run: a second
  # taken by a slow runner (valgrind) must not reach the next minute.
  # local time | expected code
  for c in "2020-01-09 09:38:00|01090938" "2031-12-31 23:59:00|BC312359" \
           "2030-10-01 00:05:00|AA010005"; do
    BS_UNDER=(faketime "${c%|*}")
    TZ=KIR-14 bs gen
    expect_status 0
    expect_bytes version.txt "ABC_V1.0.2_${c#*|}"
  done
}

# A run of make given two goals, each of which starts a make of its own that
# runs gen, as CMake's Makefiles do for `make a b`; goal a's gen sees minute
# EPOCH_a, b's EPOCH_b. ONCE is the option under test, or empty.
make_two_goals() {
  local -a runner=()
  runner_words
  printf 'a b:\n\t@$(MAKE) -s -f gen.mk EPOCH=$(EPOCH_$@)\n' >Makefile
  printf 'x:\n\t@SOURCE_DATE_EPOCH=$(EPOCH) $(TOOL) -q $(ONCE) gen version.h\n' >gen.mk
  make -s a b TOOL="${runner[*]} $BUILDSTAMP" ONCE="$1" EPOCH_a="$2" EPOCH_b="$3"
}

@test "--once-per-make: gen once in a run of make that starts a make per goal" {
  if is_windows_build; then
    skip "no parent processes to be seen on Windows"
  fi
  write_config 'project:ABC\nversion:1\n'
  # Without the option, b's gen restamps in the turn of the minute.
  make_two_goals "" 1578562680 1578562740
  expect_bytes version.txt ABC_V1_01090939
  make_two_goals "" 1578562800 1578562860
  expect_bytes version.txt ABC_V1_01090941
  # With it, the run's first gen stands for the run; the next run stamps anew.
  make_two_goals --once-per-make 1578562920 1578562980
  expect_bytes version.txt ABC_V1_01090942
  expect_bytes version.h "$(header_for ABC_V1_01090942)"
  make_two_goals --once-per-make 1578563040 1578563100
  expect_bytes version.txt ABC_V1_01090944
  # A run whose header went missing after its gen makes it again.
  printf 'a:\n\t@$(MAKE) -s -f gen.mk EPOCH=1578563280 && rm version.h && $(MAKE) -s -f gen.mk EPOCH=1578563340\n' >Makefile
  local -a runner=()
  runner_words
  make -s a TOOL="${runner[*]} $BUILDSTAMP" ONCE=--once-per-make
  expect_bytes version.txt ABC_V1_01090949
}

@test "--once-per-make: gens side by side in one run of make wait for the first one's record" {
  if is_windows_build; then
    skip "no parent processes to be seen on Windows"
  fi
  write_config 'project:ABC\nversion:1\n'
  local -a runner=()
  runner_words
  # Two goals of one make -j2 run gen at once, a minute apart by their clocks.
  printf 'all: a b\na b:\n\t@SOURCE_DATE_EPOCH=$(EPOCH_$@) $(TOOL) --once-per-make gen version.h\n' >Makefile
  # While another holds the directory's lock, neither stamps.
  exec {held}<.
  flock -x "$held"
  make -s -j2 TOOL="${runner[*]} $BUILDSTAMP" EPOCH_a=1578562680 EPOCH_b=1578562740 \
    >"$BATS_TEST_TMPDIR/said" &
  local make_pid=$!
  sleep 1
  local early=no
  if [ -e version.txt ]; then early=yes; fi
  flock -u "$held"
  exec {held}<&-
  wait "$make_pid"
  [ "$early" = no ]
  # Then one of them stamps, for both.
  [ "$(grep -c '^project = ABC$' "$BATS_TEST_TMPDIR/said")" -eq 1 ]
  case $(cat version.txt) in
    ABC_V1_01090938 | ABC_V1_01090939) ;;
    *) false ;;
  esac
}

@test "--once-per-make: runs of make in fresh PID namespaces, as CI containers give, each stamp anew" {
  if is_windows_build; then
    skip "no parent processes to be seen on Windows"
  fi
  if [ "$(id -u)" -ne 0 ]; then
    skip "needs root on Linux to make a PID namespace"
  fi
  write_config 'project:ABC\nversion:1\n'
  local -a runner=()
  runner_words
  printf 'a:\n\t@$(MAKE) -s -f gen.mk EPOCH=$(EPOCH_a)\n' >Makefile
  printf 'x:\n\t@SOURCE_DATE_EPOCH=$(EPOCH) $(TOOL) -q $(ONCE) gen version.h\n' >gen.mk
  # Each run's makes have the same process ids in their namespace, and runs
  # this short often start within one clock tick of each other; each run is
  # a minute after the last by its clock.
  local run epoch expected
  for run in $(seq 0 19); do
    epoch=$((1578562680 + 60 * run))
    expected=ABC_V1_0109$(printf '%02d%02d' $((9 + (38 + run) / 60)) $(((38 + run) % 60)))
    unshare -pf --mount-proc make -s a TOOL="${runner[*]} $BUILDSTAMP" ONCE=--once-per-make \
      EPOCH_a=$epoch
    expect_bytes version.txt "$expected"
  done
  # A make that is itself process 1 of its namespace, running gen twice
  # (once per goal), stamps once.
  printf 'all: a b\na b:\n\t@$(MAKE) -s -f gen.mk EPOCH=$(EPOCH_$@)\n' >Makefile
  unshare -pf --mount-proc make -s -j1 TOOL="${runner[*]} $BUILDSTAMP" ONCE=--once-per-make \
    EPOCH_a=1578562680 EPOCH_b=1578562740
  expect_bytes version.txt ABC_V1_01090938
}
