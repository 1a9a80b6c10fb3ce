#!/usr/bin/env bash
# The cost of buildstamp_target() as the number of stamped programs grows:
# N = 1, 50 and 200 programs, with Ninja and Unix Makefiles (make -j2).
# - no-op: a build with nothing new, against the same programs unstamped with
#   one always-run /bin/true step (the floor of a step that runs every build);
# - new minute: a build with a new stamp, against the same programs unstamped
#   with one source per program touched (the same recompiles and relinks);
# - held: with BUILDSTAMP_HOLD, a build with nothing new in a new minute,
#   against the same programs unstamped with nothing to do; also for the Make
#   include (make -j2 BUILDSTAMP_HOLD=1) at N = 1 and 50, against a Makefile of
#   the same rules without it.
# Usage: bench/targets.sh PREFIX (where buildstamp is installed). Prints one
# row per case, and Ninja's no-op in instructions where valgrind is at hand,
# and exits 1 when a goal is missed (no-op 1.1, and 1.15 at N = 200, by
# instructions for Ninja where counted; new minute 1.25; held 1.1 at N <= 50,
# none at N = 200). BENCH_MAKEFILES_SIZES (default "1 50 200") chooses the sizes for
# Unix Makefiles, whose no-op at 200 programs takes seconds a run.
set -euo pipefail
prefix=$1
runs=${BENCH_TARGET_RUNS:-10}
# The stamp's time in every build; a minute later is a new minute.
epoch=1578562680
alternate=$(cd "$(dirname "$0")" && pwd)/alternate.py
# shellcheck source=bench/goals.sh
source "$(dirname "$0")/goals.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# project DIR N stamped|plain|bare
# shellcheck disable=SC2016 # CMake's variables, written as they stand
project() {
  local dir=$1 n=$2 kind=$3
  mkdir -p "$dir"
  printf 'project: Bench\nversion: 1\n' >"$dir/version.cfg"
  printf '#include <stdio.h>\nextern const char buildstamp_stamp[];\nint main(void) { puts(buildstamp_stamp); return 0; }\n' \
    >"$dir/main.c"
  printf 'const char buildstamp_stamp[] = "Bench_V1";\n' >"$dir/stamp.c"
  {
    echo 'cmake_minimum_required(VERSION 3.25)'
    echo 'project(bench C)'
    if [ "$kind" = stamped ]; then
      echo 'find_package(buildstamp REQUIRED)'
      echo "foreach(i RANGE 1 $n)"
      echo '  add_executable(p${i} main.c)'
      echo '  buildstamp_target(p${i})'
      echo 'endforeach()'
    else
      echo "foreach(i RANGE 1 $n)"
      echo '  add_executable(p${i} main.c stamp.c)'
      echo 'endforeach()'
      if [ "$kind" = plain ]; then
        echo 'add_custom_target(always ALL COMMAND /bin/true)'
      fi
    fi
  } >"$dir/CMakeLists.txt"
}

