#!/bin/sh
# What a build engineer would write instead of buildstamp, in POSIX shell:
#   stamp.sh gen [header]    stamp.sh mv <image>
set -eu
case "$1" in
gen)
  header=${2:-version.h}
  project='' version=''
  while IFS= read -r line || [ -n "$line" ]; do
    case "$line" in
      project:*) project=${line#project:} ;;
      version:*) version=${line#version:} ;;
    esac
  done <version.cfg
  project=$(printf '%s' "$project" | tr -d ' \t\r')
  version=$(printf '%s' "$version" | tr -d ' \t\r')
  printf 'project = %s\nversion = %s\n' "$project" "$version"
  # shellcheck disable=SC2046 # the fields are split on purpose
  set -- $(date '+%Y %m %d %H %M')
  codes=0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ
  year=$(printf '%s' "$codes" | cut -c $(($1 - 2020 + 1)))
  month=$(printf '%s' "$codes" | cut -c $((${2#0} + 1)))
  stamp="${project}_V${version}_$year$month$3$4$5"
  printf 'length = %s\n' "${#stamp}"
  printf '#pragma once\n\n#define CONFIG_VERSION "%s"\n' "$stamp" >"$header"
  printf '%s' "$stamp" >version.txt
  ;;
mv)
  IFS= read -r stamp <version.txt || true
  destination="$(dirname "$2")/$stamp.bin"
  printf 'remove: %s\nrename: %s => %s\n' "$destination" "$2" "$destination"
  mv -f "$2" "$destination"
  ;;
esac
