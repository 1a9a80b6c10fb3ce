#!/usr/bin/env bats
# gen replaces the header and version.txt whole or not at all: a full disk, a
# kill, a reader or a link at the path never sees or leaves a cut file, and
# gen never writes over its own input.

load helpers

export SOURCE_DATE_EPOCH=1578562680  # ABC_V1.0.2_01090938
OUT='project = ABC\nversion = 1.0.2\nlength = 19\n'

# Processes a case starts in the background, ended however the case ends.
helpers=()

teardown() {
  local pid
  for pid in "${helpers[@]}"; do
    pkill -KILL -P "$pid" 2>/dev/null || true
    kill -KILL "$pid" 2>/dev/null || true
  done
  cd / || true
  if [ -n "${mounted:-}" ]; then
    umount "$mounted"
  fi
}

is_plain_native_run() {
  [ -z "${BUILDSTAMP_RUNNER:-}" ] && ! is_windows_build
}

@test "a symbolic link at an output is kept, and the file it names gets the bytes" {
  if is_windows_build; then
    skip "POSIX symbolic links"
  fi
  mkdir dir new
  HEADER='#pragma once\n\n#define CONFIG_VERSION "ABC_V1.0.2_01090938"\n'
  # header link -> what it names | setup | the file that gets the header
  cases=(
    'target.h|printf old >target.h|target.h'
    "$PWD/dir/target.h|printf old >dir/target.h|dir/target.h"
    'hop.h|printf old >dir/target.h; ln -s dir/target.h hop.h|dir/target.h'
    'new/target.h||new/target.h'
    '../dir/target.h|printf old >dir/target.h; ln -sf ../dir/target.h new/up.h; rm version.h; ln -s new/up.h version.h|dir/target.h'
  )
  for c in "${cases[@]}"; do
    IFS='|' read -r names prepare file <<<"$c"
    echo "case: $c"
    rm -f version.h version.txt target.txt dir/* new/* && write_config && printf 'old' >target.txt
    ln -s "$names" version.h && ln -s target.txt version.txt && eval "$prepare"
    bs gen
    expect_status 0
    expect_stdout "$OUT"
    expect_stderr ''
    [ -L version.h ] && [ -L version.txt ]
    expect_bytes "$file" "$HEADER"
    expect_bytes target.txt 'ABC_V1.0.2_01090938'
    # Replaced beside the named file, with nothing left there.
    [ -z "$(find . -name '*.tmp*')" ]
  done
  # A link to a directory that does not exist: nothing to create the file in.
  rm -f version.h && ln -s nowhere/target.h version.h
  before=$(snapshot)
  bs gen
  expect_status 255
  expect_stderr 'Failed to open version.h\n'
  expect_unchanged "$before"
}

@test "the process's own standard output or error takes the header after the progress lines" {
  if ! is_plain_native_run; then
    skip "/proc and the native executable"
  fi
  HEADER='#pragma once\n\n#define CONFIG_VERSION "ABC_V1.0.2_01090938"\n'
  write_config
  # A link of the user's that leads to it, as /dev/stdout does, is the same.
  ln -s /proc/self/fd/1 out.h
  # /dev/stdout and /dev/fd/1 only where a fault could not replace them: as
  # root, a rename into /dev would succeed (permissions.bats runs as a user).
  local paths=(/proc/self/fd/1 out.h)
  if [ "$(id -u)" -ne 0 ]; then paths+=(/dev/stdout /dev/fd/1); fi
  for path in "${paths[@]}"; do
    echo "path: $path"
    # A pipe.
    "$BUILDSTAMP" gen "$path" </dev/null 2>err | cat >piped
    expect_bytes piped "$OUT$HEADER"
    expect_bytes err ''
    # A file opened for appending: the earlier log stays.
    printf 'earlier log\n' >build.log
    "$BUILDSTAMP" gen "$path" </dev/null >>build.log 2>err
    expect_bytes build.log "earlier log\n$OUT$HEADER"
    expect_bytes err ''
    # Held back by -q: the header alone.
    "$BUILDSTAMP" -q gen "$path" </dev/null >held 2>err
    expect_bytes held "$HEADER"
  done
  [ -L out.h ]
  "$BUILDSTAMP" gen /proc/self/fd/2 </dev/null >out 2>err
  expect_bytes out "$OUT"
  expect_bytes err "$HEADER"
  # The error stream appended to, as a build's log is: the earlier log stays.
  printf 'earlier log\n' >build.log
  "$BUILDSTAMP" gen /proc/self/fd/2 </dev/null >out 2>>build.log
  expect_bytes build.log "earlier log\n$HEADER"
  # A stream that cannot take the header (a full disk) fails the run.
  if full_device full; then
    status=0
    "$BUILDSTAMP" -q gen /proc/self/fd/1 </dev/null >full 2>err || status=$?
    expect_status 255
    expect_bytes err 'Failed to write /proc/self/fd/1\n'
  fi
  # A terminal: script gives the run one, and keeps what it shows between its
  # own first line and its last two (a line end and "Script done").
  script -q -e -c "$BUILDSTAMP gen out.h" typescript </dev/null >/dev/null
  tr -d '\r' <typescript | sed '1d' | head -n -2 >shown
  expect_bytes shown "$OUT$HEADER"
  expect_bytes version.txt 'ABC_V1.0.2_01090938'
}

@test "an output that holds a shorter start of the new bytes is replaced whole" {
  write_config
  HEADER='#pragma once\n\n#define CONFIG_VERSION "ABC_V1.0.2_01090938"\n'
  printf 'ABC_V1.0.2_0109093' >version.txt
  printf '#pragma once\n\n#define CONFIG_VERSION "ABC_V1.0.2_0' >version.h
  bs gen
  expect_status 0
  expect_bytes version.h "$HEADER"
  expect_bytes version.txt 'ABC_V1.0.2_01090938'
}

@test "a link that leads back to itself is refused, and stays" {
  if is_windows_build; then
    skip "POSIX symbolic links"
  fi
  write_config
  ln -s loop.h loop.h
  ln -s b.h a.h
  ln -s a.h b.h
  for path in loop.h a.h; do
    bs gen "$path"
    expect_status 255
    expect_stdout "$OUT"
    expect_stderr "Failed to open $path\n"
    [ -L "$path" ]
    expect_absent version.txt
  done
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
  if ! is_windows_build; then
    cases+=('sub/link.h|version.cfg|ln -s ../version.cfg sub/link.h'
      'sub/link.h|version.txt|rm version.txt; ln -s ../version.txt sub/link.h')
  fi
  if is_windows_build; then
    cases+=('VERSION.CFG|version.cfg|' '.\\version.txt|version.txt|rm version.txt'
      'VERSION.TXT|version.txt|rm version.txt')
  fi
  for c in "${cases[@]}"; do
    IFS='|' read -r path name prepare <<<"$c"
    echo "case: $c"
    rm -f version.h sub/hard.h sub/link.h && write_config && printf 'old' >version.txt && eval "$prepare"
    before=$(snapshot)
    bs gen "$path"
    expect_status 255
    expect_stdout "$OUT"
    expect_stderr "Refusing to write the header over $name\\n"
    expect_unchanged "$before"
  done
}

@test "a header named version.txt in another directory is written" {
  mkdir inc
  write_config
  bs gen inc/version.txt
  expect_status 0
  expect_stdout "$OUT"
  expect_bytes inc/version.txt '#pragma once\n\n#define CONFIG_VERSION "ABC_V1.0.2_01090938"\n'
  expect_bytes version.txt 'ABC_V1.0.2_01090938'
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

@test "root replacing a user's outputs hands them back to that user" {
  if is_windows_build; then
    skip "no POSIX permission bits on Windows"
  fi
  if [ "$(id -u)" -ne 0 ]; then
    skip "needs root on Linux to give a file to another user"
  fi
  write_config
  bs gen
  chown 12345:23456 version.h version.txt
  SOURCE_DATE_EPOCH=1578562740 bs gen
  expect_status 0
  expect_bytes version.txt 'ABC_V1.0.2_01090939'
  [ "$(stat -c %u:%g version.h version.txt)" = "$(printf '12345:23456\n12345:23456')" ]
}

@test "a full disk keeps the old header and version.txt whole, and leaves nothing behind" {
  # The header is reached through a link, which stays.
  if is_windows_build; then
    skip "Windows build under Wine"
  fi
  if [ "$(id -u)" -ne 0 ]; then
    skip "needs root on Linux to mount a small tmpfs"
  fi
  mkdir disk
  mount -t tmpfs -o size=64k tmpfs disk
  mounted=$PWD/disk
  cd disk
  write_config
  ln -s real.h version.h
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
  [ -L version.h ]
}

@test "a kill while the header is written leaves the old header whole" {
  if ! is_plain_native_run; then
    skip "strace runs the native executable only"
  fi
  write_config
  # The header is reached through a link, which stays.
  ln -s real.h version.h
  bs gen
  cp version.h old.h
  # The fourth write, after the three console lines, is the header's bytes:
  # it is held for a while and the tool killed meanwhile.
  SOURCE_DATE_EPOCH=1578562740 strace -f -o /dev/null -e trace=write \
    -e inject=write:delay_enter=3000000:when=4 "$BUILDSTAMP" gen >out 2>err &
  tracer=$!
  helpers+=("$tracer")
  for _ in $(seq 100); do
    grep -q '^length' out 2>/dev/null && break
    sleep 0.1
  done
  sleep 0.5
  pkill -KILL -P "$tracer"
  wait "$tracer" || true
  expect_bytes out "$OUT"
  cmp old.h version.h
  [ -L version.h ]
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
  helpers+=("$reader")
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
