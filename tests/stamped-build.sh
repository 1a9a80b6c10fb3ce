# shellcheck shell=bash disable=SC2034 # the constants serve the scripts that source this
# Shared by the scripts that build a project against the installed tool:
# sourced after `set -euo pipefail`. Gives a scratch directory, $tmp, removed
# at exit.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "FAILED: $*"
  exit 1
}

# SOURCE_DATE_EPOCH values: 9 Jan 2020 09:38 and 1 Oct 2030 00:05 (UTC), and
# the time codes they give.
FIRST=1578562680
FIRST_CODE=01090938
SECOND=1917043500
SECOND_CODE=AA010005

# install_tool BUILD_TREE: installs into $tmp/prefix.
install_tool() {
  cmake --install "$1" --prefix "$tmp/prefix" >/dev/null
}

# copy_project DIR: a copy of the project in $tmp/src, and the installed tool
# first on PATH.
copy_project() {
  cp -R "$1" "$tmp/src"
  rm "$tmp/src/run.sh"
  export PATH="$tmp/prefix/bin:$PATH"
}

# run_build EPOCH COMMAND...: runs a build, its output in $tmp/log.
run_build() {
  local epoch=$1
  shift
  SOURCE_DATE_EPOCH=$epoch "$@" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "$*"; }
}

# expect_stamp_dir DIR STAMP [HEADER]: version.txt there, and the header
# HEADER (relative to DIR) if given, hold STAMP.
expect_stamp_dir() {
  local dir=$1 stamp=$2 header=${3:-}
  [ "$(cat "$dir/version.txt")" = "$stamp" ] || fail "$dir/version.txt"
  [ -z "$header" ] || grep -qF "\"$stamp\"" "$dir/$header" || fail "$dir/$header"
}

# expect_images IMAGE_DIR PROGRAM STAMP [OUTPUT]: STAMP.bin is the only image
# there, a byte copy of PROGRAM, which prints OUTPUT (default: a word and the
# stamp).
expect_images() {
  local stamp_dir=$1 program=$2 stamp=$3 output=${4:-}
  local images
  images=$( (cd "$stamp_dir" && ls -d -- *.bin *.image .image 2>/dev/null) || true)
  [ "$images" = "$stamp.bin" ] || fail "$stamp_dir holds '$images', not $stamp.bin alone"
  cmp "$program" "$stamp_dir/$stamp.bin" || fail "$stamp_dir/$stamp.bin is not $program"
  local printed
  printed=$("$program")
  if [ -n "$output" ]; then
    [ "$printed" = "$output" ] || fail "$program prints '$printed', not $output"
  else
    case "$printed" in
      *" $stamp") ;;
      *) fail "$program does not print $stamp" ;;
    esac
  fi
}

# expect_nothing_compiled: the last build's output shows no compiling or
# linking.
expect_nothing_compiled() {
  if grep -E 'Building|Linking|Compiling| -c | -o ' "$tmp/log"; then
    cat "$tmp/log"
    fail "a build with nothing new recompiled or relinked"
  fi
}

# expect_nothing_rebuilt PATTERN: the last build's output shows the stamp step
# (PATTERN) and no compiling or linking.
expect_nothing_rebuilt() {
  expect_nothing_compiled
  grep -q -- "$1" "$tmp/log" || { cat "$tmp/log"; fail "the stamp step did not run"; }
}

# doc_block FILE LANGUAGE N: the Nth code block of LANGUAGE in the Markdown
# FILE, so that a test builds a recipe exactly as its document shows it.
doc_block() {
  awk -v lang="$2" -v n="$3" '
    { line = $0; indent = line; sub(/[^ ].*/, "", indent); sub(/^ */, "", line) }
    line == "```" lang { block++; inside = (block == n); margin = length(indent); next }
    line ~ /^```/ { inside = 0; next }
    inside { print substr($0, margin + 1) }' "$1"
}

# qemu_output IMAGE: what the raw Cortex-M3 image, loaded at address 0 of
# QEMU's mps2-an385 as a flasher would write it, prints over semihosting
# (QEMU writes that to its stderr).
qemu_output() {
  timeout 60 qemu-system-arm -M mps2-an385 -nographic -monitor none -serial none \
    -semihosting-config enable=on,target=native -kernel "$1" \
    >"$tmp/qemu.out" 2>"$tmp/qemu.err" </dev/null || fail "qemu: $(cat "$tmp/qemu.err")"
  cat "$tmp/qemu.err"
}
