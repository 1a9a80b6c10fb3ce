#!/usr/bin/env bash
# Measures buildstamp in one run against the floor (a process that does
# nothing) and against what a user would write instead: a shell script and a
# CMake script. Prints each median and its ratio to the floor, the peak memory
# and read speed on a 100 MB version.cfg, and instruction counts.
# Exits 1 when a goal is missed. Installs hyperfine and GNU time as root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${BENCH_RUNS:-1000}

missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
[ -x /usr/bin/time ] || missing+=(time)
command -v valgrind >/dev/null || missing+=(valgrind)
command -v ninja >/dev/null || missing+=(ninja-build)
command -v cc >/dev/null || missing+=(gcc)
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
tool=$root/build/release/buildstamp

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$root/example/version.cfg" .
mkdir out
printf 'image' >image
"$tool" gen >/dev/null

# Each mv run gets a fresh image; the prepare step is not timed.
hyperfine -N --style basic --warmup 50 --runs "$runs" --export-csv times.csv \
  --prepare true --prepare true --prepare 'cp image out/app' \
  --prepare true --prepare 'cp image out/app' --prepare true --prepare 'cp image out/app' \
  -n floor /bin/true \
  -n 'buildstamp gen' "$tool gen" \
  -n 'buildstamp mv' "$tool mv out/app" \
  -n 'sh gen' "sh $root/bench/stamp.sh gen" \
  -n 'sh mv' "sh $root/bench/stamp.sh mv out/app" \
  -n 'cmake -P gen' "cmake -DMODE=gen -P $root/bench/stamp.cmake" \
  -n 'cmake -P mv' "cmake -DMODE=mv -DIMAGE=out/app -P $root/bench/stamp.cmake" >/dev/null

status=0
echo "| command | median | ratio to floor |"
echo "|---|---|---|"
awk -F, 'NR == 2 { floor = $4 }
  NR > 1 { printf "| %s | %.3f ms | %.2f |\n", $1, $4 * 1000, $4 / floor }' times.csv
for name in 'buildstamp gen' 'buildstamp mv'; do
  ratio=$(awk -F, -v n="$name" 'NR == 2 { f = $4 } $1 == n { printf "%.2f", $4 / f }' times.csv)
  if awk -v r="$ratio" 'BEGIN { exit !(r > 1.3) }'; then
    echo "goal missed: $name is $ratio times the floor (goal 1.3)"
    status=1
  fi
done

# Memory and read speed: the same file of short lines with unknown keys,
# the two known keys at its end.
mkdir big
{
  yes 'some_other_key: a value that nobody reads' | head -c 100000000 || true  # yes ends on SIGPIPE
  printf '\nproject:ABC\nversion:1.0.2\n'
} >big/version.cfg
peak() { (cd "$1" && /usr/bin/time -f %M "$tool" gen 2>&1 >/dev/null | tail -1); }
small_kib=$(peak .)
big_kib=$(peak big)
size=$(stat -c %s big/version.cfg)
(cd big && hyperfine -N --style basic --warmup 1 --runs 10 --export-csv ../big.csv "$tool gen" >/dev/null)
median=$(awk -F, 'NR == 2 { print $4 }' big.csv)
speed=$(awk -v s="$size" -v m="$median" 'BEGIN { printf "%.0f", s / m / 1e6 }')
echo
echo "peak resident memory of gen: $small_kib KiB (example), $big_kib KiB (100 MB version.cfg)"
echo "reading the 100 MB version.cfg: median $(awk -v m="$median" 'BEGIN { printf "%.1f", m * 1000 }') ms, $speed MB/s"
if [ $((big_kib - small_kib)) -gt 1024 ]; then
  echo "goal missed: the 100 MB file costs more than 1 MiB of memory"
  status=1
fi
if [ "$speed" -lt 300 ]; then
  echo "goal missed: reading below 300 MB/s"
  status=1
fi

# A no-op Ninja build of the consumer project (two stamped programs) with
# buildstamp_target, against the same project without it (a fixed version.h
# in its place): what the stamp steps add to a build that has nothing to do.
# The last command is one of those steps alone.
cmake --install "$root/build/release" --prefix "$work/prefix" >/dev/null
for variant in with without; do
  cp -R "$root/tests/consumer" "$work/$variant"
done
sed -i '/buildstamp/d' "$work/without/CMakeLists.txt"
echo 'include_directories(${CMAKE_CURRENT_SOURCE_DIR})' >>"$work/without/CMakeLists.txt"
printf '#define CONFIG_VERSION "Consumer_V2.3.4_01090938"\n' >"$work/without/version.h"
export SOURCE_DATE_EPOCH=1578562680  # one stamp for every run
for variant in with without; do
  cmake -S "$work/$variant" -B "$work/$variant/build" -G Ninja \
    -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
  cmake --build "$work/$variant/build" >/dev/null
done
hyperfine -N --style basic --warmup 20 --runs "$((runs / 5 > 20 ? runs / 5 : 20))" \
  --export-csv noop.csv \
  -n 'ninja no-op without' "ninja -C $work/without/build" \
  -n 'ninja no-op with buildstamp_target' "ninja -C $work/with/build" \
  -n 'one stamp step as Ninja runs it' \
  "sh -c 'cd $work/with/build/buildstamp/app && $work/prefix/bin/buildstamp gen version.h'" \
  >/dev/null
unset SOURCE_DATE_EPOCH
echo
awk -F, 'NR == 2 { base = $4 }
  NR > 1 { printf "| %s | %.3f ms | %.2f |\n", $1, $4 * 1000, $4 / base }' noop.csv
noop=$(awk -F, 'NR == 2 { b = $4 } NR == 3 { printf "%.2f", $4 / b }' noop.csv)
if awk -v r="$noop" 'BEGIN { exit !(r > 1.5) }'; then
  echo "goal missed: the no-op build with buildstamp_target is $noop times the one without (goal 1.5)"
  status=1
fi

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    awk '/Collected/ { print $4 }'
}
printf 'image' >out/app
echo
echo "instructions (callgrind): /bin/true $(instructions /bin/true)," \
  "gen $(instructions "$tool" gen), mv $(instructions "$tool" mv out/app)"
exit $status
