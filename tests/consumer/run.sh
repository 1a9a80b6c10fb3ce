#!/usr/bin/env bash
# Installs the tool from build tree $1 into a temporary prefix and builds the
# consumer project against it with Ninja, Unix Makefiles and Ninja
# Multi-Config, as its users would. Checks that the linked programs stay in
# place; that each has one stamped image in its own stamp directory, named by
# the version.txt beside it and carrying the stamp compiled into it; that one
# build gives every program of one version.cfg one stamp, with one gen per
# file; that a build with nothing new recompiles and relinks nothing and a new
# stamp recompiles one file per program; that clean removes what the stamping
# made; that misuses of the helper fail at configure time with a message; and
# that the source tree is never written. $2 names the group of cases to run.
set -euo pipefail
build_tree=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/stamped-build.sh
source "$here/../stamped-build.sh"
FIRST_STAMP=Consumer_V2.3.4_$FIRST_CODE
SECOND_STAMP=Consumer_V2.3.4_$SECOND_CODE

install_tool "$build_tree"
# BUILDSTAMP_CMAKE names another CMake to build with (a newer one): every
# configure then treats a warning for developers or of deprecation as an
# error, as a package must give none in its users' builds.
if [ -n "${BUILDSTAMP_CMAKE:-}" ]; then
  mkdir -p "$tmp/cmake-bin"
  cat >"$tmp/cmake-bin/cmake" <<SHIM
#!/bin/sh
case "\$1" in
  --build | --install | -E | -P | --version) exec "$BUILDSTAMP_CMAKE" "\$@" ;;
esac
exec "$BUILDSTAMP_CMAKE" -Werror=dev -Werror=deprecated "\$@"
SHIM
  chmod +x "$tmp/cmake-bin/cmake"
  PATH="$tmp/cmake-bin:$(dirname "$BUILDSTAMP_CMAKE"):$PATH"
  export PATH
fi
test -x "$tmp/prefix/bin/buildstamp"
test -f "$tmp/prefix/share/man/man1/buildstamp.1.gz"

# The source tree is copied so that a write into it would show.
copy_project "$here"

# build DIR EPOCH [ARGS...]
build() {
  local dir=$1 epoch=$2
  shift 2
  touch "$tmp/build-started"
  run_build "$epoch" cmake --build "$dir" "$@"
}

# expect_noop_build B: the last build of tree B ran gen and compiled and
# linked nothing. With Makefiles the one program of a version.cfg runs gen in
# a step of its own make that prints nothing: there gen's record of the run
# of make, renewed, shows it.
expect_noop_build() {
  if [ ! -f "$1/Makefile" ]; then
    expect_nothing_rebuilt "$GEN_STEP"
    return
  fi
  expect_nothing_compiled
  [ -n "$(find "$1/CMakeFiles/buildstamp" -name .buildstamp-make -newer "$tmp/build-started")" ] ||
    fail "the build did not run gen"
}

# expect_line LINE: the last build printed LINE, whole.
expect_line() {
  grep -qxF -- "$1" "$tmp/log" || { cat "$tmp/log"; fail "no line '$1'"; }
}

# expect_matches PATTERN EXPECTED: the file names at the ends of the last
# build's lines that match the extended regular expression PATTERN are
# EXPECTED (one per line, sorted).
expect_matches() {
  local seen
  seen=$(grep -E -- "$1" "$tmp/log" | awk '{ print $NF }' | sed 's#.*/##' | sort || true)
  [ "$seen" = "$2" ] || { cat "$tmp/log"; fail "lines '$1': '$seen', not '$2'"; }
}

# The object of the stamp's source in build tree $1, as the build log names it.
stamp_object() {
  echo "$(cd "$1" && echo buildstamp_*.c).o"
}

# What the log of a build shows of the gen step, with either generator.
GEN_STEP='buildstamp_gen\|gen version\.h'

# expect_quiet_gen: the last build showed none of gen's lines.
expect_quiet_gen() {
  if grep -E '^(project|version|length) = ' "$tmp/log"; then
    cat "$tmp/log"
    fail "gen's lines in a build that is not verbose"
  fi
}

# expect_noop B EPOCH MESSAGE: a build of tree B with nothing new runs the
# gen step alone and leaves every program as it was.
expect_noop() {
  local linked
  linked=$(stat -c %Y.%s "$1/app" "$1/other" "$1/plain")
  sleep 1
  build "$1" "$2"
  expect_noop_build "$1"
  [ "$(stat -c %Y.%s "$1/app" "$1/other" "$1/plain")" = "$linked" ] || fail "$3"
}

# expect_stamped B CONFIG_DIR STAMP PLAIN_STAMP: every program's stamp
# directory and image in build tree B.
expect_stamped() {
  local b=$1 c=$2 stamp=$3 plain=$4
  expect_stamp_dir "$b/buildstamp/app$c" "$stamp"
  expect_stamp_dir "$b/buildstamp/other$c" "$stamp"
  expect_stamp_dir "$b/buildstamp/plain$c" "$plain"
  expect_images "$b/buildstamp/app$c" "$b$c/app" "$stamp"
  expect_images "$b/buildstamp/other$c" "$b$c/other" "$stamp"
  expect_images "$b/buildstamp/plain$c" "$b$c/plain" "$plain" plain
}

