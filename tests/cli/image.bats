#!/usr/bin/env bats
# The image command: a program's image set put into its stamp directory under
# the stamp of version.txt, version.txt there last, older sets removed, and
# nothing else touched; the -q and -C options before a command word.

load helpers

S1=ABC_V1.0.2_01090938
S2=ABC_V1.0.2_01090939
S3=ABC_V1.0.2_01090940

# program NAME [MODE]: a file with recognisable bytes. It holds each stamp
# these cases use, so that every set passes the look for its stamp; the
# look itself has cases of its own (show.bats).
program() {
  printf 'program \x00\xff %s\x00%s\x00%s\x00%s\n' "$1" "$S1" "$S2" "$S3" >"$1"
  chmod "${2:-644}" "$1"
}

# expect_set DIR STAMP IMAGE [FURTHER...]: DIR/version.txt names STAMP, and
# STAMP.bin and STAMP<ext> hold the bytes of IMAGE and each FURTHER file.
expect_set() {
  local dir=$1 stamp=$2 image=$3 f
  shift 3
  expect_bytes "$dir/version.txt" "$stamp"
  cmp "$image" "$dir/$stamp.bin"
  for f in "$@"; do
    cmp "$f" "$dir/$stamp.${f##*.}"
  done
}

# The names in DIR that a collector's `DIR/*` takes.
visible() {
  (cd "$1" && LC_ALL=C ls)
}

@test "the set is put in place with the image's mode; older sets go, other files stay" {
  program app.elf 755
  program app.hex
  printf '%s' "$S1" >version.txt
  bs image out/app app.elf app.hex
  expect_status 0
  expect_stdout "stamped: out/app$(sep)$S1.bin .hex\n"
  expect_stderr ''
  expect_set out/app "$S1" app.elf app.hex
  [ "$(visible out/app)" = "$(printf '%s\n' "$S1.bin" "$S1.hex" version.txt)" ]
  if ! is_windows_build; then
    [ "$(stat -c %a "out/app/$S1.bin" "out/app/$S1.hex")" = "$(printf '755\n644')" ]
  fi

  # Files the tool did not make, and a set that a run killed before its
  # version.txt left (in the record, not named by version.txt).
  printf 'mine' >out/app/notes.txt
  printf 'mine' >out/app/Other.bin
  printf 'killed' >"out/app/$S2.bin"
  printf 'killed' >"out/app/$S2.hex"
  # A record line that leads out of the directory is never followed.
  printf 'mine' >out/precious.txt
  printf '%s\n' "$S2.bin" "$S2.hex" ../precious.txt >>out/app/.buildstamp
  printf '%s' "$S3" >version.txt
  program app.elf 755
  bs image out/app app.elf app.hex
  expect_status 0
  expect_set out/app "$S3" app.elf app.hex
  [ "$(visible out/app)" = "$(printf '%s\n' "$S3.bin" "$S3.hex" Other.bin notes.txt version.txt)" ]
  expect_bytes out/precious.txt 'mine'

  # The same stamp again (a relink in the same minute): the set stays.
  bs image out/app app.elf app.hex
  expect_status 0
  expect_set out/app "$S3" app.elf app.hex
}

@test "a stamp directory from before the record: the set its version.txt names goes" {
  program app.elf
  mkdir -p out/app
  printf 'old' >"out/app/$S1.bin"
  printf 'old' >"out/app/$S1.hex"
  printf 'mine' >"out/app/$S1.map"
  printf '%s' "$S1" >out/app/version.txt
  printf '%s' "$S2" >version.txt
  program app.hex
  bs image out/app app.elf app.hex
  expect_status 0
  [ "$(visible out/app)" = "$(printf '%s\n' "$S1.map" "$S2.bin" "$S2.hex" version.txt)" ]
}

@test "an image still being written by a link cut short is waited for, not called missing" {
  # A make killed alone leaves its link running; the next build's image step
  # can find the image removed and then written anew, in pieces.
  program whole.elf
  head -c 10 whole.elf >part.elf
  printf '%s' "$S1" >version.txt
  (sleep 0.3 && cp part.elf app.elf && sleep 0.05 && cp whole.elf app.elf) &
  bs image out/app app.elf
  wait
  expect_status 0
  expect_stderr ''
  expect_set out/app "$S1" whole.elf
}

