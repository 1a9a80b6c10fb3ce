#!/usr/bin/env bash
# Builds the GNU Make recipe of docs/make.md, copied from the page, with
# the tool installed from build tree $1: two programs with `make -j2` carry one
# stamp, in their images' names and compiled in; a second make runs nothing
# but gen; a new stamp recompiles one file per program and leaves one image
# each; clean removes it all; the firmware variant makes raw binaries; and a
# stamp full of pattern characters is still handled as a name.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/stamped-build.sh
source "$here/../stamped-build.sh"

install_tool "$1"
copy_project "$here"
export BUILDSTAMP_MK=$tmp/prefix/share/buildstamp/buildstamp.mk
# The tool through a wrapper that logs each gen that stamps, as gen is quiet
# in a build: with --once-per-make, one that notes a new run of make in its
# directory's record (the makes below the first find it noted, and stop).
# Make takes BUILDSTAMP from the environment, as a user's setting would be.
cat >"$tmp/prefix/bin/buildstamp-logged" <<'WRAPPER'
#!/bin/sh
dir=. previous=
for word in "$@"; do
  [ "$previous" != -C ] || dir=$word
  previous=$word
done
record=$(cat "$dir/.buildstamp-make" 2>/dev/null)
"${0%-logged}" "$@" || exit $?
case " $* " in
  *" --once-per-make"*" gen "*)
    [ "$(cat "$dir/.buildstamp-make" 2>/dev/null)" = "$record" ] || echo gen >>"$GEN_LOG" ;;
  *" gen "*) echo gen >>"$GEN_LOG" ;;
esac
WRAPPER
chmod +x "$tmp/prefix/bin/buildstamp-logged"
# Run through sh, which the tool looks through for the make above it.
export BUILDSTAMP="sh $tmp/prefix/bin/buildstamp-logged" GEN_LOG=$tmp/gen.log

# gens: how many times the last build ran gen.
gens() {
  wc -l <"$GEN_LOG"
}
# make_counted EPOCH ARGS...: a make, its gen runs counted afresh.
make_counted() {
  : >"$GEN_LOG"
  run_build "$1" make "${@:2}"
}
doc="$here/../../docs/make.md"
mv "$tmp/src/recursive" "$tmp/recursive"
doc_block "$doc" make 1 >"$tmp/src/Makefile"
doc_block "$doc" c 3 >"$tmp/src/main.c"
cd "$tmp/src"

# expect_absent_file PATH...
expect_absent_file() {
  local f
  for f in "$@"; do
    [ ! -e "$f" ] || fail "clean left $f"
  done
}

# check_programs STAMP
check_programs() {
  for p in app other; do
    expect_stamp_dir "build/buildstamp/$p" "$1" ../version.h
    expect_images "build/buildstamp/$p" "./$p" "$1"
  done
}

make_counted "$FIRST" -j2
check_programs "Made_V1.2_$FIRST_CODE"
grep -qxF "stamped: $PWD/build/buildstamp/app/Made_V1.2_$FIRST_CODE.bin" "$tmp/log" ||
  { cat "$tmp/log"; fail "no stamped line"; }
if grep -E '^(project|version|length) = ' "$tmp/log"; then fail "gen's lines shown"; fi
linked=$(stat -c %Y.%s app other)
sleep 1
make_counted "$FIRST" -j2 V=0
[ "$(gens)" = 1 ] || fail "a no-op make ran gen $(gens) times"
if grep -Ev "^make(\[[0-9]\])?: (Nothing to be done|.*directory)" "$tmp/log"; then
  fail "a no-op make with V=0 printed more than make's own lines"
fi
[ "$(stat -c %Y.%s app other)" = "$linked" ] || fail "a program was relinked"

