# shellcheck shell=bash disable=SC2034 # the values serve the scripts that source this
# Shared by the package tests: sourced after `set -euo pipefail`, with the
# release build tree as the script's first argument. Gives $build and $root,
# the scratch directory $tmp and fail (tests/stamped-build.sh), the release's
# $version and its machine in each format's words, and the functions below.
# BUILDSTAMP_RUNNER, when set, runs the packaged executable (QEMU for arm64).
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=tests/stamped-build.sh
source "$root/tests/stamped-build.sh"

cpack_value() {  # cpack_value NAME: a variable of the build's CPack configuration
  sed -n "s/^set($1 \"\(.*\)\")$/\1/p" "$build/CPackConfig.cmake"
}
version=$(cpack_value CPACK_PACKAGE_VERSION)
deb_arch=$(cpack_value CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
rpm_arch=$(cpack_value CPACK_RPM_PACKAGE_ARCHITECTURE)
runner=()
if [ -n "${BUILDSTAMP_RUNNER:-}" ]; then
  read -r -a runner <<<"$BUILDSTAMP_RUNNER"
fi

# is_native: the packaged executable runs on this machine as it is.
is_native() {
  [ ${#runner[@]} -eq 0 ]
}

# make_package GENERATOR FILE: cpack makes one format into $tmp/out; FILE is
# the name it must have.
make_package() {
  cpack -G "$1" --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/log" 2>&1 ||
    { cat "$tmp/log"; fail "cpack -G $1"; }
  [ -f "$tmp/out/$2" ] || fail "no $2: $(ls "$tmp/out")"
}

# cmake_package_files DIR: the CMake package's files, installed in DIR.
cmake_package_files() {
  local name
  for name in Config ConfigVersion Target Checks Gen Image Install Phases Symbol Targets-release Targets; do
    echo "$1/buildstamp$name.cmake"
  done
}

# doc_page_files DIR: the pages the README points to, installed in DIR.
doc_page_files() {
  local name
  for name in README arduino autotools caches cmake commands development firmware install \
    make meson scons performance recipes windows; do
    echo "$1/$name.md"
  done
}

# expect_files EXPECTED ACTUAL: the two file lists, sorted, are the same.
expect_files() {
  diff <(sort <<<"$1") <(sort <<<"$2") || fail "the package's files"
}

# check_executable FILE: static, stripped, for the release's machine.
check_executable() {
  local description machine
  description=$(file -b "$1")
  case $rpm_arch in
    x86_64) machine=x86-64 ;;
    aarch64) machine="ARM aarch64" ;;
    *) fail "no machine name for $rpm_arch" ;;
  esac
  [[ "$description" == "ELF 64-bit LSB executable, $machine,"* ]] ||
    fail "not an executable for $rpm_arch: $description"
  [[ "$description" == *", statically linked,"* ]] || fail "not static: $description"
  [[ "$description" == *", stripped" ]] || fail "not stripped: $description"
}

# check_man_page FILE: the compressed man page carries the release's version.
check_man_page() {
  local man_page
  man_page=$(zcat "$1")
  [[ "${man_page%%$'\n'*}" == *"\"buildstamp $version\""* ]] || fail "the man page's version"
}

# run_example TOOL: the unpacked tool, under the runner if there is one, stamps
# the example's version.cfg and renames an image, to the byte.
run_example() {
  local tool=$1 stamp=Example_V1.0.0_$FIRST_CODE
  rm -rf "$tmp/packaged-example"
  mkdir -p "$tmp/packaged-example/out"
  cp "$root/example/version.cfg" "$tmp/packaged-example/"
  (
    cd "$tmp/packaged-example" || exit 1
    SOURCE_DATE_EPOCH=$FIRST "${runner[@]}" "$tool" gen >stdout 2>stderr || fail "gen"
    printf 'image' >out/app
    "${runner[@]}" "$tool" mv out/app >>stdout 2>>stderr || fail "mv"
    [ "$(cat stdout)" = "project = Example
version = 1.0.0
length = 23
remove: out/$stamp.bin
rename: out/app => out/$stamp.bin" ] || fail "the example's output: $(cat stdout)"
    [ ! -s stderr ] || fail "the example's errors: $(cat stderr)"
    [ "$(cat "out/$stamp.bin")" = image ] || fail "the renamed image"
    [ "$(cat version.txt)" = "$stamp" ] || fail "version.txt"
    grep -qx "#define CONFIG_VERSION \"$stamp\"" version.h || fail "the header"
  )
}