single_config() {
  local generator=$1
  local b="$tmp/build-${generator// /-}"
  echo "== $generator"
  cmake -S "$tmp/src" -B "$b" -G "$generator" -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
  build "$b" "$FIRST"
  expect_line "stamped: $b/buildstamp/app/$FIRST_STAMP.bin"
  expect_quiet_gen
  expect_line "later step: app"
  expect_stamped "$b" "" "$FIRST_STAMP" "Plain_V7_$FIRST_CODE"
  [ ! -e "$b/optional" ] || fail "the default build made a target left out of it"
  build "$b" "$FIRST" --target optional
  expect_images "$b/buildstamp/optional" "$b/optional" "$FIRST_STAMP"
  (cd "$b" && ctest --output-on-failure >/dev/null) || fail "add_test on the linked program"
  cmake --install "$b" --prefix "$tmp/installed" >/dev/null
  test -x "$tmp/installed/bin/app" || fail "install(TARGETS) lost the program"
  # Programs of one stamp side by side, each under its own name, runnable.
  [ "$(cd "$tmp/installed/images" && LC_ALL=C ls)" = "app_$FIRST_STAMP.bin
other_$FIRST_STAMP.bin
plain_Plain_V7_$FIRST_CODE.bin" ] || fail "buildstamp_install: $(ls "$tmp/installed/images")"
  for p in app other; do
    cmp "$b/$p" "$tmp/installed/images/${p}_$FIRST_STAMP.bin" || fail "installed image of $p"
    [ "$("$tmp/installed/images/${p}_$FIRST_STAMP.bin")" = "$p $FIRST_STAMP" ] ||
      fail "the installed $p does not run"
  done
  rm -rf "$tmp/installed"
  # A component installs its own images alone.
  cmake --install "$b" --component firmware --prefix "$tmp/installed" >/dev/null
  # plain carries no stamp on purpose: the folder notes it beside its set.
  [ "$(cd "$tmp/installed" && find . -type f | LC_ALL=C sort)" = "./images/.buildstamp-unchecked
./images/plain_Plain_V7_$FIRST_CODE.bin" ] ||
    fail "--component firmware: $(cd "$tmp/installed" && find . -type f)"
  rm -rf "$tmp/installed"

  # A deleted image is made again in the same minute, and a complete set is
  # left as it is; a second build is a no-op again.
  local whole
  whole=$(stat -c '%n %y' "$b"/buildstamp/other/*)
  rm "$b/buildstamp/app/$FIRST_STAMP.bin" "$b/buildstamp/plain/version.txt"
  build "$b" "$FIRST"
  expect_stamped "$b" "" "$FIRST_STAMP" "Plain_V7_$FIRST_CODE"
  [ "$(stat -c '%n %y' "$b"/buildstamp/other/*)" = "$whole" ] || fail "a complete set was put in place again"
  build "$b" "$FIRST"
  expect_noop_build "$b"
  # A stamp directory deleted whole comes back too.
  rm -rf "$b/buildstamp/other"
  build "$b" "$FIRST"
  expect_stamped "$b" "" "$FIRST_STAMP" "Plain_V7_$FIRST_CODE"

  expect_noop "$b" "$FIRST" "a program was relinked"

  # A new stamp: the stamp's own source recompiled in each program that has
  # the symbol, and other's main.c, which includes the header; every program
  # relinked (plain too, which has neither symbol nor header), and the older
  # images gone.
  build "$b" "$SECOND"
  expect_matches 'Building C object' "$(stamp_object "$b")
$(stamp_object "$b")
main.c.o"
  expect_matches 'Linking C executable' 'app
other
plain'
  expect_stamped "$b" "" "$SECOND_STAMP" "Plain_V7_$SECOND_CODE"
  # No step of a new minute starts CMake: a dependency file of the check's
  # would, as CMake 4 converts it after every run.
  if [ -f "$b/build.ninja" ] && grep -q 'cmake_transform_depfile' "$b/build.ninja"; then
    fail "a new minute runs CMake to convert a dependency file"
  fi
  # Nothing new again, now that older sets were removed: nothing relinks.
  expect_noop "$b" "$SECOND" "a program was relinked after a new stamp"

  cmake --build "$b" --target clean >/dev/null
  for t in app other plain; do
    [ -z "$(ls -A "$b/buildstamp/$t" 2>/dev/null)" ] || fail "clean left $(ls "$b/buildstamp/$t")"
  done
  build "$b" "$FIRST"
  expect_stamped "$b" "" "$FIRST_STAMP" "Plain_V7_$FIRST_CODE"
  killed_build "$generator"
}

# Every configuration built at once (CMAKE_CROSS_CONFIGS=all, ninja all:all):
# each configuration's set holds its own program, stamped.
cross_configs() {
  local b="$tmp/build-cross" c p
  echo "== Ninja Multi-Config, every configuration at once"
  cmake -S "$tmp/src/cross" -B "$b" -G "Ninja Multi-Config" -DCMAKE_CROSS_CONFIGS=all \
    -DCMAKE_PREFIX_PATH="$tmp/prefix" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "configure"; }
  run_build "$FIRST" ninja -C "$b" all:all
  # Each configuration's check waits for that configuration's programs: it
  # reads their stamp directories, which their links make. A build of other
  # timings runs it no earlier.
  for c in Debug Release RelWithDebInfo; do
    grep -qxF "    buildstamp/a/$c" <<<"$(ninja -C "$b" -t query "CMakeFiles/buildstamp/$c/images.done")" ||
      fail "the $c check does not wait for buildstamp/a/$c"
    grep -qxF "  input: C_EXECUTABLE_LINKER__a_$c" <<<"$(ninja -C "$b" -t query "buildstamp/a/$c")" ||
      fail "buildstamp/a/$c is not made by the link of $c/a"
  done
  for c in Debug Release RelWithDebInfo; do
    for p in a b c d e; do
      expect_images "$b/buildstamp/$p/$c" "$b/$c/$p" "$FIRST_STAMP" plain
    done
  done
  # A file of a set deleted: the next all:all puts it back, without a relink.
  rm "$b/buildstamp/c/Release/$FIRST_STAMP.bin"
  run_build "$FIRST" ninja -C "$b" all:all
  expect_images "$b/buildstamp/c/Release" "$b/Release/c" "$FIRST_STAMP" plain
  if grep -q 'Linking' "$tmp/log"; then fail "a deleted image relinked"; fi
  # One configuration's clean cleans every configuration's outputs, and
  # their stamp directories with them; the next build stamps afresh.
  run_build "$FIRST" ninja -C "$b" -f build-Debug.ninja clean
  [ ! -e "$b/buildstamp/a" ] || fail "clean left $(cd "$b/buildstamp/a" && ls -A)"
  run_build "$FIRST" ninja -C "$b" all:all
  expect_images "$b/buildstamp/a/Release" "$b/Release/a" "$FIRST_STAMP" plain
}

multi_config() {
  local b="$tmp/build-multi"
  echo "== Ninja Multi-Config"
  cmake -S "$tmp/src" -B "$b" -G "Ninja Multi-Config" -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
  build "$b" "$FIRST" --config Debug
  build "$b" "$SECOND" --config Release
  expect_stamped "$b" /Debug "$FIRST_STAMP" "Plain_V7_$FIRST_CODE"
  expect_stamped "$b" /Release "$SECOND_STAMP" "Plain_V7_$SECOND_CODE"
  build "$b" "$SECOND" --config Release
  expect_nothing_rebuilt "$GEN_STEP"
  # Each configuration installs its own set.
  cmake --install "$b" --config Release --prefix "$tmp/installed-multi" >/dev/null
  [ "$(cd "$tmp/installed-multi/images" && LC_ALL=C ls)" = "app_$SECOND_STAMP.bin
other_$SECOND_STAMP.bin
plain_Plain_V7_$SECOND_CODE.bin" ] || fail "Release installed: $(ls "$tmp/installed-multi/images")"
  # Cleaning one configuration leaves the other's images and lookup alone.
  cmake --build "$b" --config Debug --target clean >/dev/null
  expect_stamped "$b" /Release "$SECOND_STAMP" "Plain_V7_$SECOND_CODE"
  [ -z "$(ls -A "$b/buildstamp/app/Debug" 2>/dev/null)" ] || fail "Debug not cleaned"

  # Held: each configuration takes the stamp of the configure, in its header
  # and its images alike; a later minute builds the other the same.
  local h="$tmp/held-multi"
  SOURCE_DATE_EPOCH=$FIRST cmake -S "$tmp/src" -B "$h" -G "Ninja Multi-Config" \
    -DCMAKE_PREFIX_PATH="$tmp/prefix" -DBUILDSTAMP_HOLD=ON >/dev/null
  build "$h" "$FIRST" --config Debug
  build "$h" "$SECOND" --config Release
  expect_stamped "$h" /Debug "$FIRST_STAMP" "Plain_V7_$FIRST_CODE"
  expect_stamped "$h" /Release "$FIRST_STAMP" "Plain_V7_$FIRST_CODE"
}

# Every run of gen sees a later minute, through a wrapper in the tool's place
# that sets SOURCE_DATE_EPOCH from a counter and logs where it ran. One build
# must still give app and other one stamp, with one gen per version.cfg; also
# one that names both targets, for which the Makefiles generator runs a make
# per target.
one_stamp_per_build() {
  local generator=$1
  local b="$tmp/minutes-${generator// /-}" prefix="$tmp/minutes-prefix"
  echo "== one stamp per build, $generator"
  rm -rf "$prefix"
  cp -R "$tmp/prefix" "$prefix"
  mv "$prefix/bin/buildstamp" "$prefix/bin/buildstamp.real"
  cat >"$prefix/bin/buildstamp" <<'WRAPPER'
#!/bin/sh
if [ "$1 $2" = "-q gen" ] || [ "$1 $2 $3" = "-q --once-per-make gen" ]; then
  pwd >>"$GEN_LOG"
  SOURCE_DATE_EPOCH=$((1578562680 + 60 * $(wc -l <"$GEN_LOG")))
  export SOURCE_DATE_EPOCH
fi
exec "$0.real" "$@"
WRAPPER
  chmod +x "$prefix/bin/buildstamp"
  export GEN_LOG="$tmp/gen.log"
  : >"$GEN_LOG"
  # With a second program of plain.cfg stamped late, plain.cfg's gen runs
  # once still, not in plain's make as well.
  cmake -S "$tmp/src" -B "$b" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" -DLATE_STAMPED=ON \
    >/dev/null
  local runs stamp
  for round in 1 2 3; do
    cmake --build "$b" -j2 >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "build $round"; }
    runs=$(wc -l <"$GEN_LOG")
    [ "$runs" -eq $((2 * round)) ] || fail "round $round: $runs runs of gen in all"
    [ "$(sort -u "$GEN_LOG" | wc -l)" -eq 2 ] || fail "gen ran in $(sort -u "$GEN_LOG")"
    stamp=$(cat "$b/buildstamp/app/version.txt")
    expect_images "$b/buildstamp/app" "$b/app" "$stamp"
    expect_images "$b/buildstamp/other" "$b/other" "$stamp"
    case $stamp in Consumer_V2.3.4_*) ;; *) fail "stamp $stamp" ;; esac
    case $(cat "$b/buildstamp/plain/version.txt") in Plain_V7_*) ;; *) fail "plain" ;; esac
  done
  cmake --build "$b" -j2 --target app other >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "build of app and other"; }
  stamp=$(cat "$b/buildstamp/app/version.txt")
  [ "$(cat "$b/buildstamp/other/version.txt")" = "$stamp" ] ||
    fail "--target app other: app has $stamp, other $(cat "$b/buildstamp/other/version.txt")"
  expect_images "$b/buildstamp/app" "$b/app" "$stamp"
  expect_images "$b/buildstamp/other" "$b/other" "$stamp"
  unset GEN_LOG
}

misuses() {
  echo "== misuses fail at configure time"
  # MISUSE | the message says
  local cases=(
    'binary-without-objcopy|buildstamp_target(app BINARY): no objcopy is known'
    'missing-config|buildstamp_target(app): the version configuration'
    'no-config|buildstamp_target(app): no version.cfg in '"$tmp/src"'. Write one'
    'other-directory|buildstamp_target(app): call it in'
    'interface|buildstamp_target(headers): headers is no executable'
    'alias|buildstamp_target(app_alias): app_alias is an alias of app: stamp app itself'
    'twice|buildstamp_target(app): app is stamped already'
    'header-path|HEADER takes a file name'
    'images: app.bin|IMAGES app.bin: <stamp>.bin is the image itself'
    'images: a.hex b/c.HEX|IMAGES has two files with the extension .hex'
    'images: app|IMAGES app has no extension'
    'named-buildstamp|app would be linked to '"$tmp/build-misuse"'/buildstamp, where every stamp directory lies'
    'shadow|would be included in place of the'
    'later-include|build-misuse/stale/version.h would be included in place of the'
    'later-source|src/src/version.h would be included in place of the'
    'install-clash|buildstamp_install(APP): the images of app go to images under the same names'
    'install-clash-prefix|buildstamp_install(APP): the images of app go to'
    'header-hides-own|buildstamp_target(app): the stamped header would hide '"$tmp/build-misuse"'/own/config.h'
    'output-inside|app would be linked to '"$tmp/build-misuse"'/buildstamp/app, where every stamp directory lies'
    'stale iquote|build-misuse/stale/version.h would be included in place of the'
    'stale source-include|build-misuse/stale/version.h would be included in place of the'
    'stale source-iquote|build-misuse/stale/version.h would be included in place of the'
    'parent-before|buildstamp_target(nested): '"$tmp/build-misuse"'/stale/version.h would be included in place of the'
    'parent-deferred|buildstamp_target(nested): '"$tmp/build-misuse"'/stale/version.h would be included in place of the'
    'relative-iquote|build-misuse/stray/version.h would be included in place of the'
    'sub-relative-iquote|build-misuse/sub/stray/version.h would be included in place of the'
    'sub-relative-iquote-ninja|build-misuse/stray/version.h would be included in place of the'
    'deferred-include|build-misuse/stale/version.h would be included in place of the'
    'deferred-iquote|build-misuse/stale/version.h would be included in place of the'
    'stale isystem|the stamped header would hide '"$tmp/build-misuse"'/stale/version.h, a header'
    'stale idirafter|the stamped header would hide '"$tmp/build-misuse"'/stale/version.h, a header'
  )
  local c misuse message
  for c in "${cases[@]}"; do
    IFS='|' read -r misuse message <<<"$c"
    case $misuse in
      shadow) printf '#define CONFIG_VERSION "stale"\n' >"$tmp/src/version.h" ;;
      no-config) mv "$tmp/src/version.cfg" "$tmp/version.cfg.away" ;;
      later-source)
        mkdir "$tmp/src/src"
        printf '#define CONFIG_VERSION "stale"\n' >"$tmp/src/src/version.h"
        printf '#include "version.h"\n' >"$tmp/src/src/extra.c"
        ;;
    esac
    local misuse_generator="Unix Makefiles"
    if [[ "$misuse" == *-ninja ]]; then misuse_generator=Ninja; fi
    if cmake -S "$tmp/src" -B "$tmp/build-misuse" -G "$misuse_generator" -DCMAKE_PREFIX_PATH="$tmp/prefix" \
        -DMISUSE="$misuse" >"$tmp/log" 2>&1; then
      fail "$misuse configured"
    fi
    rm -rf "$tmp/build-misuse" "$tmp/src/version.h" "$tmp/src/src"
    if [ -f "$tmp/version.cfg.away" ]; then mv "$tmp/version.cfg.away" "$tmp/src/version.cfg"; fi
    local said
    said=$(tr -s ' \n' ' ' <"$tmp/log")
    [[ "$said" == *"$message"* ]] || { cat "$tmp/log"; fail "$misuse"; }
  done
}

# expect_no_work_files DIR: nothing of a run that failed is left in DIR.
expect_no_work_files() {
  local f
  for f in "$1"/.buildstamp-new*; do
    if [ -e "$f" ]; then fail "work file left: $f"; fi
  done
}

# build_fails DIR EPOCH: the build fails; its output in $tmp/log.
build_fails() {
  if SOURCE_DATE_EPOCH=$2 cmake --build "$1" >"$tmp/log" 2>&1; then
    cat "$tmp/log"
    fail "the build of $1 succeeded"
  fi
}

# A failed image step says why on a line of its own, leaves no staging files,
# and leaves version.txt naming the set that was there, which stays whole.
image_failures() {
  echo "== failed image steps and links"
  local b="$tmp/build-failures" src="$tmp/failures"
  rm -rf "$b" "$src"
  cp -R "$tmp/src" "$src"
  cmake -S "$src" -B "$b" -G "Unix Makefiles" -DCMAKE_PREFIX_PATH="$tmp/prefix" \
    -DMISUSE="images: $b/app.hex" >/dev/null
  build_fails "$b" "$FIRST"
  grep -qxF "Failed to open $b/app.hex" "$tmp/log" || { cat "$tmp/log"; fail "missing image"; }
  expect_no_work_files "$b/buildstamp/app"
  [ ! -e "$b/buildstamp/app/version.txt" ] || fail "version.txt with no image"

  cmake -S "$src" -B "$b" -DMISUSE= >/dev/null
  build "$b" "$FIRST"
  # The new image's name is taken by a directory.
  mkdir "$b/buildstamp/app/$SECOND_STAMP.bin"
  build_fails "$b" "$SECOND"
  expect_no_work_files "$b/buildstamp/app"
  [ "$(cat "$b/buildstamp/app/version.txt")" = "$FIRST_STAMP" ] || fail "version.txt moved on"
  test -f "$b/buildstamp/app/$FIRST_STAMP.bin" || fail "the older image is gone"
  rmdir "$b/buildstamp/app/$SECOND_STAMP.bin"
  # A failed link.
  echo 'syntax error' >>"$src/main.c"
  build_fails "$b" "$SECOND"
  [ "$(cat "$b/buildstamp/app/version.txt")" = "$FIRST_STAMP" ] || fail "version.txt after a failed link"
  test -f "$b/buildstamp/app/$FIRST_STAMP.bin" || fail "the older image is gone after a failed link"

  # A stamp too long to be a file name.
  printf 'project: %0300d\nversion: 1\n' 0 >"$src/version.cfg"
  cp "$tmp/src/main.c" "$src/main.c"
  build_fails "$b" "$FIRST"
  grep -qx "Failed to write $b/buildstamp/app/0*_V1_$FIRST_CODE.bin" "$tmp/log" ||
    { cat "$tmp/log"; fail "the image step's reason"; }
  expect_no_work_files "$b/buildstamp/app"

  # A gen that fails shows its lines and its message.
  printf 'project: Consumer\n' >"$src/version.cfg"
  build_fails "$b" "$FIRST"
  if ! grep -qx "project = Consumer" "$tmp/log" || ! grep -q "Please config the version" "$tmp/log"; then
    cat "$tmp/log"
    fail "a failing gen hid its lines"
  fi
}

# Killed between the link and the image step, the next build ends with the
# image and version.txt of the linked file.
killed_build() {
  local generator=$1
  local b="$tmp/killed-${generator// /-}"
  echo "== killed after the link, $generator"
  # A tree of its own, whose history cannot relink the target for another
  # reason (a clean leaves the mark's dependencies naming removed files).
  cmake -S "$tmp/src" -B "$b" -G "$generator" -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
  build "$b" "$FIRST"
  # The later step kills every process of the build's session at once, as a
  # CI runner does, so that make cannot clean up after itself.
  local status=0
  # shellcheck disable=SC2016 # expanded by the inner shell, whose session it is
  SOURCE_DATE_EPOCH=$SECOND setsid bash -c 'export KILL_SESSION=$$; exec cmake --build "$0"' \
    "$b" >"$tmp/log" 2>&1 || status=$?
  [ "$status" -eq 137 ] || { cat "$tmp/log"; fail "the build ended with $status, not killed"; }
  test -f "$b/app" || fail "the linked file is gone"
  [ "$(tail -c 8 "$b/app")" = finished ] || { cat "$tmp/log"; fail "not killed in the later step"; }
  [ "$(cat "$b/buildstamp/app/version.txt")" = "$FIRST_STAMP" ] || fail "the image step ran"
  expect_no_work_files "$b/buildstamp/app"
  build "$b" "$SECOND"
  expect_stamped "$b" "" "$SECOND_STAMP" "Plain_V7_$SECOND_CODE"
}

# docs/cmake.md's flash step, with a flasher that keeps what it was given: it
# builds the program first, on a fresh tree and after an edit.
flash_as_shown() {
  echo "== docs/cmake.md's flash step"
  local b="$tmp/build-flash" src="$tmp/flash-src"
  rm -rf "$src"
  cp -R "$tmp/src" "$src"
  doc_block "$here/../../docs/cmake.md" cmake 2 >"$tmp/flash.cmake"
  mkdir -p "$tmp/flasher"
  # shellcheck disable=SC2016 # the flasher's own $1
  printf '#!/bin/sh\ncp "$1" "%s/flashed" && echo "flashed ${1##*/}"\n' "$tmp" >"$tmp/flasher/flasher"
  chmod +x "$tmp/flasher/flasher"
  cmake -S "$src" -B "$b" -G Ninja -DCMAKE_PREFIX_PATH="$tmp/prefix" \
    -DFLASH_SNIPPET="$tmp/flash.cmake" >/dev/null
  PATH="$tmp/flasher:$PATH" build "$b" "$FIRST" --target flash
  expect_line "flashed $FIRST_STAMP.bin"
  cmp "$b/app" "$tmp/flashed" || fail "flashed another file than app"
  printf 'int edited = 1;\n' >>"$src/main.c"
  PATH="$tmp/flasher:$PATH" build "$b" "$FIRST" --target flash
  cmp "$b/app" "$tmp/flashed" || fail "flashed the program as it was before the edit"
  grep -q edited "$tmp/flashed" || fail "the edit is not in what was flashed"
}

# In a unity build the stamp's source stays out of the batches: a new minute
# recompiles it, and only the batch of other, whose main.c includes the header.
unity() {
  echo "== unity build"
  local b="$tmp/build-unity"
  cmake -S "$tmp/src" -B "$b" -G Ninja -DCMAKE_PREFIX_PATH="$tmp/prefix" \
    -DCMAKE_UNITY_BUILD=ON >/dev/null
  build "$b" "$FIRST"
  build "$b" "$SECOND"
  expect_matches 'Building C object' "$(stamp_object "$b")
$(stamp_object "$b")
unity_0_c.c.o"
  expect_stamped "$b" "" "$SECOND_STAMP" "Plain_V7_$SECOND_CODE"
}

# Pattern and list characters in the stamp: one image, the current one.
pattern_names() {
  echo "== a stamp with pattern and list characters"
  local b="$tmp/build-names" src="$tmp/names"
  cp -R "$tmp/src" "$src"
  printf 'project: A[1];B*\nversion: 1\n' >"$src/version.cfg"
  cmake -S "$src" -B "$b" -G Ninja -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
  build "$b" "$FIRST"
  build "$b" "$SECOND"
  expect_images "$b/buildstamp/app" "$b/app" "A[1];B*_V1_$SECOND_CODE"
  expect_images "$b/buildstamp/other" "$b/other" "A[1];B*_V1_$SECOND_CODE"
  # Relinked with the same stamp: the image is kept.
  touch "$src/main.c"
  build "$b" "$SECOND"
  expect_images "$b/buildstamp/app" "$b/app" "A[1];B*_V1_$SECOND_CODE"
}

# The C++-only project of cxx/, with Ninja.
cxx_project() {
  echo "== a C++ project: the symbol, --gc-sections, shared libraries, IMAGES installed"
  local b="$tmp/build-cxx" s="Cxx_V1_$FIRST_CODE"
  cmake -S "$tmp/src/cxx" -B "$b" -G Ninja -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
  build "$b" "$FIRST"
  [ "$("$b/printer")" = "$s" ] || fail "printer prints '$("$b/printer")'"
  # quiet never names the stamp, and its image holds it all the same.
  for p in quiet lto_whole lto_plugin; do
    [ "$(grep -c -a -F "$s" "$b/buildstamp/$p/$s.bin")" = 1 ] || fail "the stamp is not in $p"
  done
  [ "$("$b/libs")" = "$s LibA_V2_$FIRST_CODE LibB_V3_$FIRST_CODE" ] ||
    fail "libs prints '$("$b/libs")'"
  cmake --install "$b" --prefix "$tmp/installed-cxx" >/dev/null
  [ "$(cd "$tmp/installed-cxx/images" && LC_ALL=C ls)" = "printer_$s.bin
printer_$s.map
quiet_$s.bin" ] || fail "installed: $(ls "$tmp/installed-cxx/images")"
  cmp "$b/printer.map" "$tmp/installed-cxx/images/printer_$s.map" || fail "the installed map"
  cmake "$b" -DSTRAY=ON >/dev/null
  build_fails "$b" "$FIRST"
  [[ "$(tr -s ' \n' ' ' <"$tmp/log")" == *"buildstamp_target(printer): "*"stale/version.h would be included in place of the stamped header"* ]] ||
    { cat "$tmp/log"; fail "C++: a stray header added to a built tree"; }
}

# A stray version.h that a compiler launcher puts first, which no check can
# see: the stamp is gen's all the same.
stray_headers() {
  echo "== stray headers the helper cannot see"
  local b="$tmp/build-stray"
  cmake -S "$tmp/src" -B "$b" -G Ninja -DCMAKE_PREFIX_PATH="$tmp/prefix" -DMISUSE=stray >/dev/null
  build "$b" "$FIRST"
  grep -q -- "-iquote $b/stale-quote" "$b/CMakeFiles/rules.ninja" "$b/build.ninja" || fail "the launcher adds no -iquote"
  [ "$("$b/app")" = "app $FIRST_STAMP" ] || fail "app prints '$("$b/app")'"
  expect_images "$b/buildstamp/app" "$b/app" "$FIRST_STAMP"
}

# A version.h that only generator expressions or a linked library put on the
# include path: the build stops before anything compiles, with the message a
# configure would give, with either generator.
stale_in_build() {
  echo "== stray headers found in the build"
  local cases=(
    'genex|stale/version.h would be included in place of the stamped header'
    'genex-option|stale/version.h would be included in place of the stamped header'
    'deferred-genex|stale/version.h would be included in place of the stamped header'
    'library-iquote|stale/version.h would be included in place of the stamped header'
    'genex-source|stale/version.h would be included in place of the stamped header'
  )
  local c stale message generator b="$tmp/build-late"
  for generator in Ninja "Unix Makefiles"; do
    for c in "${cases[@]}"; do
      IFS='|' read -r stale message <<<"$c"
      cmake -S "$tmp/src" -B "$b" -G "$generator" -DCMAKE_PREFIX_PATH="$tmp/prefix" \
        -DMISUSE="stale $stale" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "stale $stale: configure"; }
      build_fails "$b" "$FIRST"
      [[ "$(tr -s ' \n' ' ' <"$tmp/log")" == *"buildstamp_target(app): "*"$message"* ]] ||
        { cat "$tmp/log"; fail "$generator, stale $stale"; }
      [ ! -e "$b/app" ] || fail "$generator, stale $stale: app was linked"
      rm -rf "$b"
    done
  done
  # A linked file that a generator expression puts where the stamp
  # directories lie: refused before the link, as at configure time; Ninja
  # refuses the build file itself, where the link and the image step both
  # make buildstamp/app.
  local refusal
  for generator in Ninja "Unix Makefiles"; do
    refusal="buildstamp_target(app): app would be linked to $b/buildstamp/app, where every stamp directory lies"
    [ "$generator" != Ninja ] || refusal="multiple rules generate buildstamp/app"
    for c in name dir; do
      cmake -S "$tmp/src" -B "$b" -G "$generator" -DCMAKE_PREFIX_PATH="$tmp/prefix" \
        -DMISUSE="output-inside-genex-$c" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "output $c: configure"; }
      build_fails "$b" "$FIRST"
      [[ "$(tr -s ' \n' ' ' <"$tmp/log")" == *"$refusal"* ]] || { cat "$tmp/log"; fail "$generator, output $c"; }
      [ ! -e "$b/buildstamp/app/version.txt" ] || fail "$generator, output $c: stamped"
      rm -rf "$b"
    done
  done
  # A version.h that the stamped one comes before but hides from no source of
  # the project's: a linked library's own, an imported one's, a system
  # directory's outside the project. The build passes, stamped.
  for stale in library imported-system outside-system; do
    cmake -S "$tmp/src" -B "$b" -G Ninja -DCMAKE_PREFIX_PATH="$tmp/prefix" \
      -DMISUSE="stale $stale" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "stale $stale: configure"; }
    build "$b" "$FIRST"
    expect_images "$b/buildstamp/app" "$b/app" "$FIRST_STAMP"
    rm -rf "$b"
  done
}