# Dry runs as docs/recipes.md tells them: the default one lists gen and what
# a new stamp would remake; a held one lists nothing; neither runs gen.
make_counted "$SECOND" -n
if ! grep -q -- '-q -C .* gen version.h$' "$tmp/log" || ! grep -q -- '-c .*/buildstamp_stamp\.c ' "$tmp/log"; then
  cat "$tmp/log"
  fail "make -n hides what gen may remake"
fi
make_counted "$SECOND" -n BUILDSTAMP_HOLD=1
[ "$(cat "$tmp/log")" = "make: Nothing to be done for 'all'." ] || { cat "$tmp/log"; fail "a held make -n lists steps"; }
[ "$(gens)" = 0 ] || fail "make -n ran gen"
[ "$(stat -c %Y.%s app other)" = "$linked" ] || fail "a dry run relinked"

# A deleted image is made again in the same minute, and only that set.
other_set=$(stat -c '%n %Y' build/buildstamp/other/*)
rm "build/buildstamp/app/Made_V1.2_$FIRST_CODE.bin"
make_counted "$FIRST" -j2
check_programs "Made_V1.2_$FIRST_CODE"
[ "$(stat -c '%n %Y' build/buildstamp/other/*)" = "$other_set" ] || fail "other's set was made again"

# A relink in the same minute keeps the set, whole.
touch main.c
make_counted "$FIRST" -j2
check_programs "Made_V1.2_$FIRST_CODE"

run_build "$SECOND" make -j2
if [ "$(grep -c -- ' -c ' "$tmp/log")" -ne 2 ] || [ "$(grep -c -- '-c .*/buildstamp_stamp\.c ' "$tmp/log")" -ne 2 ]; then
  cat "$tmp/log"
  fail "a new stamp recompiled more than the stamp source"
fi
check_programs "Made_V1.2_$SECOND_CODE"

# A project that asks make to delete what a failed recipe touched
# (.DELETE_ON_ERROR, as Klipper's Makefile does), its image step dying after
# the set is in place (-k, so that every program's step runs): version.txt
# stays and names the whole set, and so do gen's files when gen dies.
cat >"$tmp/prefix/bin/buildstamp-dies" <<'WRAPPER'
#!/bin/sh
"${0%-dies}" "$@"
case " $* " in *" $DIES_IN "*) exit 1 ;; esac
WRAPPER
chmod +x "$tmp/prefix/bin/buildstamp-dies"
cp Makefile Makefile.page
printf '.DELETE_ON_ERROR:\n' >>Makefile
touch main.c
if DIES_IN=image SOURCE_DATE_EPOCH=$((SECOND + 60)) make -j2 -k \
  BUILDSTAMP="$tmp/prefix/bin/buildstamp-dies" >"$tmp/log" 2>&1; then
  fail "a make whose image step failed passed"
fi
if grep -F "Deleting file" "$tmp/log"; then fail "make deleted the tool's files"; fi
for p in app other; do
  expect_stamp_dir "build/buildstamp/$p" Made_V1.2_AA010006 ../version.h
  expect_images "build/buildstamp/$p" "./$p" Made_V1.2_AA010006
done
if DIES_IN=gen SOURCE_DATE_EPOCH=$((SECOND + 120)) make -j2 \
  BUILDSTAMP="$tmp/prefix/bin/buildstamp-dies" >"$tmp/log" 2>&1; then
  fail "a make whose gen failed passed"
fi
if grep -F "Deleting file" "$tmp/log"; then fail "make deleted gen's files"; fi
[ "$(cat build/buildstamp/version.txt)" = Made_V1.2_AA010007 ] || fail "gen's version.txt lost"
grep -qF Made_V1.2_AA010007 build/buildstamp/version.h || fail "gen's header lost"
mv Makefile.page Makefile

