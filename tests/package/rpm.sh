#!/usr/bin/env bash
# Makes the RPM from release build tree $1 with cpack and checks it as a user
# of Fedora or RHEL gets it: the files it holds in the RPM places, its header
# (no dependency but rpm's own features; the licence marked as such), a static
# and stripped executable for its machine, and the unpacked tool on the example.
set -euo pipefail
# shellcheck source=tests/package/common.sh
source "$(dirname "$0")/common.sh"

rpm=$tmp/out/buildstamp-$version-1.$rpm_arch.rpm
make_package RPM "$(basename "$rpm")"

expect_files "/usr/bin/buildstamp
/usr/share/cmake/buildstamp
$(cmake_package_files /usr/share/cmake/buildstamp)
/usr/share/buildstamp
/usr/share/aclocal/buildstamp.m4
/usr/share/buildstamp/arduino
/usr/share/buildstamp/arduino/platform.local.txt
/usr/share/buildstamp/buildstamp.mk
/usr/share/buildstamp/meson
/usr/share/buildstamp/meson/meson.build
/usr/share/buildstamp/meson/stamp.c
/usr/share/buildstamp/scons
/usr/share/buildstamp/scons/buildstamp.py
/usr/share/buildstamp/stamp.c
/usr/share/doc/buildstamp
/usr/share/doc/buildstamp/CHANGELOG.md
/usr/share/doc/buildstamp/README.md
/usr/share/doc/buildstamp/docs
$(doc_page_files /usr/share/doc/buildstamp/docs)
/usr/share/licenses/buildstamp
/usr/share/licenses/buildstamp/LICENSE
/usr/share/man/man1/buildstamp.1.gz" "$(rpm -qlp "$rpm")"
[ "$(rpm -qp --qf '%{NAME} %{VERSION} %{RELEASE} %{ARCH} %{LICENSE} %{GROUP}' "$rpm")" = \
  "buildstamp $version 1 $rpm_arch MIT Development/Tools" ] || fail "header: $(rpm -qip "$rpm")"
[ "$(rpm -qp --qf '%{SUMMARY}' "$rpm")" = "stamp a build and its image with a version" ] ||
  fail "summary"
[[ "$(rpm -qp --qf '%{DESCRIPTION}' "$rpm")" == "buildstamp gen reads version.cfg"* ]] ||
  fail "description: $(rpm -qp --qf '%{DESCRIPTION}' "$rpm")"
requires=$(rpm -qpR "$rpm" | grep -v '^rpmlib(' || true)
[ -z "$requires" ] || fail "dependencies: $requires"
# Flags: l is %license, d %doc.
[ "$(rpm -qp --qf '[%{FILEFLAGS:fflags} %{FILENAMES}\n]' "$rpm" | grep LICENSE)" = \
  "l /usr/share/licenses/buildstamp/LICENSE" ] || fail "the licence is not marked"

mkdir "$tmp/root"
(cd "$tmp/root" && rpm2cpio "$rpm" | cpio -idm --quiet)
check_executable "$tmp/root/usr/bin/buildstamp"
check_man_page "$tmp/root/usr/share/man/man1/buildstamp.1.gz"
cmp "$root/LICENSE" "$tmp/root/usr/share/licenses/buildstamp/LICENSE" || fail "the licence"
run_example "$tmp/root/usr/bin/buildstamp"
echo "rpm: $(basename "$rpm") holds the files, marks the licence, and its tool stamps"
