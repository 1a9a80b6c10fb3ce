# Shared by the CLI suites. Each case runs the real executable in a fresh
# directory ($work) and checks the exact bytes it leaves behind.
#
# BUILDSTAMP names the executable; BUILDSTAMP_RUNNER, when set, is a command
# that runs it (wine for the Windows build, valgrind). BUILDSTAMP_PLATFORM=windows
# expects the Windows behaviour: console lines end in CR LF, both separators.

setup() {
  work="$BATS_TEST_TMPDIR/work"
  mkdir -p "$work"
  cd "$work" || return 1
  NL='\n'
  if is_windows_build; then
    NL='\r\n'
  fi
}

is_windows_build() {
  [ "${BUILDSTAMP_PLATFORM:-}" = windows ]
}

# The separator the tool puts before the stamp, as %b sees it.
# shellcheck disable=SC1003 # two backslashes, which %b reads as one
sep() {
  if is_windows_build; then printf '\\\\'; else printf /; fi
}

# Splits BUILDSTAMP_RUNNER into the caller's array `runner`.
runner_words() {
  if [ -n "${BUILDSTAMP_RUNNER:-}" ]; then
    read -r -a runner <<<"$BUILDSTAMP_RUNNER"
  fi
}

# Runs the tool with the given operands; leaves $status, and the streams in
# $BATS_TEST_TMPDIR/stdout and .../stderr. A command in the array BS_UNDER
# (faketime, say) runs the whole, runner included.
BS_UNDER=()
bs() {
  run_tool apart "$@"
}

# bs_merged: as bs, with stdout and stderr into one file ($BATS_TEST_TMPDIR/stdout),
# where each stream is buffered until flushed.
bs_merged() {
  run_tool merged "$@"
}

# run_tool apart|merged OPERANDS...: the tool gives 0 or -1 (255) and nothing
# else. Any other status through an emulator (Wine, QEMU) is the emulator's
# own failure: it is shown with what the emulator wrote, and the run tried
# once more; a second one fails the case as the emulator's, never as a pass.
run_tool() {
  local streams=$1 attempt errors=$BATS_TEST_TMPDIR/stderr
  shift
  local -a runner=()
  runner_words
  for attempt in 1 2; do
    set +e
    if [ "$streams" = merged ]; then
      errors=$BATS_TEST_TMPDIR/stdout
      "${BS_UNDER[@]}" "${runner[@]}" "$BUILDSTAMP" "$@" >"$errors" 2>&1 </dev/null
    else
      "${BS_UNDER[@]}" "${runner[@]}" "$BUILDSTAMP" "$@" >"$BATS_TEST_TMPDIR/stdout" \
        2>"$errors" </dev/null
    fi
    status=$?
    set -e
    if [ "$status" -eq 0 ] || [ "$status" -eq 255 ] || ! is_emulated; then
      return 0
    fi
    echo "the emulator ($BUILDSTAMP_RUNNER) failed with status $status, attempt $attempt; it wrote:"
    cat "$errors"
  done
  echo "the emulator failed twice: not a result of the tool"
  return 1
}

# Whether the tool runs under an emulator rather than natively or under valgrind.
is_emulated() {
  [[ "${BUILDSTAMP_RUNNER:-}" == *wine* || "${BUILDSTAMP_RUNNER:-}" == *qemu* ]]
}

# A relative directory of 3 x 100 characters: with the working directory in
# front, well past Windows' old MAX_PATH of 260.
deep_dir() {
  local part
  part=$(printf 'd%.0s' {1..100})
  printf '%s/%s/%s' "$part" "${part//d/e}" "${part//d/f}"
}

# expect_bytes FILE CONTENT: CONTENT takes printf %b escapes (\n, \r, \x22 ...).
expect_bytes() {
  printf '%b' "$2" >"$BATS_TEST_TMPDIR/expected"
  if ! cmp -s "$BATS_TEST_TMPDIR/expected" "$1"; then
    echo "bytes of $1 differ; expected, then got:"
    od -c "$BATS_TEST_TMPDIR/expected" | head -20
    if [ -e "$1" ]; then od -c "$1" | head -20; else echo "(no such file)"; fi
    return 1
  fi
}

# Console expectations are written with \n; a Windows build ends lines in CR LF.
expect_stdout() {
  expect_bytes "$BATS_TEST_TMPDIR/stdout" "${1//\\n/$NL}"
}
expect_stderr() {
  expect_bytes "$BATS_TEST_TMPDIR/stderr" "${1//\\n/$NL}"
}
expect_status() {
  if [ "$status" -ne "$1" ]; then
    echo "status $status, expected $1"
    return 1
  fi
}

# write_config [CONTENT]: version.cfg from %b escapes; without CONTENT, project ABC,
# version 1.0.2.
write_config() {
  printf '%b' "${1-project:ABC\nversion:1.0.2\n}" >version.cfg
}

# full_device NAME: a device like /dev/full (every write fails with a full
# disk) at NAME in the working directory, so that no case writes to the
# machine's own. Only root may make one: false for anyone else.
full_device() {
  [ "$(id -u)" -eq 0 ] && mknod "$1" c 1 7
}

expect_absent() {
  local f
  for f in "$@"; do
    if [ -e "$f" ]; then
      echo "$f should not exist"
      return 1
    fi
  done
}

# The time code of a stamp for `date` output "YYYY MM DD hh mm".
time_code() {
  local codes=0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ
  local months=123456789ABC
  local year=$1 month=$((10#$2))
  printf '%s%s%s%s%s' "${codes:$((year - 2020)):1}" "${months:$((month - 1)):1}" "$3" "$4" "$5"
}

# Runs `gen` with the given operands, reading the local clock just before and
# just after, so the check does not depend on the minute the case runs in.
# Leaves $stamp: PREFIX and the time code that version.txt carries.
gen_with_clock() {
  local prefix=$1
  shift
  local before after
  # shellcheck disable=SC2046 # the date's fields are the arguments
  before=$(time_code $(date '+%Y %m %d %H %M'))
  bs gen "$@"
  # shellcheck disable=SC2046
  after=$(time_code $(date '+%Y %m %d %H %M'))
  stamp=$(cat version.txt 2>/dev/null || true)
  if [ "$stamp" != "$prefix$before" ] && [ "$stamp" != "$prefix$after" ]; then
    echo "stamp '$stamp' is neither $prefix$before nor $prefix$after"
    return 1
  fi
}

# A listing of every file below the working directory with its type, mode,
# size, modification time and checksum, for proving that a run changed nothing.
# Paths given as arguments are left out: the files a run may change.
snapshot() {
  local exclude=() p
  for p in "$@"; do
    exclude+=(-not -path "./$p" -not -path "./$p/*")
  done
  find . -mindepth 1 "${exclude[@]}" -printf '%p %y %m %s %T@\n' | sort
  # A file the user may not read shows by its size, time and mode alone.
  find . -mindepth 1 -type f -readable "${exclude[@]}" -print0 | sort -z | xargs -0r md5sum
}

# expect_unchanged BEFORE [PATH...]: the tree equals the snapshot BEFORE
# (taken with the same PATHs left out).
expect_unchanged() {
  local before=$1
  shift
  local after
  after=$(snapshot "$@")
  if [ "$before" != "$after" ]; then
    echo "files changed:"
    diff <(echo "$before") <(echo "$after") || true
    return 1
  fi
}