# A program whose image lacks its stamp fails the build at the image step,
# naming the file, with nothing put in place: a stray header that a compiler
# launcher puts first, and NO_SYMBOL with no source that compiles the stamp in,
# also for a raw binary, named by the linked file it is made from.
stamp_inside() {
  echo "== images without their stamp"
  local b="$tmp/build-inside"
  # misuse | program | the file the message names, and its format
  local cases=("launcher-stray|quoted|$b/quoted (ELF)" "no-symbol-unstamped|bare|$b/bare (ELF)"
    "no-symbol-binary|bare|the raw binary of $b/bare (raw)")
  local c misuse program named
  for c in "${cases[@]}"; do
    IFS='|' read -r misuse program named <<<"$c"
    cmake -S "$tmp/src" -B "$b" -G Ninja -DCMAKE_PREFIX_PATH="$tmp/prefix" \
      -DMISUSE="$misuse" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "$misuse: configure"; }
    build_fails "$b" "$FIRST"
    grep -qxF "No stamp Consumer_V2.3.4_$FIRST_CODE in $named" "$tmp/log" ||
      { cat "$tmp/log"; fail "$misuse: the image step's message"; }
    [ ! -e "$b/buildstamp/$program" ] || fail "$misuse: a stamp directory"
    rm -rf "$b"
  done
}