# A second goal that flashes the image: named in BUILDSTAMP_GOAL, it comes
# with the images of a new stamp, made before its recipe runs.
cp Makefile Makefile.page
# shellcheck disable=SC2016 # make's own $$, written as it stands
printf 'flash:\n\tcat "build/buildstamp/app/$$(cat build/buildstamp/app/version.txt).bin" >flashed\n' >>Makefile
make_counted "$((SECOND + 60))" flash BUILDSTAMP_GOAL="all flash"
cmp app flashed || fail "make flash flashed another file than the program"
[ "$(cat build/buildstamp/app/version.txt)" = "Made_V1.2_AA010006" ] || fail "flash took an older stamp"
mv Makefile.page Makefile
rm flashed

run_build "$FIRST" make clean
[ "$(ls)" = "$(printf 'Makefile\nmain.c\nstamp.c\nversion.cfg')" ] || fail "clean left $(ls)"

# make install from a clean tree: the programs are built and stamped first,
# then each set goes under DESTDIR as <program>_<stamp><ext>. The prefix lies
# in the test's directory too, so that an install that missed DESTDIR would
# write nothing outside it.
run_build "$FIRST" make -j2 install prefix="$tmp/usr" DESTDIR="$tmp/stage"
images=$tmp/stage$tmp/usr/share/images
grep -qxF "installed: $images/app_Made_V1.2_$FIRST_CODE.bin" "$tmp/log" ||
  { cat "$tmp/log"; fail "no installed line"; }
