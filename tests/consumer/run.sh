#!/usr/bin/env bash
# Installs the tool from build tree $1 into a temporary prefix and builds the
# consumer project against it with Ninja, Unix Makefiles and Ninja
# Multi-Config, as its users would. Checks that the linked programs stay in
# place, that each has one stamped image in its own stamp directory carrying
# the stamp compiled into it, that a build with nothing new to do recompiles
# and relinks nothing, that clean removes what the stamping made, and that the
# source tree is never written.
set -euo pipefail
build_tree=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../stamped-build.sh"
FIRST_STAMP=Consumer_V2.3.4_$FIRST_CODE
SECOND_STAMP=Consumer_V2.3.4_$SECOND_CODE

install_tool "$build_tree"
test -x "$tmp/prefix/bin/buildstamp"
test -f "$tmp/prefix/share/man/man1/buildstamp.1.gz"

# The source tree is copied so that a write into it would show.
copy_project "$here"

# build DIR EPOCH [ARGS...]
build() {
  local dir=$1 epoch=$2
  shift 2
  run_build "$epoch" cmake --build "$dir" "$@"
}

single_config() {
  local generator=$1
  local b="$tmp/build-${generator// /-}"
  echo "== $generator"
  cmake -S "$tmp/src" -B "$b" -G "$generator" -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
  build "$b" "$FIRST"
  grep -q "^rename: app.image => $FIRST_STAMP.bin$" "$tmp/log" || fail "mv's own lines"
  grep -q "app$" "$tmp/log" || fail "the later post-build step saw no linked file"
  for t in app other; do
    expect_stamp_dir "$b/buildstamp/$t" "$FIRST_STAMP"
    expect_images "$b/buildstamp/$t" "$b/$t" "$FIRST_STAMP"
  done
  (cd "$b" && ctest --output-on-failure >/dev/null) || fail "add_test on the linked program"
  cmake --install "$b" --prefix "$tmp/installed" >/dev/null
  test -x "$tmp/installed/bin/app" || fail "install(TARGETS) lost the program"
  rm -rf "$tmp/installed"

  local linked
  linked=$(stat -c %Y.%s "$b/app")
  sleep 1
  build "$b" "$FIRST"
  expect_nothing_rebuilt "Stamping app"
  [ "$(stat -c %Y.%s "$b/app")" = "$linked" ] || fail "the program was relinked"

  # A new stamp: recompiled, relinked, and the older image gone.
  build "$b" "$SECOND"
  grep -q 'Linking' "$tmp/log" || fail "a new stamp did not relink"
  for t in app other; do
    expect_stamp_dir "$b/buildstamp/$t" "$SECOND_STAMP"
    expect_images "$b/buildstamp/$t" "$b/$t" "$SECOND_STAMP"
  done

  cmake --build "$b" --target clean >/dev/null
  for t in app other; do
    [ -z "$(ls -A "$b/buildstamp/$t" 2>/dev/null)" ] || fail "clean left $(ls "$b/buildstamp/$t")"
  done
  build "$b" "$FIRST"
  [ -f "$b/buildstamp/app/$FIRST_STAMP.bin" ] || fail "no image after clean and build"
}

multi_config() {
  local b="$tmp/build-multi"
  echo "== Ninja Multi-Config"
  cmake -S "$tmp/src" -B "$b" -G "Ninja Multi-Config" -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
  build "$b" "$FIRST" --config Debug
  build "$b" "$FIRST" --config Release
  for config in Debug Release; do
    for t in app other; do
      expect_images "$b/buildstamp/$t/$config" "$b/$config/$t" "$FIRST_STAMP"
    done
  done
  build "$b" "$FIRST" --config Release
  expect_nothing_rebuilt "Stamping app"
}

binary_without_objcopy() {
  echo "== BINARY with no objcopy"
  if cmake -S "$tmp/src" -B "$tmp/build-binary" -DCMAKE_PREFIX_PATH="$tmp/prefix" \
      -DBINARY_WITHOUT_OBJCOPY=ON >"$tmp/log" 2>&1; then
    fail "configured without objcopy"
  fi
  grep -q 'buildstamp_target(app BINARY): no objcopy is known' "$tmp/log" ||
    { cat "$tmp/log"; fail "the message"; }
}

single_config Ninja
single_config "Unix Makefiles"
multi_config
binary_without_objcopy

if ! diff -r -x run.sh "$here" "$tmp/src"; then
  fail "the source tree was written"
fi
echo "consumer: programs in place, one stamped image each, no-op builds, clean"