# instructions CMD...: the instructions CMD and every process it starts run
# (callgrind).
instructions() {
  rm -rf "$work/callgrind" && mkdir "$work/callgrind"
  valgrind --tool=callgrind --trace-children=yes \
    --callgrind-out-file="$work/callgrind/%p" "$@" >/dev/null 2>&1
  cat "$work/callgrind"/* | awk '/^summary:/ { n += $2 } END { print n }'
}

# grouped N: N with its thousands apart, as the docs write counts.
grouped() {
  echo "$1" | sed -E ':a; s/([0-9])([0-9]{3})($|,)/\1,\2\3/; ta'
}

status=0
counts=()
echo "| generator | N | no-op: stamped | /bin/true step | ratio | new minute: stamped | same recompiles | ratio | new minute: held | unstamped no-op | ratio |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for generator in Ninja "Unix Makefiles"; do
  if [ "$generator" = Ninja ]; then tool="ninja -C"; else tool="make -j2 -C"; fi
  sizes="1 50 200"
  if [ "$generator" != Ninja ]; then sizes=${BENCH_MAKEFILES_SIZES:-1 50 200}; fi
  for n in $sizes; do
    for kind in stamped plain held bare; do
      d="$work/$kind-$n"
      rm -rf "$d"
      if [ "$kind" = held ]; then project "$d" "$n" stamped; else project "$d" "$n" "$kind"; fi
      hold=()
      if [ "$kind" = held ]; then hold=(-DBUILDSTAMP_HOLD=ON); fi
      SOURCE_DATE_EPOCH=$epoch cmake -S "$d" -B "$d/b" -G "$generator" \
        -DCMAKE_PREFIX_PATH="$prefix" "${hold[@]}" >/dev/null
      echo "$epoch" >"$d/epoch"
      SOURCE_DATE_EPOCH=$epoch cmake --build "$d/b" -j2 >/dev/null
    done
    s="$work/stamped-$n" p="$work/plain-$n"
    # The builds of a few milliseconds run in turn (bench/alternate.py), so
    # that the machine's drift weighs on both sides alike, and run the build
    # tool itself: a shell around it would add its own start-up to both sides
    # and hide the difference. The no-op runs keep the stamp's minute.
    SOURCE_DATE_EPOCH=$epoch "$alternate" "$((runs * 4))" 3 "$work/noop.csv" \
      true "$tool $s/b" true "$tool $p/b"
    # Ninja's no-op takes milliseconds, where the machine's noise is as large
    # as the goal's margin: its instructions, every process of the build
    # counted, decide where valgrind is at hand. Counted in the stamp's
    # minute, before the runs below move it on.
    count_s="" count_p=""
    if [ "$generator" = Ninja ] && command -v valgrind >/dev/null; then
      count_s=$(SOURCE_DATE_EPOCH=$epoch instructions ninja -C "$s/b")
      count_p=$(SOURCE_DATE_EPOCH=$epoch instructions ninja -C "$p/b")
      counts+=("| Ninja no-op, N = $n | $(grouped "$count_s") | $(grouped "$count_p") | $(awk -v r="$(ratio "$count_s" "$count_p")" 'BEGIN { printf "%.2f", r }') |")
    fi
    # The new-minute runs get a later epoch each time, read from a file by a
    # shell, whose start-up weighs little against a recompile and a relink.
    hyperfine -N --style none --warmup 1 --runs "$runs" --export-csv "$work/minute.csv" \
      --prepare "sh -c 'echo \$((\$(cat $s/epoch) + 60)) >$s/epoch'" \
      "sh -c 'SOURCE_DATE_EPOCH=\$(cat $s/epoch) exec $tool $s/b'" \
      --prepare "touch $p/stamp.c" \
      "sh -c 'SOURCE_DATE_EPOCH=\$(cat $p/epoch) exec $tool $p/b'" >/dev/null
    h="$work/held-$n" u="$work/bare-$n"
    # Held, every run comes a minute after the stamp, which a held build
    # never renews: each is a build in a new minute.
    SOURCE_DATE_EPOCH=$((epoch + 60)) "$alternate" "$((runs * 4))" 3 "$work/held.csv" \
      true "$tool $h/b" true "$tool $u/b"
    read -r noop_s noop_p < <(awk -F, 'NR > 1 { printf "%s ", $4 } END { print "" }' "$work/noop.csv")
    read -r min_s min_p < <(awk -F, 'NR > 1 { printf "%s ", $4 } END { print "" }' "$work/minute.csv")
    read -r held_s held_u < <(awk -F, 'NR > 1 { printf "%s ", $4 } END { print "" }' "$work/held.csv")
    awk -v g="$generator" -v n="$n" -v a="$noop_s" -v b="$noop_p" -v c="$min_s" -v d="$min_p" \
      -v e="$held_s" -v f="$held_u" \
      'BEGIN { printf "| %s | %d | %.1f ms | %.1f ms | %.2f | %.1f ms | %.1f ms | %.2f | %.1f ms | %.1f ms | %.2f |\n",
        g, n, a * 1000, b * 1000, a / b, c * 1000, d * 1000, c / d, e * 1000, f * 1000, e / f }'
    noop_goal=1.1
    if [ "$n" -gt 50 ]; then noop_goal=1.15; fi
    noop_ratio=$(ratio "$noop_s" "$noop_p")
    if [ -n "$count_s" ]; then noop_ratio=$(ratio "$count_s" "$count_p"); fi
    if missed "$noop_ratio" "$noop_goal"; then
      echo "goal missed: no-op, $generator, N = $n"
      status=1
    fi
    if missed "$(ratio "$min_s" "$min_p")" 1.25; then
      echo "goal missed: new minute, $generator, N = $n"
      status=1
    fi
    if [ "$n" -le 50 ] && missed "$(ratio "$held_s" "$held_u")" 1.1; then
      echo "goal missed: held new minute, $generator, N = $n"
      status=1
    fi
    rm -rf "$s" "$p" "$h" "$u"
  done
done
if [ "${#counts[@]}" -gt 0 ]; then
  echo
  echo "| case | stamped | baseline | ratio |"
  echo "|---|---|---|---|"
  printf '%s\n' "${counts[@]}"
fi
# makefile DIR N stamped|bare: N programs of the Make page's shape.
# shellcheck disable=SC2016 # make's variables, written as they stand
makefile() {
  local dir=$1 n=$2 kind=$3 programs
  programs=$(seq -f 'p%g' 1 "$n" | tr '\n' ' ')
  mkdir -p "$dir"
  printf 'project: Bench\nversion: 1\n' >"$dir/version.cfg"
  printf '#include <stdio.h>\nextern const char build_stamp[];\nint main(void) { puts(build_stamp); return 0; }\n' \
    >"$dir/main.c"
  if [ "$kind" = stamped ]; then
    printf '#include "version.h"\nconst char build_stamp[] = CONFIG_VERSION;\n' >"$dir/stamp.c"
  else
    printf 'const char build_stamp[] = "Bench_V1";\n' >"$dir/stamp.c"
  fi
  {
    echo "PROGRAMS := $programs"
    echo 'all: $(PROGRAMS)'
    if [ "$kind" = stamped ]; then echo "include $prefix/share/buildstamp/buildstamp.mk"; fi
    printf '$(PROGRAMS:%%=build/%%-main.o): build/%%-main.o: main.c\n\tmkdir -p build && $(CC) -c main.c -o $@\n'
    printf '$(PROGRAMS:%%=build/%%-stamp.o): build/%%-stamp.o: stamp.c\n\tmkdir -p build && $(CC) $(CPPFLAGS) -c stamp.c -o $@\n'
    printf '$(PROGRAMS): %%: build/%%-main.o build/%%-stamp.o\n\t$(CC) -o $@ $^\n'
    if [ "$kind" = stamped ]; then
      echo '$(call buildstamp_header,$(PROGRAMS:%=build/%-stamp.o))'
      echo '$(call buildstamp_image,$(PROGRAMS),%)'
    fi
  } >"$dir/Makefile"
}

echo
echo "| Make include | N | new minute: held | unstamped no-op | ratio |"
echo "|---|---|---|---|---|"
export PATH="$prefix/bin:$PATH"
for n in 1 50; do
  h="$work/make-held-$n" u="$work/make-bare-$n"
  makefile "$h" "$n" stamped
  makefile "$u" "$n" bare
  SOURCE_DATE_EPOCH=$epoch make -s -j2 -C "$h" BUILDSTAMP_HOLD=1 >/dev/null
  make -s -j2 -C "$u" >/dev/null
  # A minute after the stamp, as the held rows above.
  SOURCE_DATE_EPOCH=$((epoch + 60)) "$alternate" "$((runs * 4))" 3 "$work/make.csv" \
    true "make -s -j2 -C $h BUILDSTAMP_HOLD=1" true "make -s -j2 -C $u"
  read -r held_s held_u < <(awk -F, 'NR > 1 { printf "%s ", $4 } END { print "" }' "$work/make.csv")
  awk -v n="$n" -v e="$held_s" -v f="$held_u" \
    'BEGIN { printf "| make -j2 | %d | %.1f ms | %.1f ms | %.2f |\n", n, e * 1000, f * 1000, e / f }'
  if missed "$(ratio "$held_s" "$held_u")" 1.1; then
    echo "goal missed: held new minute, Make include, N = $n"
    status=1
  fi
done
exit $status