[ "$(cd "$images" && LC_ALL=C ls -A)" = "app_Made_V1.2_$FIRST_CODE.bin
other_Made_V1.2_$FIRST_CODE.bin" ] || fail "installed $(ls -A "$images")"
for p in app other; do
  cmp "$p" "$images/${p}_Made_V1.2_$FIRST_CODE.bin" || fail "installed $p"
done
run_build "$FIRST" make clean

# A goal per program, in families, as the page shows: one target's goal makes
# that target's set alone, a family's goal its targets' sets, all every set.
mkdir "$tmp/goals"
doc_block "$doc" make 5 >"$tmp/goals/Makefile"
cp main.c stamp.c version.cfg "$tmp/goals/"
(
  cd "$tmp/goals"
  sets() { find build/buildstamp -mindepth 1 -maxdepth 1 -type d -printf '%f\n' 2>/dev/null | sort | paste -sd ' '; }
  # A dry run on the fresh tree writes nothing and lists the link.
  run_build "$FIRST" make -n PB450_F051
  grep -q -- '-o obj/PB450_F051.elf' "$tmp/log" || { cat "$tmp/log"; fail "make -n listed no link"; }
  if [ -e build ] || [ -e obj ]; then fail "make -n wrote $(find . -newer Makefile)"; fi
  run_build "$FIRST" make PB450_F051
  [ "$(sets)" = PB450_F051 ] || fail "make PB450_F051 made the sets $(sets)"
  run_build "$FIRST" make F051
  [ "$(sets)" = "PB350_F051 PB450_F051" ] || fail "make F051 made the sets $(sets)"
  run_build "$FIRST" make
  [ "$(sets)" = "PB350_F051 PB450_F051 PB450_F350" ] || fail "make made the sets $(sets)"
  for t in PB450_F051 PB350_F051 PB450_F350; do
    cmp "obj/$t.elf" "build/buildstamp/$t/Made_V1.2_$FIRST_CODE.bin" || fail "$t's image"
  done
)

# A project with a version.h of its own, included as <version.h> through one
# -I for every compile, flags on make's command line: gen's header takes
# another name, and both headers are the ones meant.
mkdir -p "$tmp/own/Inc"
cp version.cfg "$tmp/own/"
(
  cd "$tmp/own"
  printf '#define PROJECT_VERSION "own 1.0"\n' >Inc/version.h
  printf '#include "buildstamp_version.h"\nconst char build_stamp[] = CONFIG_VERSION;\n' >stamp.c
  printf '#include <stdio.h>\n#include <version.h>\nextern const char build_stamp[];\nint main(void) { printf("%%s %%s\\n", PROJECT_VERSION, build_stamp); return 0; }\n' >main.c
  cat >Makefile <<'MAKEFILE'
BUILDSTAMP_HEADER_NAME = buildstamp_version.h
all: app
include $(BUILDSTAMP_MK)
CPPFLAGS += -IInc
app: main.o stamp.o
	$(CC) -o $@ $^
$(call buildstamp_header,stamp.o)
$(call buildstamp_image,app,app)
$(call buildstamp_install,app,/images)
MAKEFILE
  run_build "$FIRST" make CPPFLAGS=-IInc CFLAGS=-O1
  [ "$(./app)" = "own 1.0 Made_V1.2_$FIRST_CODE" ] || fail "the project's own version.h: $(./app)"
  [ -f build/buildstamp/buildstamp_version.h ] || fail "no buildstamp_version.h"
  # The include before the Makefile's own first rule chooses no goal: make
  # alone builds the Makefile's.
  # shellcheck disable=SC2016 # make's own $(BUILDSTAMP_MK)
  { echo 'include $(BUILDSTAMP_MK)'; grep -v '^include ' Makefile; } >Makefile.first
  rm -rf app build
  run_build "$FIRST" make -f Makefile.first
  [ "$(./app)" = "own 1.0 Made_V1.2_$FIRST_CODE" ] || fail "the include took the default goal"
  # One program's set installed by its own goal.
  run_build "$FIRST" make buildstamp-install-app DESTDIR="$tmp/own-stage"
  cmp app "$tmp/own-stage/images/app_Made_V1.2_$FIRST_CODE.bin" || fail "make buildstamp-install-app"
)

# Two boards of one program from one checkout, in one minute, installed into
# one folder: each under its own name, as the page shows; under one name the
# second board's install is refused and the first board's file stays.
mkdir "$tmp/boards"
doc_block "$doc" make 7 >"$tmp/boards/Makefile"
cp main.c stamp.c version.cfg "$tmp/boards/"
(
  cd "$tmp/boards"
  images=$tmp/boards-usr/share/images
  run_build "$FIRST" make install BOARD=f051 CFLAGS=-O2 prefix="$tmp/boards-usr"
  run_build "$FIRST" make install BOARD=f350 CFLAGS=-O0 prefix="$tmp/boards-usr"
  [ "$(cd "$images" && LC_ALL=C ls -A)" = "firmware-f051_Made_V1.2_$FIRST_CODE.bin
firmware-f350_Made_V1.2_$FIRST_CODE.bin" ] || fail "boards installed $(ls -A "$images")"
  cmp out-f051/firmware "$images/firmware-f051_Made_V1.2_$FIRST_CODE.bin" || fail "f051 installed"
  cmp out-f350/firmware "$images/firmware-f350_Made_V1.2_$FIRST_CODE.bin" || fail "f350 installed"
  if SOURCE_DATE_EPOCH=$FIRST make install BOARD=f350 PROGRAM=firmware-f051 CFLAGS=-O0 \
    prefix="$tmp/boards-usr" >"$tmp/log" 2>&1; then
    fail "a second board installed over the first's stamped name"
  fi
  grep -qF "Installed already with other bytes: $images/firmware-f051_Made_V1.2_$FIRST_CODE.bin" \
    "$tmp/log" || { cat "$tmp/log"; fail "no message for the second board"; }
  cmp out-f051/firmware "$images/firmware-f051_Made_V1.2_$FIRST_CODE.bin" || fail "f051 overwritten"
)

# The page's form for a tarball built where buildstamp is not installed: the
# programs build and run unstamped, with a warning and no set; where it is
# installed, the same files stamp as ever.
mkdir "$tmp/tarball"
cp main.c version.cfg "$tmp/tarball"
doc_block "$doc" c 4 >"$tmp/tarball/stamp.c"
doc_block "$doc" make 6 >"$tmp/include.mk"
awk -v block="$tmp/include.mk" '$0 == "include $(BUILDSTAMP_MK)" { while ((getline l <block) > 0) print l; next } { print }' \
  Makefile >"$tmp/tarball/Makefile"
# shellcheck disable=SC2016 # make's own $(...), as the Makefile holds it
grep -q '^ifneq ($(wildcard $(BUILDSTAMP_MK)),)$' "$tmp/tarball/Makefile" || fail "the include was not replaced"
(
  cd "$tmp/tarball"
  run_build "$FIRST" make -j2 BUILDSTAMP_MK="$tmp/nowhere/buildstamp.mk"
  grep -qF "$tmp/nowhere/buildstamp.mk not found: building unstamped" "$tmp/log" ||
    { cat "$tmp/log"; fail "no warning of an unstamped build"; }
  [ "$(./app)" = "stamped unstamped" ] || fail "unstamped, app prints $(./app)"
  [ ! -e build/buildstamp ] || fail "a set without buildstamp"
  # make install, as the page says, installs no set.
  run_build "$FIRST" make install BUILDSTAMP_MK="$tmp/nowhere/buildstamp.mk" prefix="$tmp/tarball-usr"
  [ ! -e "$tmp/tarball-usr" ] || fail "an unstamped make install installed $(find "$tmp/tarball-usr")"
  run_build "$FIRST" make clean
  run_build "$FIRST" make -j2
  [ "$(./app)" = "stamped Made_V1.2_$FIRST_CODE" ] || fail "stamped, app prints $(./app)"
  expect_images build/buildstamp/app ./app "Made_V1.2_$FIRST_CODE"
)

# Day to day, held: a new minute alone runs no gen and changes no file; an
# edit relinks with the held stamp.
make_counted "$FIRST" -j2 BUILDSTAMP_HOLD=1
check_programs "Made_V1.2_$FIRST_CODE"
held=$(find . -type f -printf '%p %T@\n' | sort)
sleep 1
make_counted "$SECOND" -j2 BUILDSTAMP_HOLD=1
[ "$(gens)" = 0 ] || fail "a held make ran gen"
[ "$(find . -type f -printf '%p %T@\n' | sort)" = "$held" ] || fail "a held make changed files"
touch main.c
make_counted "$SECOND" -j2 BUILDSTAMP_HOLD=1
check_programs "Made_V1.2_$FIRST_CODE"
# An edit of version.cfg restamps, held; BUILDSTAMP_HOLD=0 holds nothing.
cp version.cfg "$tmp/version.cfg.kept"
printf 'project: Made\nversion: 1.3\n' >version.cfg
make_counted "$SECOND" -j2 BUILDSTAMP_HOLD=1
check_programs "Made_V1.3_$SECOND_CODE"
make_counted "$SECOND" -j2 BUILDSTAMP_HOLD=0
[ "$(gens)" = 1 ] || fail "BUILDSTAMP_HOLD=0 held the stamp"
# Held, gen's version.txt deleted: the next make stamps again.
rm build/buildstamp/version.txt
make_counted "$SECOND" -j2 BUILDSTAMP_HOLD=1
[ "$(gens)" = 1 ] || fail "a held make with version.txt missing ran gen $(gens) times"
check_programs "Made_V1.3_$SECOND_CODE"
cp "$tmp/version.cfg.kept" version.cfg
run_build "$FIRST" make clean

# The firmware variant: the image is the raw binary. Its stamp directory
# lies outside the project's build directory, which the project's own clean
# removes whole: the include's clean takes each program's set and raw
# binary, and says nothing of it unless V=1.
run_build "$FIRST" make -j2 BUILDSTAMP_OBJCOPY=objcopy BUILDSTAMP_DIR=stamps
objcopy -O binary app "$tmp/app.raw"
cmp "$tmp/app.raw" "stamps/app/Made_V1.2_$FIRST_CODE.bin" || fail "not the raw binary"
run_build "$FIRST" make clean BUILDSTAMP_OBJCOPY=objcopy BUILDSTAMP_DIR=stamps
# A firmware's set as an RP2040's is: the raw binary as the image, and the
# linked .elf beside it, named as a further file too.
cat >Makefile.elf <<'MAKEFILE'
all: app.elf
include $(BUILDSTAMP_MK)
app.elf: main.o stamp.o
	$(CC) -o $@ $^
$(call buildstamp_header,stamp.o)
$(call buildstamp_image,app,app.elf,app.elf)
MAKEFILE
run_build "$FIRST" make -f Makefile.elf BUILDSTAMP_OBJCOPY=objcopy BUILDSTAMP_DIR=stamps
objcopy -O binary app.elf "$tmp/app.raw"
cmp "$tmp/app.raw" "stamps/app/Made_V1.2_$FIRST_CODE.bin" || fail "not the raw binary of app.elf"
cmp app.elf "stamps/app/Made_V1.2_$FIRST_CODE.elf" || fail "the .elf beside the raw binary"
run_build "$FIRST" make -f Makefile.elf clean BUILDSTAMP_OBJCOPY=objcopy BUILDSTAMP_DIR=stamps
rm -f Makefile.elf app.elf ./*.o
for p in app other; do
  expect_absent_file "stamps/$p" "stamps/$p.image"
done
if grep -q 'rm -rf .*/stamps/' "$tmp/log"; then fail "a quiet clean printed its command"; fi
rm -rf stamps

# Pattern and list characters in the stamp: one image, the current one.
printf 'project: A[1];B*\nversion: 1.2\n' >version.cfg
run_build "$FIRST" make -j2
run_build "$SECOND" make -j2
for p in app other; do
  expect_images "build/buildstamp/$p" "./$p" "A[1];B*_V1.2_$SECOND_CODE"
done

# Link-time optimisation of a whole program that never names the stamp: the
# page's marked stamp.c and --undefined keep it, with GCC's -fwhole-program
# and no linker plugin, and with the plugin.
mkdir "$tmp/lto"
cd "$tmp/lto"
printf 'project: Lean\nversion: 3\n' >version.cfg
doc_block "$doc" c 2 >stamp.c
printf 'int main(void) { return 0; }\n' >quiet.c
cat >Makefile <<'MAKEFILE'
LDFLAGS += -Wl,--undefined=build_stamp
all: quiet
include $(BUILDSTAMP_MK)
quiet: quiet.o stamp.o
	$(CC) $(CFLAGS) $(LDFLAGS) -o $@ $^
$(call buildstamp_header,stamp.o)
$(call buildstamp_image,quiet,quiet)
MAKEFILE
for lto in "-flto -fwhole-program -fno-use-linker-plugin" "-flto"; do
  run_build "$FIRST" make CFLAGS="-O2 $lto"
  stamp="Lean_V3_$FIRST_CODE"
  [ "$(grep -c -a -F "$stamp" "build/buildstamp/quiet/$stamp.bin")" = 1 ] ||
    fail "$lto: the stamp is not in the image"
  run_build "$FIRST" make clean
  rm -f ./*.o quiet
done
# The page's plain stamp.c, unmarked: -fwhole-program drops the stamp even
# with --undefined, and the image step fails, naming the file, rather than
# ship an image named for a stamp it lacks; BUILDSTAMP_NO_CHECK lets it pass.
doc_block "$doc" c 1 >stamp.c
lean="-O2 -flto -fwhole-program -fno-use-linker-plugin"
if SOURCE_DATE_EPOCH=$FIRST make CFLAGS="$lean" >"$tmp/log" 2>&1; then
  cat "$tmp/log"
  fail "an LTO image without its stamp was stamped"
fi
grep -qxF "No stamp Lean_V3_$FIRST_CODE in $tmp/lto/quiet (ELF)" "$tmp/log" ||
  { cat "$tmp/log"; fail "the image step's message"; }
[ ! -e build/buildstamp/quiet/version.txt ] || fail "a set without its stamp"
run_build "$FIRST" make CFLAGS="$lean" BUILDSTAMP_NO_CHECK=quiet
[ "$(cat build/buildstamp/quiet/version.txt)" = "Lean_V3_$FIRST_CODE" ] || fail "BUILDSTAMP_NO_CHECK"
# The stamp source the package ships, as the page compiles it: kept by
# --undefined through whole-program optimisation, and, with a header of
# another name, including gen's header, not the project's version.h beside
# the Makefile.
mkdir "$tmp/shipped"
cp version.cfg quiet.c "$tmp/shipped"
cd "$tmp/shipped"
printf '#define CONFIG_VERSION "STRAY"\n' >version.h
cat >Makefile <<'MAKEFILE'
LDFLAGS += -Wl,--undefined=buildstamp_stamp
BUILDSTAMP_HEADER_NAME = lean_version.h
all: quiet
include $(BUILDSTAMP_MK)
stamp.o: $(BUILDSTAMP_SOURCE)
	$(CC) $(CFLAGS) $(CPPFLAGS) -I. -c $(BUILDSTAMP_SOURCE) -o $@
quiet: quiet.o stamp.o
	$(CC) $(CFLAGS) $(LDFLAGS) -o $@ $^
$(call buildstamp_header,stamp.o)
$(call buildstamp_image,quiet,quiet)
MAKEFILE
run_build "$FIRST" make CFLAGS="$lean"
[ "$(grep -c -a -F "Lean_V3_$FIRST_CODE" "build/buildstamp/quiet/Lean_V3_$FIRST_CODE.bin")" = 1 ] ||
  fail "the shipped stamp source: the stamp is not in the image"
if grep -q -a STRAY quiet; then fail "the shipped stamp source included the project's version.h"; fi

# A set whose file does not change with the stamp (data a recipe makes once,
# carrying no stamp): a new stamp renames it all the same.
mkdir "$tmp/data"
cp version.cfg "$tmp/data"
cd "$tmp/data"
cat >Makefile <<'MAKEFILE'
BUILDSTAMP_NO_CHECK = tables
all: tables.bin
include $(BUILDSTAMP_MK)
tables.bin:
	printf 'tables' >$@
$(call buildstamp_image,tables,tables.bin)
MAKEFILE
run_build "$FIRST" make
run_build "$SECOND" make
[ "$(cat build/buildstamp/tables/version.txt)" = "Lean_V3_$SECOND_CODE" ] ||
  fail "a new stamp left the set of a file that did not change: $(cat build/buildstamp/tables/version.txt)"
[ "$(cat "build/buildstamp/tables/Lean_V3_$SECOND_CODE.bin")" = tables ] || fail "the data set's image"
cd "$tmp/src"

# One Makefile per program under a top Makefile, shared rules owning the
# compile and the link, built from the page's blocks.
cd "$tmp/recursive"
doc_block "$doc" make 2 >Makefile
doc_block "$doc" make 3 >app/Makefile
diff <(doc_block "$doc" make 4) rules.mk || fail "the page's rules.mk is not the one built here"
sed 's/^BINARY = app$/BINARY = other/' app/Makefile >other/Makefile

# expect_split STAMP PROGRAM...: each program's stamp directory holds the set
# named by STAMP, from its .bin, ELF and .hex, and the program prints STAMP.
expect_split() {
  local stamp=$1 p
  shift
  for p in "$@"; do
    local dir="build/stamp/$p"
    # shellcheck disable=SC2012 # the names are the tool's and the test's
    [ "$(cd "$dir" && LC_ALL=C ls | tr '\n' ' ')" = "$stamp.bin $stamp.elf $stamp.hex version.txt " ] ||
      fail "$dir holds $(ls -A "$dir")"
    [ "$(cat "$dir/version.txt")" = "$stamp" ] || fail "$dir/version.txt"
    for ext in bin elf hex; do
      cmp "$p/$p.$ext" "$dir/$stamp.$ext" || fail "$dir/$stamp.$ext"
    done
    [ "$("./$p/$p.elf")" = "$p $stamp" ] || fail "$p prints $("./$p/$p.elf")"
  done
}

make_counted "$FIRST" -j2
[ "$(gens)" = 1 ] || { cat "$tmp/log"; fail "a top-level make ran gen $(gens) times"; }
expect_split "Split_V2.0_$FIRST_CODE" app other
grep -qxF "stamped: $PWD/build/stamp/app/Split_V2.0_$FIRST_CODE.bin .elf .hex" "$tmp/log" ||
  { cat "$tmp/log"; fail "no stamped line"; }
if grep -E '^(project|version|length) = |^put: |buildstamp' "$tmp/log"; then fail "not quiet"; fi

sleep 1
snapshot=$(stat -c '%n %Y' app/app.elf other/other.elf build/stamp/*/*)
make_counted "$FIRST" -j2
[ "$(gens)" = 1 ] || fail "a no-op make ran gen $(gens) times"
if grep -E '^  (CC|LD)|^stamped' "$tmp/log"; then fail "a no-op make built"; fi
[ "$(stat -c '%n %Y' app/app.elf other/other.elf build/stamp/*/*)" = "$snapshot" ] ||
  fail "a no-op make changed a file"

# A program made alone in a new minute gets the new stamp; the other stays.
other=$(stat -c '%n %Y %s' other/* build/stamp/other/*)
make_counted "$SECOND" -C app
[ "$(gens)" = 1 ] || fail "make -C app ran gen $(gens) times"
expect_split "Split_V2.0_$SECOND_CODE" app
[ "$(stat -c '%n %Y %s' other/* build/stamp/other/*)" = "$other" ] || fail "other was touched"
expect_split "Split_V2.0_$FIRST_CODE" other

run_build "$SECOND" make -j2 V=1
grep -qx "put: $PWD/build/stamp/other/Split_V2.0_$SECOND_CODE.hex" "$tmp/log" ||
  { cat "$tmp/log"; fail "V=1 hid what was put in place"; }
grep -qx "project = Split" "$tmp/log" || { cat "$tmp/log"; fail "V=1 hid gen's lines"; }
expect_split "Split_V2.0_$SECOND_CODE" app other

run_build "$SECOND" make -C app clean
[ ! -e build/stamp/app ] || fail "make -C app clean left build/stamp/app"
test -d build/stamp/other || fail "make -C app clean took other's images"
run_build "$SECOND" make clean
[ ! -e build/stamp ] || fail "the top clean left build/stamp"

# Pattern, quote and shell characters in the stamp, used as a name only.
# shellcheck disable=SC2016 # a literal $(HOME), for make to leave alone
printf 'project: -rf*?[x]$(HOME)'"'"'"&;#\nversion: 1\n' >version.cfg
run_build "$FIRST" make -j2
run_build "$SECOND" make -j2
expect_split "-rf*?[x]\$(HOME)'\"&;#_V1_$SECOND_CODE" app other
run_build "$SECOND" make clean

# A Cortex-M3 firmware of that shape: its raw image runs in QEMU.
printf 'project: Split\nversion: 2.0\n' >version.cfg
run_build "$FIRST" make -j2 PREFIX=arm-none-eabi- BOARD="$here/../../example/firmware/board"
stamp="Split_V2.0_$FIRST_CODE"
printed=$(qemu_output "build/stamp/app/$stamp.bin")
[ "$printed" = "app $stamp" ] || fail "the firmware printed '$printed'"
echo "make: one stamp per make, one image per program, a second make only stamps, either layout"
