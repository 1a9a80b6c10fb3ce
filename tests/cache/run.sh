#!/usr/bin/env bash
# The installed tool (build tree $1) under a compiler cache shared by two
# checkouts and a compile farm, as teams run them:
# - ccache with a file: remote storage shared by two checkouts at different
#   absolute paths, each with its own local cache: the second checkout hits
#   the shared cache for every compile, the stamp sources included, and its
#   images equal the first's byte for byte; a new minute compiles only the
#   sources that hold the stamp, and misses once for each distinct one; and
#   the same for debug builds whose debug information names the checkout's
#   directories by their path inside it (-ffile-prefix-map); and a program
#   that links a library of the project, with CMAKE_BUILD_RPATH_USE_ORIGIN;
# - distcc with a daemon on 127.0.0.1 that the test starts and stops: every
#   compile runs there, and the images equal a local build's byte for byte,
#   also with ccache in front of distcc (CCACHE_PREFIX).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/stamped-build.sh
source "$here/../stamped-build.sh"
install_tool "$1"
# A check that stops the test from a command substitution ends it through
# its EXIT trap.
trap 'exit 1' TERM
export PATH="$tmp/prefix/bin:$PATH"
STAMP=Cached_V1_$FIRST_CODE

# configure SRC BUILD [ARGS...]
configure() {
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_PREFIX_PATH="$tmp/prefix" "${@:3}" >/dev/null
}

# same_images A B: both build trees' image sets, and programs, are equal.
same_images() {
  for p in one two; do
    cmp "$1/$p" "$2/$p" || fail "$p differs between $1 and $2"
    cmp "$1/buildstamp/$p/$STAMP.bin" "$2/buildstamp/$p/$STAMP.bin" || fail "$p's image differs"
  done
}

# stat_of NAME: a counter of the last ccache run ($CCACHE_DIR). A counter
# ccache does not print stops the test: an empty value would read as a pass.
stat_of() {
  local value
  value=$(ccache --print-stats | awk -v n="$1" '$1 == n { print $2 }')
  if [[ ! "$value" =~ ^[0-9]+$ ]]; then
    echo "FAILED: ccache printed no counter $1" >&2
    kill -TERM $$
  fi
  echo "$value"
}

echo "== ccache shared by two checkouts"
alice=$tmp/home/alice/proj
bob=$tmp/work/bob-ws/checkouts/proj
mkdir -p "$(dirname "$alice")" "$(dirname "$bob")"
cp -R "$here" "$alice"
cp -R "$here" "$bob"
rm "$alice/run.sh" "$bob/run.sh"
export CCACHE_BASEDIR=$tmp CCACHE_REMOTE_STORAGE="file:$tmp/shared"
for who in alice bob; do
  src=${!who}
  export CCACHE_DIR=$tmp/cache-$who
  configure "$src" "$src/build" -DCMAKE_C_COMPILER_LAUNCHER=ccache
  ccache -z >/dev/null
  run_build "$FIRST" cmake --build "$src/build"
  [ "$("$src/build/two")" = "$STAMP $STAMP" ] || fail "two prints $("$src/build/two")"
done
# Bob's own cache was empty: every compile came from the shared storage (or,
# for util.c and the stamp source, which both programs may compile alike, from
# what it just fetched).
hits=$(($(stat_of direct_cache_hit) + $(stat_of preprocessed_cache_hit)))
misses=$(($(stat_of direct_cache_miss) + $(stat_of preprocessed_cache_miss)))
if [ "$hits" != 6 ] || [ "$misses" != 0 ] || [ "$(stat_of remote_storage_hit)" -lt 4 ]; then
  fail "the second checkout hit $hits of 6 compiles, $(stat_of remote_storage_hit) shared, missed $misses"
fi
same_images "$alice/build" "$bob/build"
# A new minute: the stamp sources of one and two, and two's main.c, which
# includes the header, compile; nothing else does. One job, so that the
# second stamp source finds the first's in the cache (they preprocess alike)
# whatever order the jobs would have raced in.
ccache -z >/dev/null
run_build "$SECOND" cmake --build "$bob/build" -j 1
hits=$(($(stat_of direct_cache_hit) + $(stat_of preprocessed_cache_hit)))
misses=$(stat_of cache_miss)
if [ "$misses" != 2 ] || [ "$hits" != 1 ]; then
  fail "a new minute missed $misses times and hit $hits; 2 and 1 expected"
fi

