#!/usr/bin/env bash
# Measures the SCons tool and the Arduino hooks in one run each: the SCons
# project of docs/scons.md, a no-op stamped against the same project with no
# tool of ours; the sketch of docs/arduino.md, rebuilt stamped against the
# same sketch without its version.cfg (the hooks then do nothing) and against
# the core without the hooks. Prints each median and ratio; exits 1 when a
# ratio is over its goal (1.1). Needs scons, arduino-builder, hyperfine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/goals.sh
source "$root/bench/goals.sh"
runs=${BENCH_RUNS:-20}
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install build/release --prefix "$work/prefix" >/dev/null
export PATH="$work/prefix/bin:$PATH" BUILDSTAMP_SCONS=$work/prefix/share/buildstamp/scons
page_file() {  # page_file PAGE NAME: the fenced block after the line "`NAME`:"
  awk -v name="\`$2\`:" '$0 == name { want = 1; next }
    want && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$root/docs/$1"
}
status=0
# median CSV ROW: the median seconds of that row of a hyperfine CSV.
median() {
  awk -F, -v n="$2" 'NR == n + 1 { print $7 }' "$1"
}
report() {  # report CSV TITLE: the ratio of row 1 to row 2 against 1.1
  local r
  r=$(ratio "$(median "$1" 1)" "$(median "$1" 2)")
  echo "$2: $(median "$1" 1) s stamped, $(median "$1" 2) s unstamped, ratio $r (goal 1.1)"
  if missed "$r" 1.1; then status=1; fi
}

# SCons: a no-op of the page's project, and of the same project unstamped.
mkdir "$work/scons" "$work/plain"
for f in SConstruct main.c version.cfg; do page_file scons.md "$f" >"$work/scons/$f"; done
printf 'env = Environment()\nenv.Program("app", ["main.c", "stamp.c"])\n' >"$work/plain/SConstruct"
cp "$work/scons/main.c" "$work/plain/"
printf 'const char buildstamp_stamp[] = "unstamped";\n' >"$work/plain/stamp.c"
(cd "$work/scons" && scons -Q >/dev/null && scons -Q >/dev/null)
(cd "$work/plain" && scons -Q >/dev/null)
hyperfine -N --style basic --warmup 2 --runs "$runs" --export-csv "$work/scons.csv" \
  -n stamped "scons -Q -C $work/scons" -n unstamped "scons -Q -C $work/plain" >/dev/null
report "$work/scons.csv" "SCons no-op"

# Arduino: the sketch rebuilt, with the hooks and a version.cfg, against the
# same sketch without version.cfg and against the core without the hooks.
mkdir -p "$work/hw/arduino" "$work/bare/arduino" "$work/Stamped" "$work/Plain"
cp -R /usr/share/arduino/hardware/arduino/avr "$work/hw/arduino/"
cp -R /usr/share/arduino/hardware/arduino/avr "$work/bare/arduino/"
page_file arduino.md platform.local.txt >"$work/hw/arduino/avr/platform.local.txt"
for f in Stamped.ino version.cfg; do page_file arduino.md "Stamped/$f" >"$work/Stamped/$f"; done
sed 's/^extern "C" const char buildstamp_stamp\[\];$/const char buildstamp_stamp[] = "unstamped";/' \
  "$work/Stamped/Stamped.ino" >"$work/Plain/Plain.ino"
builder() {  # builder HARDWARE SKETCH BUILD: the command line, made once
  mkdir -p "$3"
  echo "arduino-builder -hardware /usr/share/arduino-builder -hardware $1 -tools /usr/bin" \
    "-prefs runtime.tools.avr-gcc.path=/usr -prefs compiler.cpp.extra_flags=-DDECIMAL_DIG=17" \
    "-fqbn arduino:avr:uno -build-path $3 $2"
}
stamped=$(builder "$work/hw" "$work/Stamped/Stamped.ino" "$work/build-stamped")
plain=$(builder "$work/bare" "$work/Plain/Plain.ino" "$work/build-plain")
$stamped >/dev/null
$plain >/dev/null
hyperfine -N --style basic --warmup 1 --runs "$runs" --export-csv "$work/arduino.csv" \
  -n stamped "$stamped" -n unstamped "$plain" >/dev/null
report "$work/arduino.csv" "Arduino rebuild"
exit "$status"