# A program made in a subdirectory: a deleted image is made again.
nested_program() {
  local generator=$1
  local b="$tmp/build-nested-${generator// /-}"
  echo "== a program in a subdirectory, $generator"
  cmake -S "$tmp/src" -B "$b" -G "$generator" -DCMAKE_PREFIX_PATH="$tmp/prefix" \
    -DMISUSE=subdirectory >/dev/null
  build "$b" "$FIRST"
  expect_images "$b/buildstamp/nested" "$b/sub/nested" "$FIRST_STAMP"
  rm "$b/buildstamp/nested/$FIRST_STAMP.bin"
  build "$b" "$FIRST"
  expect_images "$b/buildstamp/nested" "$b/sub/nested" "$FIRST_STAMP"
}

# With Ninja, the targets of one version.cfg whose settings agree compile the
# stamp's source once, into one object they all link; a target with an option
# of its own, or one in a directory of other flags, compiles its own with
# them, and shared libraries theirs as position-independent code. A new
# minute compiles each object once again, and nothing else.
shared_stamp_objects() {
  echo "== one object of the stamp's source where the settings agree, Ninja"
  local b="$tmp/build-shared" commands
  cmake -S "$tmp/src/shared-stamp" -B "$b" -G Ninja -DCMAKE_PREFIX_PATH="$tmp/prefix" \
    >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "configure"; }
  # One line per object of the stamp's source: its path, then the option of
  # its target's that the compile carries, if any.
  commands=$(ninja -C "$b" -t commands all | grep ' -c .*buildstamp_[0-9a-f]*\.c$' |
    sed -E 's/.* -o ([^ ]*) .*/\1 &/' |
    awk '{ o = ""; if (/-fno-common/) o = o " -fno-common"; if (/-fno-ident/) o = o " -fno-ident";
           if (/-fPIC/) o = o " -fPIC"; print $1 o }' | sed -E 's/buildstamp_stamp_[0-9a-f]*/SHARED/; s/_[0-9a-f]{12}\.c/.c/' |
    LC_ALL=C sort)
  [ "$commands" = "CMakeFiles/SHARED.dir/buildstamp.c.o
CMakeFiles/SHARED.dir/buildstamp.c.o -fPIC
CMakeFiles/odd.dir/buildstamp.c.o -fno-common
sub/CMakeFiles/nested.dir/__/buildstamp.c.o -fno-ident
sub/CMakeFiles/nested2.dir/__/buildstamp.c.o -fno-ident" ] || fail "the stamp's objects: $commands"
  build "$b" "$FIRST"
  local target
  for target in one two odd sub/nested sub/nested2; do
    [ "$("$b/$target")" = "$FIRST_STAMP" ] || fail "$target printed $("$b/$target")"
  done
  for target in one two odd nested nested2 lib1 lib2; do
    [ "$(cat "$b/buildstamp/$target/version.txt")" = "$FIRST_STAMP" ] || fail "$target: no set"
  done
  build "$b" "$SECOND"
  [ "$(grep -c 'Building C object' "$tmp/log")" = 5 ] ||
    { cat "$tmp/log"; fail "a new minute compiled other than the five objects"; }
  [ "$("$b/two")" = "$SECOND_STAMP" ] || fail "two printed $("$b/two")"
}

