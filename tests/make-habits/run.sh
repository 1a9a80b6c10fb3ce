#!/usr/bin/env bash
# shellcheck disable=SC2016 # the $(...) in single quotes are make's
# Makefiles as projects write them, each with the Make include of the tool
# installed from build tree $1: long options added to MAKEFLAGS, no built-in
# rules or suffixes, bash with pipefail, .ONESHELL, a double-colon clean, a
# version.cfg made from the project's own version header, and a compile
# recipe that reads no flag variable. Each is built fresh, its version bumped
# and built again (a dry run in between writes nothing), then cleaned.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/stamped-build.sh
source "$here/../stamped-build.sh"

install_tool "$1"
export PATH="$tmp/prefix/bin:$PATH"
export BUILDSTAMP_MK=$tmp/prefix/share/buildstamp/buildstamp.mk

compile='$(CC) $(CPPFLAGS) $(CFLAGS) -c -o $@ main.c'
# A version.cfg made from the project's own version header, as the page
# shows it: @header in a case stands for it.
doc_block "$here/../../docs/make.md" makefile 1 >"$tmp/from-header.mk"
# Lines are written with printf %b: \n and \t stand for a newline and a tab.
# name | lines before the include | lines after it | compile recipe | what is bumped
cases=(
  "plain||||cfg"
  "long option before|MAKEFLAGS += --no-print-directory|||cfg"
  "long option after||MAKEFLAGS += --no-print-directory||cfg"
  "no built-in rules|MAKEFLAGS += --no-builtin-rules --no-builtin-variables\nCC := cc|||cfg"
  "no suffixes|.SUFFIXES:|||cfg"
  "bash with pipefail|SHELL := /bin/bash\n.SHELLFLAGS := -eu -o pipefail -c|||cfg"
  "one shell|.ONESHELL:|||cfg"
  "double-colon clean after||clean::\n\trm -f main.o app||cfg"
  "double-colon clean before|clean::\n\trm -f main.o app|||cfg"
  "version from the header||@header||header"
  "version from the header before|@header|||header"
  "no flag variable read|||\$(CC) -O0 \$(BUILDSTAMP_CPPFLAGS) -c -o \$@ main.c|cfg"
)

# lines TEXT: TEXT as makefile lines.
lines() {
  if [ "$1" = @header ]; then
    cat "$tmp/from-header.mk"
  else
    # shellcheck disable=SC2059 # the lines are the format, as said above
    printf "$1\n"
  fi
}

# write_version VERSION KIND: version.cfg, or the header it is made from.
write_version() {
  if [ "$2" = header ]; then
    mkdir -p Inc
    printf '#define VERSION_MAJOR %s\n#define VERSION_MINOR %s\n' "${1%.*}" "${1#*.}" >Inc/version.h
    # The header changes within the second the last make read it.
    touch -d "@$(($(date +%s) + 2))" Inc/version.h
  else
    printf 'project: AM32\nversion: %s\n' "$1" >version.cfg
    touch -d "@$(($(date +%s) + 2))" version.cfg
  fi
}

# expect_built VERSION: the program and its set carry the stamp of VERSION.
expect_built() {
  local stamp="AM32_V$1_$FIRST_CODE"
  expect_stamp_dir build/buildstamp "$stamp" version.h
  expect_images build/buildstamp/app ./app "$stamp" "$stamp"
}

for c in "${cases[@]}"; do
  IFS='|' read -r name before after recipe bump <<<"$c"
  echo "case: $name"
  rm -rf "$tmp/src"
  mkdir "$tmp/src"
  cd "$tmp/src"
  printf '#include <stdio.h>\n#include "version.h"\nint main(void) { puts(CONFIG_VERSION); return 0; }\n' >main.c
  write_version 1.0 "$bump"
  [ "$bump" = cfg ] || printf 'project: AM32\nversion: 0.0\n' >version.cfg
  {
    printf 'all: app\n'
    lines "$before"
    printf 'include $(BUILDSTAMP_MK)\n'
    printf 'app: main.o\n\t$(CC) -o $@ main.o\n'
    printf 'main.o: main.c\n\t%s\n' "${recipe:-$compile}"
    printf '$(call buildstamp_header,main.o)\n$(call buildstamp_image,app,app)\n'
    lines "$after"
  } >Makefile
  # A version.cfg older than the header it is made from.
  [ "$bump" = cfg ] || touch -d @1000000000 version.cfg
  run_build "$FIRST" make
  if grep -E 'warning: overriding|both : and ::' "$tmp/log"; then fail "$name: make warned"; fi
  expect_built 1.0
  write_version 1.1 "$bump"
  before_dry=$(ls -lR --time-style=full-iso build; cat build/buildstamp/version.h)
  run_build "$FIRST" make -n
  [ "$(ls -lR --time-style=full-iso build; cat build/buildstamp/version.h)" = "$before_dry" ] ||
    fail "$name: make -n wrote files"
  run_build "$FIRST" make
  expect_built 1.1
  run_build "$FIRST" make clean
  [ ! -e build/buildstamp/app ] || fail "$name: clean left the set"
  case "$name" in
    double-colon*) [ ! -e app ] || fail "$name: the project's own clean did not run" ;;
  esac
done
echo "all Makefile habits built, bumped and cleaned"
