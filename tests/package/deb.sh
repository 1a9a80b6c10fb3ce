#!/usr/bin/env bash
# Makes the Debian package from release build tree $1 with cpack and checks it
# as a user gets it: the files it holds, its fields, a static and stripped
# executable for its machine, no lintian errors, and the unpacked tool on the
# example. A package for this machine is then installed with dpkg into a
# throwaway root with a package database of its own (the host's is left as it
# was); the installed tool serves the consumer and the firmware projects
# through the installed CMake package, and is purged again.
set -euo pipefail
# shellcheck source=tests/package/common.sh
source "$(dirname "$0")/common.sh"
host_database=$(md5sum /var/lib/dpkg/status)

deb=$tmp/out/buildstamp_${version}_$deb_arch.deb
make_package DEB "$(basename "$deb")"

expect_files "./usr/bin/buildstamp
$(cmake_package_files ./usr/share/cmake/buildstamp)
./usr/share/aclocal/buildstamp.m4
./usr/share/buildstamp/arduino/platform.local.txt
./usr/share/buildstamp/buildstamp.mk
./usr/share/buildstamp/meson/meson.build
./usr/share/buildstamp/meson/stamp.c
./usr/share/buildstamp/scons/buildstamp.py
./usr/share/buildstamp/stamp.c
./usr/share/doc/buildstamp/README.md
$(doc_page_files ./usr/share/doc/buildstamp/docs)
./usr/share/doc/buildstamp/changelog.gz
./usr/share/doc/buildstamp/copyright
./usr/share/lintian/overrides/buildstamp
./usr/share/man/man1/buildstamp.1.gz" "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }')"
[ "$(dpkg-deb -f "$deb" Package Version Architecture Section)" = "Package: buildstamp
Version: $version
Architecture: $deb_arch
Section: devel" ] || fail "fields: $(dpkg-deb -f "$deb")"
[ -z "$(dpkg-deb -f "$deb" Depends Pre-Depends Recommends)" ] || fail "dependencies"

dpkg-deb -x "$deb" "$tmp/root"
check_executable "$tmp/root/usr/bin/buildstamp"
check_man_page "$tmp/root/usr/share/man/man1/buildstamp.1.gz"
grep -q '^License: Expat$' "$tmp/root/usr/share/doc/buildstamp/copyright" || fail copyright
# The changelog is the changes of every release, this one first, as
# CHANGELOG.md gives them; the package ships no second one.
changelog=$(gzip -dc "$tmp/root/usr/share/doc/buildstamp/changelog.gz")
[ "$(head -n 1 <<<"$changelog")" = "buildstamp ($version) unstable; urgency=medium" ] ||
  fail "the changelog's first entry: $(head -n 1 <<<"$changelog")"
grep -qxF "buildstamp (1.0.0) unstable; urgency=medium" <<<"$changelog" || fail "the changelog's first release"
# shellcheck disable=SC2016 # Markdown's backquotes, as they stand
grep -qF '  * `buildstamp gen [header]`' <<<"$changelog" || fail "the changelog's items"

lintian --fail-on error --suppress-tags initial-upload-closes-no-bugs "$deb" >"$tmp/lintian" 2>&1 ||
  { cat "$tmp/lintian"; fail "lintian reports errors"; }
cat "$tmp/lintian"

run_example "$tmp/root/usr/bin/buildstamp"
if [ "$deb_arch" != "$(dpkg --print-architecture)" ]; then
  echo "deb: $(basename "$deb") holds the files and a tool that stamps under ${runner[*]}"
  exit 0
fi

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
cp "$root/example/main.c" "$root/example/version.cfg" "$tmp/example/"
(
  cd "$tmp/example"
  "$tool" gen >/dev/null
  cc -o out/app main.c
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
for program in hello quiet; do
  [ -f "$tmp/firmware/build/buildstamp/$program/Firmware_V0.3.1_$FIRST_CODE.bin" ] ||
    fail "the firmware's image of $program"
done

in_root --purge buildstamp >/dev/null
left=$(find "$inst" -mindepth 1 -maxdepth 1 ! -name var)
[ -z "$left" ] || fail "dpkg --purge left $left"
[ "$(md5sum /var/lib/dpkg/status)" = "$host_database" ] || fail "the host's package database changed"
echo "deb: $(basename "$deb") installs, stamps, serves CMake natively and cross"