# A project that asks for CMake 3.13's policies: built, and its set installed
# with the file a generator expression names.
old_policy() {
  echo "== a project at policy level 3.13"
  local b="$tmp/build-old"
  cmake -S "$tmp/src/old-policy" -B "$b" -G Ninja -DCMAKE_PREFIX_PATH="$tmp/prefix" \
    >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "configure at 3.13"; }
  build "$b" "$FIRST"
  cmake --install "$b" --prefix "$tmp/installed-old" >"$tmp/log" 2>&1 ||
    { cat "$tmp/log"; fail "install at 3.13"; }
  [ "$(cd "$tmp/installed-old/images" && LC_ALL=C ls)" = "app_$FIRST_STAMP.bin
app_$FIRST_STAMP.map" ] || fail "installed at 3.13: $(ls "$tmp/installed-old/images")"
}

# Stamped files installed as install(TARGETS) installs the targets: the
# build tree's RUNPATH replaced by the install RPATH (none by default),
# stripped by --strip, under DESTDIR; what would make CMake link again to
# install, or add directories only it knows, is refused at configure time.
installs() {
  echo "== stamped files installed as install(TARGETS) installs them"
  local b="$tmp/build-installs" strip i
  cmake -S "$tmp/src/installs" -B "$b" -G Ninja -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
  build "$b" "$FIRST"
  grep -qF "Library runpath: [$b" <<<"$(readelf -d "$b/player")" || fail "player has no RUNPATH of the build tree"
  for strip in "" --strip; do
    DESTDIR="$tmp/stage$strip" cmake --install "$b" --prefix /opt/app $strip >"$tmp/log" 2>&1 ||
      { cat "$tmp/log"; fail "install $strip"; }
    i="$tmp/stage$strip/opt/app"
    [ "$(cd "$i/images" && LC_ALL=C ls)" = "decoder_$FIRST_STAMP.bin
decoder_$FIRST_STAMP.so
player_$FIRST_STAMP.bin
tool_$FIRST_STAMP.bin
tool_$FIRST_STAMP.hex" ] || fail "installed $strip: $(ls "$i/images")"
    cmp "$b/tool.signed.hex" "$i/images/tool_$FIRST_STAMP.hex" || fail "tool's signed .hex $strip"
    cmp "$i/lib/libdecoder.so" "$i/images/decoder_$FIRST_STAMP.bin" || fail "decoder's image $strip"
    cmp "$i/lib/libdecoder.so" "$i/images/decoder_$FIRST_STAMP.so" || fail "decoder's .so $strip"
    cmp "$i/bin/player" "$i/images/player_$FIRST_STAMP.bin" || fail "player's image $strip"
    cmp "$i/bin/tool" "$i/images/tool_$FIRST_STAMP.bin" || fail "tool's image $strip"
    [ "$(LD_LIBRARY_PATH="$i/lib" "$i/images/player_$FIRST_STAMP.bin")" = "player with $FIRST_STAMP" ] ||
      fail "the installed player $strip"
    buildstamp show "$i"/images/* >"$tmp/log" || { cat "$tmp/log"; fail "show of the installed files $strip"; }
  done
  if readelf -d "$tmp/stage/opt/app/images/player_$FIRST_STAMP.bin" | grep -E 'R(UN)?PATH'; then
    fail "the installed player keeps a search path"
  fi
  # shellcheck disable=SC2016 # the linker's own $ORIGIN
  grep -qF 'Library runpath: [$ORIGIN/../lib]' <<<"$(readelf -d "$tmp/stage/opt/app/images/tool_$FIRST_STAMP.bin")" ||
    fail "the installed tool lacks its install RPATH"
  if grep -q symtab <<<"$(readelf -S "$tmp/stage--strip/opt/app/images/player_$FIRST_STAMP.bin")"; then
    fail "--strip left the symbols"
  fi
  # An absolute DESTINATION lies under DESTDIR as install(TARGETS)'s do, and
  # never under the prefix.
  local a="$tmp/build-installs-absolute"
  cmake -S "$tmp/src/installs" -B "$a" -G Ninja -DCMAKE_PREFIX_PATH="$tmp/prefix" \
    -DIMAGES_DESTINATION="$tmp/release" >/dev/null
  build "$a" "$FIRST"
  DESTDIR="$tmp/stage-absolute" cmake --install "$a" --prefix /opt/app >"$tmp/log" 2>&1 ||
    { cat "$tmp/log"; fail "install to an absolute DESTINATION"; }
  [ "$(cd "$tmp/stage-absolute$tmp/release" && LC_ALL=C ls)" = "decoder_$FIRST_STAMP.bin
decoder_$FIRST_STAMP.so
player_$FIRST_STAMP.bin
tool_$FIRST_STAMP.bin
tool_$FIRST_STAMP.hex" ] ||
    fail "installed to an absolute DESTINATION: $(ls -R "$tmp/stage-absolute")"
  [ ! -e "$tmp/release" ] || fail "an absolute DESTINATION installed past DESTDIR"
  [ ! -e "$tmp/stage-absolute/opt/app/images" ] || fail "an absolute DESTINATION installed under the prefix"
  # CMAKE_SKIP_INSTALL_RPATH: install(TARGETS) gives the tool no search path,
  # nor does its stamped copy.
  local s="$tmp/build-installs-skip"
  cmake -S "$tmp/src/installs" -B "$s" -G Ninja -DCMAKE_PREFIX_PATH="$tmp/prefix" \
    -DCMAKE_SKIP_INSTALL_RPATH=ON >/dev/null
  build "$s" "$FIRST"
  DESTDIR="$tmp/stage-skip" cmake --install "$s" --prefix /opt/app >"$tmp/log" 2>&1 ||
    { cat "$tmp/log"; fail "install with CMAKE_SKIP_INSTALL_RPATH"; }
  i="$tmp/stage-skip/opt/app"
  cmp "$i/bin/tool" "$i/images/tool_$FIRST_STAMP.bin" || fail "tool's image without an install RPATH"
  if readelf -d "$i/images/tool_$FIRST_STAMP.bin" | grep -E 'R(UN)?PATH'; then
    fail "CMAKE_SKIP_INSTALL_RPATH: the installed tool keeps a search path"
  fi
  local c setting message
  for c in 'link-path|player): INSTALL_RPATH_USE_LINK_PATH gives the installed player directories' \
    'relinked|tool): with SKIP_BUILD_RPATH and an INSTALL_RPATH, CMake links tool again' \
    'link-path-later|player): INSTALL_RPATH_USE_LINK_PATH gives the installed player directories' \
    'relinked-later|tool): with SKIP_BUILD_RPATH and an INSTALL_RPATH, CMake links tool again'; do
    IFS='|' read -r setting message <<<"$c"
    if cmake -S "$tmp/src/installs" -B "$tmp/build-$setting" -DCMAKE_PREFIX_PATH="$tmp/prefix" \
      -DRPATH_CASE="$setting" >"$tmp/log" 2>&1; then
      fail "$setting configured"
    fi
    [[ "$(tr -s ' \n' ' ' <"$tmp/log")" == *"buildstamp_install($message"* ]] ||
      { cat "$tmp/log"; fail "$setting: the message"; }
  done
}

# Two boards of one program, built alike in one minute in two trees, each
# installed into one folder: through the tool, so the second board's other
# bytes never replace the first's under one name, a NAME each puts them side
# by side, the same bytes again are left as they are, and a set file written
# over or a relink's other bytes in the same minute fail the install.
boards() {
  echo "== two boards installed into one folder"
  local board p="$tmp/boards-installed" s="$FIRST_STAMP"
  doc_block "$here/../../docs/cmake.md" cmake 3 >"$tmp/named.cmake"
  grep -qF "NAME app_\${BOARD}" "$tmp/named.cmake" || fail "cmake.md's block for boards"
  for board in pico pico2; do
    cmake -S "$tmp/src/boards" -B "$tmp/build-$board" -G Ninja -DCMAKE_PREFIX_PATH="$tmp/prefix" \
      -DBOARD=$board >/dev/null
    build "$tmp/build-$board" "$FIRST"
  done
  cmake --install "$tmp/build-pico" --prefix "$p" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "install pico"; }
  grep -qxF "installed: $p/images/app_$s.bin" "$tmp/log" || { cat "$tmp/log"; fail "install's line"; }
  if cmake --install "$tmp/build-pico2" --prefix "$p" >"$tmp/log" 2>&1; then
    fail "pico2 installed over pico's names"
  fi
  grep -qxF "Installed already with other bytes: $p/images/app_$s.bin (not $tmp/build-pico2/buildstamp/app/$s.bin)" "$tmp/log" ||
    { cat "$tmp/log"; fail "the refusal"; }
  cmp "$tmp/build-pico/app" "$p/images/app_$s.bin" || fail "pico's image replaced"
  rm -rf "$p"
  for board in pico pico2; do
    cmake "$tmp/build-$board" -DNAMED=ON -DNAMED_BLOCK="$tmp/named.cmake" >/dev/null
    cmake --install "$tmp/build-$board" --prefix "$p" >"$tmp/log" 2>&1 ||
      { cat "$tmp/log"; fail "install $board with a NAME"; }
  done
  [ "$(cd "$p/images" && LC_ALL=C ls)" = "app_pico2_$s.bin
app_pico_$s.bin" ] || fail "named: $(ls "$p/images")"
  [ "$("$p/images/app_pico2_$s.bin")" = "pico2 $s" ] || fail "pico2's image"
  local listing
  listing=$(ls -il --time-style=full-iso "$p/images")
  cmake --install "$tmp/build-pico" --prefix "$p" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "reinstall"; }
  grep -qxF "installed already: $p/images/app_pico_$s.bin" "$tmp/log" || { cat "$tmp/log"; fail "reinstall's line"; }
  [ "$(ls -il --time-style=full-iso "$p/images")" = "$listing" ] || fail "a reinstall rewrote the files"
  buildstamp show "$p/images" >"$tmp/log" || { cat "$tmp/log"; fail "show of the release folder"; }
  # A file of the set written over since the build.
  cp "$tmp/build-pico/buildstamp/app/$s.bin" "$tmp/kept.bin"
  printf 'no stamp\n' >"$tmp/build-pico/buildstamp/app/$s.bin"
  if cmake --install "$tmp/build-pico" --prefix "$tmp/other" >"$tmp/log" 2>&1; then
    fail "a set file without its stamp installed"
  fi
  grep -qF "No stamp $s in $tmp/build-pico/buildstamp/app/$s.bin (raw)" "$tmp/log" ||
    { cat "$tmp/log"; fail "the refusal of a written-over file"; }
  [ ! -e "$tmp/other/images" ] || [ -z "$(ls -A "$tmp/other/images")" ] || fail "a refused set left files"
  cp "$tmp/kept.bin" "$tmp/build-pico/buildstamp/app/$s.bin"
  # Relinked in the same minute with other bytes: the installed name keeps
  # its own.
  cmake "$tmp/build-pico" -DGREETING="pico rev B " >/dev/null
  build "$tmp/build-pico" "$FIRST"
  if cmake --install "$tmp/build-pico" --prefix "$p" >"$tmp/log" 2>&1; then
    fail "a relink's other bytes replaced the installed image"
  fi
  [ "$("$p/images/app_pico_$s.bin")" = "pico $s" ] || fail "the installed image was replaced"

  # A program dropped from the CMakeLists: its stamp directory goes at the
  # next configure, and what else stands in the stamp root stays.
  local b="$tmp/build-pico"
  cmake "$b" -DEXTRA=ON >/dev/null
  build "$b" "$FIRST"
  [ -f "$b/buildstamp/extra/version.txt" ] || fail "extra was not stamped"
  mkdir "$b/buildstamp/notes"
  printf 'kept\n' >"$b/buildstamp/notes/README"
  cmake "$b" -DEXTRA=OFF >/dev/null
  [ ! -e "$b/buildstamp/extra" ] || fail "a dropped program's stamp directory stays"
  [ -f "$b/buildstamp/notes/README" ] || fail "a directory that holds no set was removed"
  [ -f "$b/buildstamp/app/version.txt" ] || fail "app's stamp directory went too"
}

# docs/recipes.md's shared library whose callers read its stamp: the
# library's mylib.c as the page shows it, in a library and a program of two
# version.cfg files.
shared_library_recipe() {
  echo "== docs/recipes.md's shared library stamp"
  local src="$tmp/shared-lib" b="$tmp/build-shared-lib"
  mkdir -p "$src"
  doc_block "$here/../../docs/recipes.md" c 5 >"$src/mylib.c"
  cat >"$src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.21)
project(shared_lib C)
find_package(buildstamp REQUIRED)
add_library(mylib SHARED mylib.c)
buildstamp_target(mylib CONFIG lib.cfg)
add_executable(app main.c)
target_link_libraries(app PRIVATE mylib)
buildstamp_target(app)
CMAKE
  printf '#include <stdio.h>\nextern const char buildstamp_stamp[];\nconst char *mylib_version(void);\nint main(void) { printf("%%s %%s\\n", buildstamp_stamp, mylib_version()); return 0; }\n' >"$src/main.c"
  printf 'project: App\nversion: 1\n' >"$src/version.cfg"
  printf 'project: Lib\nversion: 2\n' >"$src/lib.cfg"
  cmake -S "$src" -B "$b" -G Ninja -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
  build "$b" "$FIRST"
  [ "$("$b/app")" = "App_V1_$FIRST_CODE Lib_V2_$FIRST_CODE" ] || fail "app prints '$("$b/app")'"
}

# The recipes of docs/recipes.md, built as shown, held and not: a static
# library's --version handed the stamp, its tests handing their own; a
# stamped program run as a tool, rerun in a new minute only when not held;
# and a held dry run that lists nothing.
recipes() {
  echo "== docs/recipes.md"
  local doc="$here/../../docs/recipes.md" src="$tmp/recipes" b hold stamp tool
  mkdir -p "$src"
  {
    printf 'cmake_minimum_required(VERSION 3.25)\nproject(recipes C)\n'
    printf 'find_package(buildstamp REQUIRED NO_CMAKE_FIND_ROOT_PATH)\n'
    doc_block "$doc" cmake 1
    doc_block "$doc" cmake 2
  } >"$src/CMakeLists.txt"
  doc_block "$doc" c 1 >"$src/core.h"
  doc_block "$doc" c 2 >"$src/core.c"
  doc_block "$doc" c 3 >"$src/main.c"
  doc_block "$doc" c 4 >"$src/core_tests.c"
  cat >"$src/gentables.c" <<'C'
#include <stdio.h>
extern const char buildstamp_stamp[];
int main(int argc, char** argv) {
  FILE* out = argc > 1 ? fopen(argv[1], "w") : stdout;
  if (out == NULL) return 1;
  fputs("const int tables[] = {1, 2, 3};\n", out);
  if (argc < 2) printf("gentables %s\n", buildstamp_stamp);
  return fclose(out) != 0;
}
C
  printf 'project: Recipes\nversion: 1\n' >"$src/version.cfg"
  for hold in OFF ON; do
    b="$tmp/recipes-$hold"
    SOURCE_DATE_EPOCH=$FIRST cmake -S "$src" -B "$b" -G Ninja -DCMAKE_PREFIX_PATH="$tmp/prefix" \
      -DBUILDSTAMP_HOLD=$hold >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "recipes: configure"; }
    build "$b" "$FIRST"
    stamp="Recipes_V1_$FIRST_CODE"
    [ "$("$b/app" --version)" = "app $stamp" ] || fail "recipes: app --version says '$("$b/app" --version)'"
    [ "$("$b/core_tests")" = "app test" ] || fail "recipes: core_tests says '$("$b/core_tests")'"
    cmp "$b/app" "$b/buildstamp/app/$stamp.bin" || fail "recipes: app's image"
    expect_images "$b/buildstamp/gentables" "$b/gentables" "$stamp"
    tool=$(stat -c '%n %Y.%s' "$b/gentables" "$b/tables.c" "$b/libcore.a" "$b/core_tests")
    sleep 1
    build "$b" "$SECOND"
    if [ "$hold" = ON ]; then
      [ "$(stat -c '%n %Y.%s' "$b/gentables" "$b/tables.c" "$b/libcore.a" "$b/core_tests")" = "$tool" ] ||
        fail "recipes, held: a new minute remade the tool or its output"
      ninja -C "$b" -n >"$tmp/log"
      grep -qx 'ninja: no work to do.' "$tmp/log" || { cat "$tmp/log"; fail "recipes: a held dry run lists steps"; }
    else
      grep -q 'Generating tables.c' "$tmp/log" || { cat "$tmp/log"; fail "recipes: a new minute did not rerun the tool"; }
      [ "$(stat -c '%n %Y.%s' "$b/libcore.a" "$b/core_tests")" = "$(sed -n '3,4p' <<<"$tool")" ] ||
        fail "recipes: a new minute remade core or its tests"
      [ "$("$b/app" --version)" = "app Recipes_V1_$SECOND_CODE" ] || fail "recipes: app after a new minute"
    fi
  done
}

# The day-to-day mode: a new minute alone changes no file; a source edit
# relinks its programs, whose images carry the held stamp in name and bytes.
# Held with the tool the project builds itself: gen runs in the build, and
# only where its files are missing or version.cfg changed.
held_self_built() {
  local b="$tmp/held-self-built" src="$tmp/src/selfbuilt"
  echo "== held stamp, with the tool the project builds"
  cmake -S "$src" -B "$b" -G Ninja -DBUILDSTAMP_HOLD=ON \
    -DBUILDSTAMP_SOURCE="$here/../.." >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "configure"; }
  build "$b" "$FIRST"
  expect_images "$b/buildstamp/app" "$b/app" "Self_V1_$FIRST_CODE" "Self_V1_$FIRST_CODE"
  build "$b" "$SECOND"
  expect_images "$b/buildstamp/app" "$b/app" "Self_V1_$FIRST_CODE" "Self_V1_$FIRST_CODE"
  printf 'project: Self\nversion: 2\n' >"$src/version.cfg"
  build "$b" "$SECOND"
  expect_images "$b/buildstamp/app" "$b/app" "Self_V2_$SECOND_CODE" "Self_V2_$SECOND_CODE"
  printf 'project: Self\nversion: 1\n' >"$src/version.cfg"
}

held_stamp() {
  local generator=$1
  local b="$tmp/held-${generator// /-}"
  echo "== held stamp, $generator"
  # Held, gen runs as CMake configures.
  SOURCE_DATE_EPOCH=$FIRST cmake -S "$tmp/src" -B "$b" -G "$generator" \
    -DCMAKE_PREFIX_PATH="$tmp/prefix" -DBUILDSTAMP_HOLD=ON >/dev/null
  build "$b" "$FIRST"
  expect_stamped "$b" "" "$FIRST_STAMP" "Plain_V7_$FIRST_CODE"
  files() {
    find "$b" \( -name '*.o' -o -path "$b/buildstamp/*" -o -path "$b/CMakeFiles/buildstamp/*" \
      -o -name app -o -name other -o -name plain \) -type f -printf '%p %T@\n' | sort
  }
  local before
  before=$(files)
  sleep 1
  build "$b" "$SECOND"
  [ "$(files)" = "$before" ] || { diff <(echo "$before") <(files); fail "a new minute changed files"; }
  touch "$tmp/src/main.c"
  build "$b" "$SECOND"
  expect_matches 'Linking C executable' 'app
other'
  expect_stamped "$b" "" "$FIRST_STAMP" "Plain_V7_$FIRST_CODE"
  # A new version restamps the programs of that version.cfg, in the build
  # that follows the edit, also after a configure that had no gen to run;
  # one gen cannot make fails the configure.
  cmake "$b" >/dev/null
  cp "$tmp/src/version.cfg" "$tmp/version.cfg.kept"
  printf 'project: Consumer\nversion: 2.3.5\n' >"$tmp/src/version.cfg"
  build "$b" "$SECOND"
  expect_stamped "$b" "" "Consumer_V2.3.5_$SECOND_CODE" "Plain_V7_$FIRST_CODE"
  printf 'project: Consumer\n' >"$tmp/src/version.cfg"
  build_fails "$b" "$SECOND"
  [[ "$(tr -s ' \n' ' ' <"$tmp/log")" == *"buildstamp gen failed in $b/CMakeFiles/buildstamp/"*" (BUILDSTAMP_HOLD): project = Consumer version = Please config the version"* ]] ||
    { cat "$tmp/log"; fail "a held gen that failed"; }
  cp "$tmp/version.cfg.kept" "$tmp/src/version.cfg"
  build "$b" "$SECOND"
  expect_stamped "$b" "" "Consumer_V2.3.4_$SECOND_CODE" "Plain_V7_$FIRST_CODE"
  # A held gen's header or version.txt deleted: the next build configures
  # again, which runs gen, and the programs take its stamp.
  local gen_dir
  gen_dir=$(dirname "$(grep -l '^project: Consumer' "$b"/CMakeFiles/buildstamp/*/version.cfg)")
  rm "$gen_dir/version.h"
  build "$b" "$FIRST"
  expect_stamped "$b" "" "$FIRST_STAMP" "Plain_V7_$FIRST_CODE"
  rm "$gen_dir/version.txt"
  build "$b" "$SECOND"
  expect_stamped "$b" "" "$SECOND_STAMP" "Plain_V7_$FIRST_CODE"
}

# One group of cases per run, so that CTest runs the groups side by side and
# a failing case hides no other group's.
group=${2:?a group: cxx held stray recipes ninja makefiles layouts multi one-stamp misuses installs}
case $group in
  cxx) cxx_project ;;
  held)
    held_stamp Ninja
    held_stamp "Unix Makefiles"
    held_self_built
    ;;
  stray)
    stray_headers
    stale_in_build
    stamp_inside
    ;;
  recipes) recipes && shared_library_recipe ;;
  ninja)
    single_config Ninja
    nested_program Ninja
    shared_stamp_objects
    ;;
  makefiles)
    single_config "Unix Makefiles"
    nested_program "Unix Makefiles"
    ;;
  layouts)
    pattern_names
    flash_as_shown
    unity
    old_policy
    ;;
  multi)
    multi_config
    cross_configs
    ;;
  one-stamp)
    one_stamp_per_build Ninja
    one_stamp_per_build "Unix Makefiles"
    ;;
  misuses)
    misuses
    image_failures
    ;;
  installs) installs && boards ;;
  *) fail "no group $group" ;;
esac

if ! diff -r -x run.sh "$here" "$tmp/src"; then
  fail "the source tree was written"
fi
echo "consumer, $group: as expected"
