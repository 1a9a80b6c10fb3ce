#!/usr/bin/env bash
# Makes the Debian package from release build tree $1 with cpack and checks it
# as a user gets it: the files it holds, its fields, a static and stripped
# executable, no lintian errors. Then installs it with dpkg into a throwaway
# root with a package database of its own (the host's is left as it was),
# runs the example with the installed tool, builds the consumer and the
# firmware projects against the installed CMake package, and purges it again.
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/stamped-build.sh
source "$root/tests/stamped-build.sh"
host_database=$(md5sum /var/lib/dpkg/status)

cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/log" 2>&1 ||
  { cat "$tmp/log"; fail cpack; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb="$tmp/out/buildstamp_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$tmp/out")"

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$tmp/files"
cat >"$tmp/expected" <<LIST
./usr/bin/buildstamp
./usr/share/cmake/buildstamp/buildstampConfig.cmake
./usr/share/cmake/buildstamp/buildstampConfigVersion.cmake
./usr/share/cmake/buildstamp/buildstampImage.cmake
./usr/share/cmake/buildstamp/buildstampTarget.cmake
./usr/share/cmake/buildstamp/buildstampTargets-release.cmake
./usr/share/cmake/buildstamp/buildstampTargets.cmake
./usr/share/doc/buildstamp/changelog.gz
./usr/share/doc/buildstamp/copyright
./usr/share/lintian/overrides/buildstamp
./usr/share/man/man1/buildstamp.1.gz
LIST
diff "$tmp/expected" "$tmp/files" || fail "the package's files"
[ "$(dpkg-deb -f "$deb" Package Version Architecture Section)" = "Package: buildstamp
Version: $version
Architecture: amd64
Section: devel" ] || fail "fields: $(dpkg-deb -f "$deb")"
[ -z "$(dpkg-deb -f "$deb" Depends Pre-Depends Recommends)" ] || fail "dependencies"

dpkg-deb -x "$deb" "$tmp/root"
exe="$tmp/root/usr/bin/buildstamp"
# Captured first, then matched: grep -q stopping early under pipefail could
# kill the writer and turn a match into a failure.
headers=$(readelf -l "$exe")
sections=$(readelf -S "$exe")
if [[ "$headers" == *INTERP* ]]; then fail "the executable is not static"; fi
if [[ "$sections" == *.symtab* || "$sections" == *.debug* ]]; then
  fail "the executable is not stripped"
fi
man_page=$(zcat "$tmp/root/usr/share/man/man1/buildstamp.1.gz")
[[ "${man_page%%$'\n'*}" == *"\"buildstamp $version\""* ]] ||
  fail "the man page's version"
grep -q '^License: Expat$' "$tmp/root/usr/share/doc/buildstamp/copyright" || fail copyright

lintian --fail-on error --suppress-tags initial-upload-closes-no-bugs "$deb" >"$tmp/lintian" 2>&1 ||
  { cat "$tmp/lintian"; fail "lintian reports errors"; }
cat "$tmp/lintian"

# A root of its own, where dpkg keeps its own database.
inst=$tmp/inst
mkdir -p "$inst/var/lib/dpkg/info" "$inst/var/lib/dpkg/updates"
: >"$inst/var/lib/dpkg/status"
in_root() { dpkg --root="$inst" --force-not-root "$@"; }
in_root -i "$deb" >/dev/null
# shellcheck disable=SC2016 # a dpkg-query format, not a shell expansion
[ "$(dpkg-query --admindir="$inst/var/lib/dpkg" -W -f '${Status}' buildstamp)" = "install ok installed" ] || fail "dpkg -i"
tool=$inst/usr/bin/buildstamp
prefix_args=(-DCMAKE_PREFIX_PATH="$inst/usr")

# The example, as its script runs it, with the installed tool.
mkdir "$tmp/example" "$tmp/example/out"
cp "$root/example/main.c" "$root/example/stamp.c" "$root/example/version.cfg" "$tmp/example/"
(
  cd "$tmp/example"
  "$tool" gen >/dev/null
  cc -o out/app main.c stamp.c
  "$tool" mv out/app >/dev/null
  stamp=$(cat version.txt)
  [ "$("out/$stamp.bin")" = "built as $stamp" ] || fail "the example's image"
)

# The consumer and the firmware against the installed package.
cp -R "$root/tests/consumer" "$tmp/consumer"
cmake -S "$tmp/consumer" -B "$tmp/consumer/build" "${prefix_args[@]}" >"$tmp/log" 2>&1 ||
  { cat "$tmp/log"; fail "consumer configure"; }
grep -q "^buildstamp_DIR:PATH=$inst/usr/share/cmake/buildstamp$" \
  "$tmp/consumer/build/CMakeCache.txt" || fail "found another buildstamp package"
run_build "$FIRST" cmake --build "$tmp/consumer/build"
expect_images "$tmp/consumer/build/buildstamp/app" "$tmp/consumer/build/app" \
  "Consumer_V2.3.4_$FIRST_CODE"

cp -R "$root/example/firmware" "$tmp/firmware"
cmake -S "$tmp/firmware" -B "$tmp/firmware/build" -G Ninja "${prefix_args[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$tmp/firmware/arm-none-eabi.cmake" >"$tmp/log" 2>&1 ||
  { cat "$tmp/log"; fail "firmware configure"; }
run_build "$FIRST" cmake --build "$tmp/firmware/build"
[ -f "$tmp/firmware/build/buildstamp/firmware/Firmware_V0.3.1_$FIRST_CODE.bin" ] ||
  fail "the firmware's image"

in_root --purge buildstamp >/dev/null
left=$(find "$inst" -mindepth 1 -maxdepth 1 ! -name var)
[ -z "$left" ] || fail "dpkg --purge left $left"
[ "$(md5sum /var/lib/dpkg/status)" = "$host_database" ] || fail "the host's package database changed"
echo "deb: $(basename "$deb") installs, stamps, serves CMake natively and cross"
