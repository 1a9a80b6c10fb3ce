#!/usr/bin/env bash
# `cmake --install` of release build tree $1 to a plain prefix: the tool, its
# man page, the CMake package, the Make include file, the README, changelog
# and licence, and none of the files that only one package format wants
# (Debian's copyright, changelog and lintian overrides; the RPM's licence
# directory).
set -euo pipefail
# shellcheck source=tests/package/common.sh
source "$(dirname "$0")/common.sh"

install_tool "$build"
check_executable "$tmp/prefix/bin/buildstamp"
expect_files "bin/buildstamp
$(cmake_package_files share/cmake/buildstamp)
share/aclocal/buildstamp.m4
share/buildstamp/arduino/platform.local.txt
share/buildstamp/buildstamp.mk
share/buildstamp/meson/meson.build
share/buildstamp/meson/stamp.c
share/buildstamp/scons/buildstamp.py
share/buildstamp/stamp.c
share/doc/buildstamp/CHANGELOG.md
share/doc/buildstamp/LICENSE
share/doc/buildstamp/README.md
$(doc_page_files share/doc/buildstamp/docs)
share/man/man1/buildstamp.1.gz" "$(cd "$tmp/prefix" && find . -type f | sed 's|^\./||')"
echo "install: a plain prefix gets the tool, the man page, the CMake package, buildstamp.mk, the Meson recipe and the documents"
