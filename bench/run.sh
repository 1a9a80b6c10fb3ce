#!/usr/bin/env bash
# Measures buildstamp in one run against the floor (a process that does
# nothing) and against what a user would write instead: a shell script and a
# CMake script. Prints each median and its ratio to the floor, the peak memory
# and read speed on a 100 MB version.cfg, and instruction counts.
# Exits 1 when a goal is missed. Installs hyperfine and GNU time as root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/goals.sh
source "$root/bench/goals.sh"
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
# against CSV TITLE BASELINE GOAL ROW...: the table of a hyperfine CSV, each
# median against the first row's, and the goal held for each ROW (its number
# in the CSV, the header being 1).
against() {
  local csv=$1 title=$2 baseline=$3 goal=$4 row ratio
  shift 4
  echo
  echo "| $title | median | ratio to $baseline |"
  echo "|---|---|---|"
  awk -F, 'NR == 2 { b = $4 } NR > 1 { printf "| %s | %.3f ms | %.2f |\n", $1, $4 * 1000, $4 / b }' "$csv"
  for row in "$@"; do
    ratio=$(awk -F, -v r="$row" 'NR == 2 { b = $4 } NR == r { printf "%.2f", $4 / b }' "$csv")
    if missed "$ratio" "$goal"; then
      echo "goal missed: $(awk -F, -v r="$row" 'NR == r { print $1 }' "$csv") ($title) is $ratio times $baseline (goal $goal)"
      status=1
    fi
  done
}
echo "| command | median | ratio to floor |"
echo "|---|---|---|"
awk -F, 'NR == 2 { floor = $4 }
  NR > 1 { printf "| %s | %.3f ms | %.2f |\n", $1, $4 * 1000, $4 / floor }' times.csv
for name in 'buildstamp gen' 'buildstamp mv'; do
  ratio=$(awk -F, -v n="$name" 'NR == 2 { f = $4 } $1 == n { printf "%.2f", $4 / f }' times.csv)
  if missed "$ratio" 1.3; then
    echo "goal missed: $name is $ratio times the floor (goal 1.3)"
    status=1
  fi
done