echo "== debug builds from two checkouts"
# Debug information names the directories a compile ran in: mapped to the
# checkout's own name, as docs/caches.md shows, the second checkout hits the
# shared cache for every compile and its images equal the first's, with no
# path of either checkout in them.
export CCACHE_REMOTE_STORAGE="file:$tmp/shared-debug"
for who in alice bob; do
  src=${!who}
  export CCACHE_DIR=$tmp/cache-debug-$who
  # From the checkout, with docs/caches.md's option as it stands there.
  (cd "$src" && configure . build-debug -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS=-ffile-prefix-map=$PWD=.")
  ccache -z >/dev/null
  run_build "$FIRST" cmake --build "$src/build-debug"
done
hits=$(($(stat_of direct_cache_hit) + $(stat_of preprocessed_cache_hit)))
if [ "$hits" != 6 ] || [ "$(stat_of cache_miss)" != 0 ]; then
  fail "a debug build of the second checkout hit $hits of 6 compiles"
fi
same_images "$alice/build-debug" "$bob/build-debug"
if grep -l -F -e "$alice" -e "$bob" "$bob"/build-debug/buildstamp/*/*.bin; then
  fail "a checkout's path in the images"
fi
grep -q 'DW_AT_comp_dir.*: \./build-debug$' <<<"$(readelf --debug-dump=info "$bob/build-debug/one")" ||
  fail "no debug information relative to the checkout"
unset CCACHE_BASEDIR CCACHE_REMOTE_STORAGE CCACHE_DIR

echo "== a program that links a project library, from two checkouts"
# Its build RUNPATH holds the library's directory as an absolute path of the
# checkout, so the images differ, unless CMake writes it relative to the
# program ($ORIGIN), as docs/caches.md says.
for origin in OFF ON; do
  for who in alice bob; do
    src=${!who}
    configure "$src/shared" "$src/build-shared-$origin" -DCMAKE_BUILD_RPATH_USE_ORIGIN=$origin
    run_build "$FIRST" cmake --build "$src/build-shared-$origin"
    [ "$("$src/build-shared-$origin/player")" = "player $STAMP, codec 3" ] ||
      fail "the player prints $("$src/build-shared-$origin/player")"
  done
  if cmp -s "$alice/build-shared-$origin/buildstamp/player/$STAMP.bin" \
    "$bob/build-shared-$origin/buildstamp/player/$STAMP.bin"; then
    same=yes
  else
    same=no
  fi
  case $origin/$same in
    ON/no) fail "with CMAKE_BUILD_RPATH_USE_ORIGIN the player's images differ" ;;
    OFF/yes) fail "the checkouts' paths left the player's images alike: the case shows nothing" ;;
  esac
done

echo "== distcc on 127.0.0.1"
src=$alice
# The first of twenty ports on which a daemon starts: another program may
# hold any one of them.
daemon=
trap 'if [ -n "$daemon" ]; then kill "$daemon" 2>/dev/null || true; fi; rm -rf "$tmp"' EXIT
first=$((36000 + $$ % 1000))
for port in $(seq "$first" $((first + 19))); do
  distccd --daemon --no-detach --listen 127.0.0.1 --port "$port" --allow 127.0.0.1 \
    --log-stderr --log-level info --jobs 2 2>"$tmp/distccd.log" &
  daemon=$!
  for _ in $(seq 100); do
    if grep -q 'listening on' "$tmp/distccd.log" 2>/dev/null || ! kill -0 "$daemon" 2>/dev/null; then
      break
    fi
    sleep 0.1
  done
  grep -q 'listening on' "$tmp/distccd.log" && break
  kill "$daemon" 2>/dev/null || true
  wait "$daemon" 2>/dev/null || true
  daemon=
done
[ -n "$daemon" ] || { cat "$tmp/distccd.log"; fail "distccd did not start on any of 20 ports"; }
export DISTCC_HOSTS="127.0.0.1:$port/2" DISTCC_FALLBACK=0 DISTCC_SKIP_LOCAL_RETRY=1
export DISTCC_DIR=$tmp/distcc
mkdir -p "$DISTCC_DIR"
configure "$src" "$tmp/local"
run_build "$FIRST" cmake --build "$tmp/local"
configure "$src" "$tmp/farm" -DCMAKE_C_COMPILER_LAUNCHER=distcc
run_build "$FIRST" cmake --build "$tmp/farm"
remote=$(grep -c 'COMPILE_OK' "$tmp/distccd.log" || true)
[ "$remote" = 6 ] || { cat "$tmp/distccd.log"; fail "$remote of 6 compiles ran on the daemon"; }
grep -q 'COMPILE_OK.* [^ ]*buildstamp_[0-9a-f]*\.c$' "$tmp/distccd.log" || fail "no stamp source ran remotely"
same_images "$tmp/local" "$tmp/farm"

# ccache in front of distcc, with a cache of its own: its misses go to the farm.
export CCACHE_DIR=$tmp/cache-farm CCACHE_PREFIX=distcc
ccache -z >/dev/null
configure "$src" "$tmp/cached-farm" -DCMAKE_C_COMPILER_LAUNCHER=ccache
# One job, so that the second program's util.c finds the first's in the cache.
run_build "$FIRST" cmake --build "$tmp/cached-farm" -j 1
# Its two hits are util.c and the stamp source of the second program, which
# preprocess as the first's (one source, one header for both).
remote=$(grep -c 'COMPILE_OK' "$tmp/distccd.log" || true)
if [ "$((remote - 6))" != 4 ] || [ "$(stat_of cache_miss)" != 4 ]; then
  fail "$((remote - 6)) compiles through ccache ran on the daemon, $(stat_of cache_miss) missed; 4 each expected"
fi
same_images "$tmp/local" "$tmp/cached-farm"
kill "$daemon"
wait "$daemon" 2>/dev/null || true
echo "cache: shared ccache hits across checkouts, distcc builds equal local ones"
