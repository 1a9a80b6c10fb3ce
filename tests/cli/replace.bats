#!/usr/bin/env bats
# gen replaces the header and version.txt whole or not at all: a full disk, a
# kill, a reader or a link at the path never sees or leaves a cut file, and
# gen never writes over its own input.

load helpers

export SOURCE_DATE_EPOCH=1578562680  # ABC_V1.0.2_01090938
OUT='project = ABC\nversion = 1.0.2\nlength = 19\n'

teardown() {
  cd / || true
  if [ -n "${mounted:-}" ]; then
    umount "$mounted"
  fi
}

is_plain_native_run() {
  [ -z "${BUILDSTAMP_RUNNER:-}" ] && ! is_windows_build
}

@test "a symbolic link at an output is replaced; the file it points to stays" {
  write_config
  printf 'theirs' >target.h
  printf 'theirs too' >target.txt
  ln -s target.h version.h
  ln -s target.txt version.txt
  bs gen
  expect_status 0
  expect_stdout "$OUT"
  expect_bytes target.h 'theirs'
  expect_bytes target.txt 'theirs too'
  [ ! -L version.h ] && [ ! -L version.txt ]
  expect_bytes version.h '#pragma once\n\n#define CONFIG_VERSION "ABC_V1.0.2_01090938"\n'
  expect_bytes version.txt 'ABC_V1.0.2_01090938'
}

@test "a header path that names version.cfg or version.txt is refused" {
  mkdir sub
  # header path | file it would land on | setup
  cases=(
    'version.cfg|version.cfg|'
    './version.cfg|version.cfg|'
    "$PWD/version.cfg|version.cfg|"
    'sub/../version.cfg|version.cfg|'
    'sub/hard.h|version.cfg|ln version.cfg sub/hard.h'
    'version.txt|version.txt|'
    './version.txt|version.txt|rm version.txt'
    "$PWD/version.txt|version.txt|rm version.txt"
  )
  if is_windows_build; then
    cases+=('VERSION.CFG|version.cfg|' '.\\version.txt|version.txt|rm version.txt')
  fi
  for c in "${cases[@]}"; do
    IFS='|' read -r path name prepare <<<"$c"
    echo "case: $c"
    rm -f version.h sub/hard.h && write_config && printf 'old' >version.txt && eval "$prepare"
    before=$(snapshot)
    bs gen "$path"
    expect_status 255
    expect_stdout "$OUT"
    expect_stderr "Refusing to write the header over $name\\n"
    expect_unchanged "$before"
  done
}

@test "a clock outside the years the code spells is refused" {
  if is_windows_build; then
    skip "faketime does not mix with Wine"
  fi
  unset SOURCE_DATE_EPOCH
  write_config
  printf 'old' >version.txt
  for when in "2019-12-31 23:58:00" "2056-01-01 00:00:00" "1970-01-01 00:00:00"; do
    echo "case: $when"
    BS_UNDER=(faketime "$when")
    TZ=UTC0 bs gen
    expect_status 255
    expect_stdout 'project = ABC\nversion = 1.0.2\n'
    expect_stderr 'The clock is outside the years 2020 to 2055\n'
    expect_bytes version.txt 'old'
    expect_absent version.h
  done
}

@test "a replaced output keeps its permission bits; a new one gets the umask's" {
  if is_windows_build; then
    skip "no POSIX permission bits on Windows"
  fi
  write_config
  (umask 027 && bs gen)
  [ "$(stat -c %a version.h version.txt)" = "$(printf '640\n640')" ]
  chmod 604 version.h
  chmod 660 version.txt
  SOURCE_DATE_EPOCH=1578562740 bs gen
  expect_status 0
  expect_bytes version.txt 'ABC_V1.0.2_01090939'
  [ "$(stat -c %a version.h version.txt)" = "$(printf '604\n660')" ]
}

@test "a full disk keeps the old header and version.txt whole, and leaves nothing behind" {
  if [ "$(id -u)" -ne 0 ] || is_windows_build; then
    skip "needs root on Linux to mount a small tmpfs"
  fi
  mkdir disk
  mount -t tmpfs -o size=64k tmpfs disk
  mounted=$PWD/disk
  cd disk
  write_config
  bs gen
  expect_status 0
  # A new header that needs a second page of the file system, none free.
  project=$(head -c 1000 /dev/zero | tr '\0' '\351')
  write_config "project:$project\nversion:1.0.2\n"
  dd if=/dev/zero of=filler bs=4096 2>/dev/null || true
  before=$(snapshot version.cfg)
  bs gen
  expect_status 255
  expect_stdout "project = $project\nversion = 1.0.2\nlength = 1016\n"
  expect_stderr 'Failed to write version.h\n'
  expect_unchanged "$before" version.cfg
  expect_bytes version.h '#pragma once\n\n#define CONFIG_VERSION "ABC_V1.0.2_01090938"\n'
}

@test "a kill while the header is written leaves the old header whole" {
  if ! is_plain_native_run; then
    skip "strace runs the native executable only"
  fi
  write_config
  bs gen
  cp version.h old.h
  # The fourth write, after the three console lines, is the header's bytes:
  # it is held for a while and the tool killed meanwhile.
  SOURCE_DATE_EPOCH=1578562740 strace -f -o /dev/null -e trace=write \
    -e inject=write:delay_enter=3000000:when=4 "$BUILDSTAMP" gen >out 2>err &
  tracer=$!
  for _ in $(seq 100); do
    grep -q '^length' out 2>/dev/null && break
    sleep 0.1
  done
  sleep 0.5
  pkill -KILL -P "$tracer"
  wait "$tracer" || true
  expect_bytes out "$OUT"
  cmp old.h version.h
  expect_bytes version.txt 'ABC_V1.0.2_01090938'
}

@test "a reader sees one whole header at every moment of a run" {
  write_config
  bs gen
  cp version.h first.h
  SOURCE_DATE_EPOCH=1578562740 bs gen
  cp version.h second.h
  IFS= read -r -d '' first <first.h || true
  IFS= read -r -d '' second <second.h || true
  # Reads without a process of its own, so that it reads often.
  (
    reads=0
    while [ ! -e done ]; do
      IFS= read -r -d '' seen <version.h || true
      if [ "$seen" != "$first" ] && [ "$seen" != "$second" ]; then
        printf '%s' "$seen" >torn.h
        exit 1
      fi
      reads=$((reads + 1))
    done
    echo "$reads reads"
  ) &
  reader=$!
  runs=300
  if [ -n "${BUILDSTAMP_RUNNER:-}" ]; then
    runs=30
  fi
  for i in $(seq "$runs"); do
    SOURCE_DATE_EPOCH=$((1578562680 + 60 * (i % 2))) bs gen
    expect_status 0
  done
  touch done
  if ! wait "$reader"; then
    echo "a reader saw:"
    od -c torn.h | head
    return 1
  fi
  expect_absent torn.h
  [ "$(ls)" = "$(printf 'done\nfirst.h\nsecond.h\nversion.cfg\nversion.h\nversion.txt')" ]
}