# The image step against the copy it makes: `buildstamp image` puts a 1 MiB
# image (a firmware's size, its stamp in the middle, where .rodata lies) into
# a stamp directory, looking for the stamp first; `cp` copies it once.
stamp=$(cat version.txt)
{
  head -c 524288 /dev/urandom
  printf '\0%s\0' "$stamp"
  head -c $((524288 - ${#stamp} - 2)) /dev/urandom
} >firmware.elf
"$tool" image stamp firmware.elf >/dev/null
hyperfine -N --style basic --warmup 10 --runs "$((runs / 10 > 20 ? runs / 10 : 20))" \
  --export-csv image.csv \
  -n 'cp' "cp firmware.elf copy.elf" \
  -n 'buildstamp image' "$tool image stamp firmware.elf" \
  -n 'buildstamp image --no-check' "$tool image --no-check stamp firmware.elf" >/dev/null
against image.csv "the image step" cp 1.0 3

# An ELF of 1 MiB as a -g build makes one: a quarter of it the program's
# loaded bytes (the stamp among them), the rest debug information, which the
# look into the loaded bytes must not read.
{
  head -c 131072 /dev/urandom
  printf '\0%s\0' "$stamp"
  head -c $((131072 - ${#stamp} - 2)) /dev/urandom
} >loaded.raw
head -c 786432 /dev/urandom >debug.raw
objcopy -I binary -O elf64-x86-64 --rename-section .data=.rodata,alloc,load,readonly,data,contents \
  loaded.raw program.elf
objcopy --add-section .debug_info=debug.raw --set-section-flags .debug_info=readonly,debug \
  program.elf debug.elf
"$tool" image stamp-elf debug.elf >/dev/null
hyperfine -N --style basic --warmup 10 --runs "$((runs / 10 > 20 ? runs / 10 : 20))" \
  --export-csv image-elf.csv \
  -n 'cp' "cp debug.elf copy.elf" \
  -n 'buildstamp image' "$tool image stamp-elf debug.elf" >/dev/null
against image-elf.csv "the image step, 1 MiB ELF with debug information" cp 1.0 3

# show of a release folder of 20 programs' sets (a 256 KiB raw image, the
# ELF above and a UF2 of the image each, put by image), against grep counting
# the stamp in the same files.
mkdir release
for n in $(seq 1 20); do
  { head -c 131072 /dev/urandom; printf '\0%s\0' "$stamp"; head -c 131072 /dev/urandom; } >"p$n.bin"
  python3 "$root/bench/uf2.py" "p$n.bin" "p$n.uf2"
  "$tool" image "release/p$n" "p$n.bin" debug.elf "p$n.uf2" >/dev/null
done
hyperfine -N --style basic --warmup 3 --runs "$((runs / 10 > 20 ? runs / 10 : 20))" \
  --export-csv release.csv \
  -n 'grep -c -F' "sh -c 'exec grep -c -F $stamp release/*/$stamp.*'" \
  -n 'buildstamp show' "sh -c 'exec $tool show release/*'" >/dev/null
against release.csv "show of 20 sets (.bin, .elf, .uf2)" grep 1.5 3

# show on a 16 MiB raw image and on its Intel HEX, against grep counting the
# stamp in the raw file.
{
  head -c 8388608 /dev/urandom
  printf '\0%s\0' "$stamp"
  head -c $((8388608 - ${#stamp} - 2)) /dev/urandom
} >large.bin
objcopy -I binary -O ihex large.bin large.hex
hyperfine -N --style basic --warmup 3 --runs "$((runs / 20 > 10 ? runs / 20 : 10))" \
  --export-csv show.csv \
  -n 'grep -c -F' "grep -c -F $stamp large.bin" \
  -n 'buildstamp show raw' "$tool show large.bin" \
  -n 'buildstamp show Intel HEX' "$tool show large.hex" >/dev/null
against show.csv "show, 16 MiB" grep 1.5 3 4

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

# A no-op Ninja build of a project with two programs stamped from one
# version.cfg (the consumer without its third program), against the same
# project without stamping, with one always-run /bin/true step (the floor of
# any step that runs on every build), and stamped by an always-run cmake -P
# script (what a user would write instead).
cmake --install "$root/build/release" --prefix "$work/prefix" >/dev/null
cp -R "$root/tests/consumer" "$work/stamped"
# Without the SDK-style deferred step, which the unstamped copy could not keep.
sed -i '/^function(sdk_late_step/,/^cmake_language(DEFER CALL cmake_language DEFER CALL sdk_nested_step/d' \
  "$work/stamped/CMakeLists.txt"
sed -i '/plain/d' "$work/stamped/CMakeLists.txt"
cp -R "$work/stamped" "$work/plain"
sed -i '/buildstamp\|BUILDSTAMP\|function(/d' "$work/plain/CMakeLists.txt"
# shellcheck disable=SC2016 # CMake's variable, written as it stands
echo 'include_directories(${CMAKE_CURRENT_SOURCE_DIR})' >>"$work/plain/CMakeLists.txt"
printf '#define CONFIG_VERSION "Consumer_V2.3.4_01090938"\n' >"$work/plain/version.h"
# The symbol that buildstamp_target would generate, from a source of its own.
printf '#include "version.h"\nconst char buildstamp_stamp[] = CONFIG_VERSION;\n' >"$work/plain/stamp.c"
echo 'target_sources(app PRIVATE stamp.c)
target_sources(other PRIVATE stamp.c)' >>"$work/plain/CMakeLists.txt"
cp "$work/plain/version.h" "$work/plain/other_version.h"
for variant in true cmake-P; do
  cp -R "$work/plain" "$work/$variant"
done
echo 'add_custom_target(always ALL COMMAND /bin/true)' >>"$work/true/CMakeLists.txt"
echo "add_custom_target(always ALL COMMAND \${CMAKE_COMMAND} -DMODE=gen -P $root/bench/stamp.cmake
  WORKING_DIRECTORY \${CMAKE_CURRENT_SOURCE_DIR})
add_dependencies(app always)
add_dependencies(other always)" >>"$work/cmake-P/CMakeLists.txt"
export SOURCE_DATE_EPOCH=1578562680  # one stamp for every run
for variant in plain true stamped cmake-P; do
  cmake -S "$work/$variant" -B "$work/$variant/build" -G Ninja \
    -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
  cmake --build "$work/$variant/build" >/dev/null
done
hyperfine -N --style basic --warmup 20 --runs "$((runs / 5 > 20 ? runs / 5 : 20))" \
  --export-csv noop.csv \
  -n 'no stamping' "ninja -C $work/plain/build" \
  -n 'one /bin/true step' "ninja -C $work/true/build" \
  -n 'buildstamp_target on two programs' "ninja -C $work/stamped/build" \
  -n 'one cmake -P stamp step' "ninja -C $work/cmake-P/build" \
  >/dev/null
unset SOURCE_DATE_EPOCH
echo
echo "| no-op Ninja build | median | ratio to no stamping | ratio to /bin/true step |"
echo "|---|---|---|---|"
awk -F, 'NR > 1 { name[NR] = $1; median[NR] = $4 }
  END { for (i = 2; i <= NR; i++)
    printf "| %s | %.3f ms | %.2f | %.2f |\n", name[i], median[i] * 1000,
      median[i] / median[2], median[i] / median[3] }' noop.csv
noop=$(awk -F, 'NR == 3 { f = $4 } NR == 4 { printf "%.2f", $4 / f }' noop.csv)
if missed "$noop" 1.1; then
  echo "goal missed: the stamped no-op build is $noop times the one with a /bin/true step (goal 1.1)"
  status=1
fi

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    awk '/Collected/ { print $4 }'
}
printf 'image' >out/app
# gen under --once-per-make as a make runs it: the first run stamps and notes
# the run, the second finds it noted.
# shellcheck disable=SC2016 # make's own $(TOOL), written as it stands
printf 'a:\n\t@$(TOOL) --once-per-make gen >/dev/null\n\t@$(TOOL) --once-per-make gen >/dev/null\n' >once.mk
once_counts=$(make -s -f once.mk TOOL="valgrind --tool=callgrind --callgrind-out-file=/dev/null $tool" 2>&1 |
  awk '/Collected/ { print $4 }' | paste -sd ' ')
echo
echo "instructions (callgrind) of --once-per-make gen in one make, stamping then noted: $once_counts"
echo
echo "instructions (callgrind): /bin/true $(instructions /bin/true)," \
  "gen $(instructions "$tool" gen), mv $(instructions "$tool" mv out/app)," \
  "image of 1 MiB $(instructions "$tool" image stamp firmware.elf)," \
  "with --no-check $(instructions "$tool" image --no-check stamp firmware.elf)," \
  "show of 16 MiB raw $(instructions "$tool" show large.bin), HEX $(instructions "$tool" show large.hex)," \
  "cp of 1 MiB $(instructions cp firmware.elf copy.elf)," \
  "image of the 1 MiB ELF $(instructions "$tool" image stamp-elf debug.elf)," \
  "cp of it $(instructions cp debug.elf copy.elf)," \
  "show of 20 sets $(instructions "$tool" show release/p{1..20})"
exit $status