@test "refusals: a message, and nothing changed" {
  # setup | operands | stderr
  cases=(
    '|out/app app.elf a.hex b.HEX|Two files with one extension: b.HEX\n'
    '|out/app app.elf notes|No extension to follow the stamp: notes\n'
    'printf x >.hex|out/app app.elf .hex|No extension to follow the stamp: .hex\n'
    '|out/app app.elf app.BIN|The extension of the image itself: app.BIN\n'
    '|out/app app.elf a.hex missing.map|Failed to open missing.map\n'
    '|out/app missing.elf|Failed to open missing.elf\n'
    '|out/app/version.txt app.elf|Not a directory: out/app/version.txt\n'
    'rm version.txt|out/app app.elf|Failed to open version.txt\n'
    ': >version.txt|out/app app.elf|Invalid stamp in version.txt\n'
    '|out/app|Usage: buildstamp image [options] <stamp directory> <image> [<file>...]\n'
    '|--bogus out/app app.elf|Unknown option or missing value: --bogus\n'
    '|out/app app.elf a.hex a.hex a.hex a.hex a.hex a.hex a.hex a.hex a.hex a.hex a.hex a.hex a.hex a.hex a.hex a.hex a.hex|Too many files: at most 16 beside the image\n'
  )
  for c in "${cases[@]}"; do
    IFS='|' read -r prepare operands err <<<"$c"
    echo "case: $c"
    rm -rf ./* ./.b* && program app.elf && program a.hex && program b.HEX && program app.BIN
    printf '%s' "$S1" >version.txt
    bs image out/app app.elf a.hex
    printf '%s' "$S2" >version.txt
    eval "$prepare"
    before=$(snapshot)
    # shellcheck disable=SC2086 # the operands are words
    bs image $operands
    expect_status 255
    expect_stdout ''
    expect_stderr "$err"
    expect_unchanged "$before"
  done
}

@test "the directory's own files take the umask; work files of a larger killed set go, the user's stay" {
  program app.elf
  program app.hex
  printf '%s' "$S1" >version.txt
  bs image out/app app.elf app.hex
  # A run killed while it staged a set of three, now one of one.
  printf 'work' >out/app/.buildstamp-new2
  printf 'work' >out/app/.buildstamp-new17
  # Files of the user's whose names only start like a work file's stay.
  printf 'mine' >out/app/.buildstamp-new.txt
  printf 'mine' >out/app/.buildstamp-new
  printf 'mine' >out/app/.buildstamp-new1a
  printf '%s' "$S2" >version.txt
  (umask 077 && bs image out/app app.elf)
  expect_status 0
  [ "$(ls -A out/app | grep -vx '.buildstamp-lock')" = "$(printf '%s\n' .buildstamp .buildstamp-new \
    .buildstamp-new.txt .buildstamp-new1a "$S2.bin" version.txt)" ]
  if ! is_windows_build; then
    [ "$(stat -c %a out/app/version.txt out/app/.buildstamp)" = "$(printf '600\n600')" ]
  fi
}

@test "a second run in one stamp directory waits for the first" {
  if is_windows_build; then
    skip "Windows build under Wine"
  fi
  program app.elf
  printf '%s' "$S1" >version.txt
  bs image out/app app.elf
  # Another run holds the directory for a second, as a job of a killed build
  # that lives on would.
  flock out/app -c 'touch held; sleep 1; touch released' &
  local holder=$!
  while [ ! -e held ]; do sleep 0.05; done
  printf '%s' "$S2" >version.txt
  bs image out/app app.elf
  expect_status 0
  [ -e released ] || { echo "it ran while another run held the directory"; return 1; }
  wait "$holder"
  expect_set out/app "$S2" app.elf
}

@test "a run that waits for the lock leaves the running one's work files alone" {
  if is_windows_build; then
    skip "Windows build under Wine"
  fi
  program app.elf
  printf '%s' "$S1" >version.txt
  bs image out/app app.elf
  # The run that holds the directory is staging its copy.
  flock out/app -c 'printf staged >out/app/.buildstamp-new0; touch held;
    while [ ! -e go ]; do sleep 0.05; done; cat out/app/.buildstamp-new0 >kept' &
  local holder=$!
  while [ ! -e held ]; do sleep 0.05; done
  printf '%s' "$S2" >version.txt
  bs image out/app app.elf &
  local waiter=$!
  sleep 0.5
  touch go
  wait "$holder"
  wait "$waiter"
  [ "$(cat kept)" = staged ] || { echo "the waiting run removed the holder's work file"; return 1; }
  expect_set out/app "$S2" app.elf
}

@test "a file whose size changes while it is copied is refused: Changed while copied" {
  if is_windows_build; then
    skip "Windows build under Wine"
  fi
  # /proc gives its files no size, and bytes when read: the size before and
  # after the copy never matches what was copied. (status, which qemu-user
  # passes through, where it makes /proc/self/stat a file of its own.)
  printf '%s' "$S1" >version.txt
  bs image --no-check out /proc/self/status
  expect_status 255
  expect_stdout ''
  expect_stderr 'Changed while copied: /proc/self/status\n'
  expect_absent "out/$S1.bin" out/version.txt out/.buildstamp-new0
}

@test "a name taken by a directory: the older set and its version.txt stay, no work file left" {
  program app.elf
  printf '%s' "$S1" >version.txt
  bs image out/app app.elf
  printf '%s' "$S2" >version.txt
  mkdir "out/app/$S2.bin"
  bs image out/app app.elf
  expect_status 255
  expect_stdout ''
  expect_stderr "Failed to write out/app$(sep)$S2.bin\n"
  expect_set out/app "$S1" app.elf
  expect_absent out/app/.buildstamp-new*
  # Once the directory is gone, the next run puts the set in place.
  rmdir "out/app/$S2.bin"
  bs image out/app app.elf
  expect_status 0
  [ "$(visible out/app)" = "$(printf '%s\n' "$S2.bin" version.txt)" ]
}

@test "killed before each rename: version.txt names a whole set, and the next run tidies up" {
  if [ -n "${BUILDSTAMP_RUNNER:-}" ] || is_windows_build; then
    skip "strace runs the native executable only"
  fi
  program app.elf
  program app.hex
  printf '%s' "$S1" >version.txt
  bs image out/app app.elf app.hex
  cp app.elf old.elf && cp app.hex old.hex
  program app.elf 755 && printf 'new hex %s %s' "$S2" "$S3" >app.hex
  printf '%s' "$S2" >version.txt
  # Renames: the record, the two files, version.txt, the record again.
  for n in 1 2 3 4 5; do
    echo "killed before rename $n"
    rm -rf "k$n" && cp -a out/app "k$n"
    status=0
    strace -f -o /dev/null -e trace=rename,renameat,renameat2 \
      -e inject=rename,renameat,renameat2:signal=KILL:when=$n \
      "$BUILDSTAMP" image "k$n" app.elf app.hex >/dev/null 2>&1 || status=$?
    [ "$status" -eq 137 ]
    stamp=$(cat "k$n/version.txt")
    if [ "$stamp" = "$S1" ]; then
      expect_set "k$n" "$S1" old.elf old.hex
    else
      expect_set "k$n" "$S2" app.elf app.hex
    fi
    # What a collector sees: whole sets and version.txt, no work file.
    for f in $(visible "k$n"); do
      case $f in "$S1".bin | "$S1".hex | version.txt) ;; "$S2".bin) cmp app.elf "k$n/$f" ;;
        "$S2".hex) cmp app.hex "k$n/$f" ;; *) echo "left: $f" && return 1 ;; esac
    done
    printf '%s' "$S3" >version.txt
    bs image "k$n" app.elf app.hex
    expect_status 0
    [ "$(ls -A "k$n")" = "$(printf '%s\n' .buildstamp "$S3.bin" "$S3.hex" version.txt)" ]
    printf '%s' "$S2" >version.txt
  done
}

@test "a dependency file names the stamp directory, and the files to touch get the time last" {
  program app.elf
  printf '%s' "$S1" >version.txt
  touch -d '2020-01-01' mark
  bs image --depfile deps.d 'out/image done' --touch mark 'out/my app#1$x' app.elf
  expect_status 0
  expect_bytes deps.d 'out/image done: out/my\\ app\\#1$$x\n'
  [ "$(date -r mark +%Y)" != 2020 ]
  expect_absent deps.d.tmp*
  bs image --depfile-append deps.d 'out/image done' out/other app.elf
  expect_status 0
  expect_bytes deps.d 'out/image done: out/my\\ app\\#1$$x\nout/image done: out/other\n'
}

@test "-v names each file put in place and each removed" {
  program app.elf
  printf '%s' "$S1" >version.txt
  bs image out/app app.elf
  printf '%s' "$S2" >version.txt
  bs image -v out/app app.elf
  expect_status 0
  expect_stdout "put: out/app$(sep)$S2.bin\nremove: out/app$(sep)$S1.bin\nstamped: out/app$(sep)$S2.bin\n"
}

@test "-q holds gen's lines back unless it fails, -C runs in a directory it makes" {
  bs -C stamp/sub
  expect_status 0
  expect_stdout ''
  test -d stamp/sub
  printf 'project: ABC\nversion: 1.0.2\n' >stamp/version.cfg
  SOURCE_DATE_EPOCH=1578562680 bs -q -C stamp gen
  expect_status 0
  expect_stdout ''
  expect_stderr ''
  expect_bytes stamp/version.txt "$S1"
  expect_absent version.txt

  printf 'project: ABC\n' >stamp/version.cfg
  bs -q -C stamp gen
  expect_status 255
  expect_stdout 'project = ABC\nversion = \n'
  expect_stderr 'Please config the version'

  touch afile
  bs -C afile/sub gen
  expect_status 255
  expect_stdout ''
  expect_stderr 'Failed to open afile/sub\n'

  for operands in '-x gen' '-C' '-q -x'; do
    # shellcheck disable=SC2086 # the operands are words
    bs $operands
    expect_status 255
    expect_stdout ''
    expect_stderr ''
  done
}

@test "--if-incomplete puts the set back only when a file of it is missing" {
  program app.elf
  program app.hex
  printf '%s' "$S1" >version.txt
  bs image out/app app.elf app.hex
  touch -d '2020-01-01' out/app/*
  before=$(snapshot deps.d done)
  bs image --if-incomplete --depfile deps.d done --touch done out/app app.elf app.hex
  expect_status 0
  expect_stdout ''
  expect_unchanged "$before" deps.d done
  expect_bytes deps.d 'done: out/app\n'
  test -f done

  rm "out/app/$S1.bin"
  bs image --if-incomplete out/app app.elf app.hex
  expect_status 0
  expect_stdout "stamped: out/app$(sep)$S1.bin .hex\n"
  expect_set out/app "$S1" app.elf app.hex

  printf '%s' "$S2" >version.txt
  bs image --if-incomplete out/app app.elf app.hex
  expect_status 0
  expect_set out/app "$S2" app.elf app.hex
  expect_absent "out/app/$S1.bin" "out/app/$S1.hex"

  # A run killed before its version.txt left every file of the new stamp's
  # set: the set is complete only once version.txt names its stamp.
  printf 'killed' >"out/app/$S3.bin"
  printf 'killed' >"out/app/$S3.hex"
  printf '%s' "$S3" >version.txt
  bs image --if-incomplete out/app app.elf app.hex
  expect_status 0
  expect_stdout "stamped: out/app$(sep)$S3.bin .hex\n"
  expect_set out/app "$S3" app.elf app.hex
}

@test "a dependency file that cannot be written leaves the touched file as it was" {
  # The touch says the step is done: it comes only once the dependency file
  # is whole, for one set and for a sets file alike.
  program app.elf
  printf '%s' "$S1" >version.txt
  printf '%s\n' . out/many app.elf >sets
  mkdir deps.d
  for operands in "out/one app.elf" "--sets sets"; do
    echo "operands: $operands"
    touch -d '2020-01-01' done
    # The set is put in place before; nothing else changes.
    before=$(snapshot out)
    # shellcheck disable=SC2086 # the operands are words
    bs image --depfile deps.d done --touch done $operands
    expect_status 255
    expect_stderr 'Failed to write deps.d\n'
    expect_unchanged "$before" out
  done
}

@test "the stamp directory is newer than the touched file only once a file of the set goes" {
  program app.elf
  program app.hex
  for stamp in "$S1" "$S2"; do
    printf '%s' "$stamp" >version.txt
    bs image --touch mark out/app app.elf app.hex
    expect_status 0
    [ ! out/app -nt mark ]
  done
  expect_absent "out/app/$S1.bin"
  # A file system can stamp a change with a clock some milliseconds behind
  # the one the touch read (Linux's under Wine): wait that out, as any
  # deletion a build makes after its own step does.
  sleep 0.05
  rm "out/app/$S2.hex"
  [ out/app -nt mark ]
}

@test "--sets: one run for every set, each with its own stamp; the dependency file names each directory, the touch comes last" {
  program app.elf
  program app.hex
  program tool.elf
  mkdir g1 g2
  printf '%s' "$S1" >g1/version.txt
  printf '%s' "$S2" >g2/version.txt
  # Blank lines around blocks, and a block written on Windows (CR LF).
  printf '\n%s\n\n\n%s\n\n' "$(printf '%s\n' g1 out/app app.elf app.hex)" \
    "$(printf '%s\r\n' g2 out/tool tool.elf)" >sets
  printf '%s\n' g1 out/one app.elf >>sets
  touch -d '2020-01-01' done
  check=(image --if-incomplete --sets sets --depfile deps.d done --touch done)
  bs "${check[@]}"
  expect_status 0
  expect_stdout "stamped: out/app$(sep)$S1.bin .hex\nstamped: out/tool$(sep)$S2.bin\nstamped: out/one$(sep)$S1.bin\n"
  expect_stderr ''
  expect_set out/app "$S1" app.elf app.hex
  expect_set out/tool "$S2" tool.elf
  expect_set out/one "$S1" app.elf
  expect_bytes deps.d 'done: out/app out/tool out/one\n'
  [ ! out/app -nt done ] && [ ! out/tool -nt done ] && [ ! out/one -nt done ]
  # The dependency file is whole before the touch says the step is done.
  [ ! deps.d -nt done ]

  # Complete: nothing printed, nothing put, the same dependency file.
  before=$(snapshot deps.d done)
  bs "${check[@]}"
  expect_status 0
  expect_stdout ''
  expect_unchanged "$before" deps.d done

  # A file gone from one set, a new stamp for another: those two alone.
  rm "out/tool/$S2.bin"
  printf '%s' "$S3" >g1/version.txt
  bs "${check[@]}"
  expect_status 0
  expect_stdout "stamped: out/app$(sep)$S3.bin .hex\nstamped: out/tool$(sep)$S2.bin\nstamped: out/one$(sep)$S3.bin\n"
  expect_set out/tool "$S2" tool.elf
  expect_absent "out/app/$S1.bin" "out/one/$S1.bin"
}

@test "--sets with no set: a dependency file of the target alone, and the touch" {
  printf '\n' >sets
  touch -d '2020-01-01' done
  bs image --sets sets --depfile deps.d done --touch done
  expect_status 0
  expect_stdout ''
  expect_bytes deps.d 'done:\n'
  [ "$(date -r done +%Y)" != 2020 ]
}

@test "--sets refusals: a message, the dependency file and the touched file as they were" {
  # sets file (lines, %b) | operands | stderr
  cases=(
    'g1\nout/app\n\ng1\nout/b\napp.elf\n|--sets sets|Incomplete set in sets\n'
    '|--sets missing|Failed to open missing\n'
    'g1\nout/app\napp.elf\n|--sets sets out/app app.elf|Usage: buildstamp image [options] <stamp directory> <image> [<file>...]\n'
    "g1\nout/app\napp.elf$(printf '\\na%s.hex' {1..17})\n|--sets sets|Too many files: at most 16 beside the image\n"
    "g2\\nout/app\\napp.elf\\n|--sets sets|Failed to open g2$(sep)version.txt\\n"
  )
  program app.elf
  for i in {1..17}; do program "a$i.hex"; done
  mkdir g1
  printf '%s' "$S1" >g1/version.txt
  for c in "${cases[@]}"; do
    IFS='|' read -r lines operands err <<<"$c"
    echo "case: $c"
    rm -rf out deps.d done sets
    printf '%b' "$lines" >sets
    printf 'old\n' >deps.d
    touch -d '2020-01-01' done
    before=$(snapshot)
    # shellcheck disable=SC2086 # the operands are words
    bs image --depfile deps.d done --touch done $operands
    expect_status 255
    expect_stdout ''
    expect_stderr "$err"
    expect_unchanged "$before"
  done
}

@test "--sets stops at the first set that fails: the sets before it are in place, none after" {
  program app.elf
  mkdir g1
  printf '%s' "$S1" >g1/version.txt
  printf '%s\n' g1 out/a app.elf '' g1 out/b missing.elf '' g1 out/c app.elf >sets
  printf 'old\n' >deps.d
  touch -d '2020-01-01' done
  before=$(snapshot out)
  bs image --sets sets --depfile deps.d done --touch done
  expect_status 255
  expect_stdout "stamped: out/a$(sep)$S1.bin\n"
  expect_stderr 'Failed to open missing.elf\n'
  expect_set out/a "$S1" app.elf
  expect_absent out/b out/c
  expect_unchanged "$before" out
}
