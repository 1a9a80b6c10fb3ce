#!/usr/bin/env bash
# Makes a whole release into dist/: the Debian packages, RPMs and .tar.gz
# archives for Linux x86-64 and arm64, the Windows zip, and SHA256SUMS.
# Everything is built from the committed sources with SOURCE_DATE_EPOCH set to
# the last commit's time, so the same commit gives the same bytes anywhere.
# Builds in build/dist/<preset>; needs the cross compilers that
# tests/install-deps.sh installs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "release.sh: the work tree has uncommitted changes; a release is made of a commit" >&2
  exit 1
fi
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH

# The archives record each file's owner: root for everyone who builds, as in
# the packages, so that a release built by another user has the same bytes.
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v fakeroot >/dev/null; then
    echo "release.sh: needs fakeroot (Debian's fakeroot package) when not run as root" >&2
    exit 1
  fi
  as_root=(fakeroot)
fi

rm -rf dist build/dist
mkdir -p dist build/dist
for preset in release arm64 windows; do
  tree=build/dist/$preset
  echo "release.sh: $preset"
  cmake --preset "$preset" -B "$tree" -DBUILDSTAMP_TESTS=OFF -DBUILDSTAMP_PACKAGE_TESTS=OFF \
    >"$tree.log" 2>&1 || { cat "$tree.log"; exit 1; }
  cmake --build "$tree" -j 2 >>"$tree.log" 2>&1 || { cat "$tree.log"; exit 1; }
  "${as_root[@]}" cpack --config "$tree/CPackConfig.cmake" -B "$tree/packages" >>"$tree.log" 2>&1 ||
    { cat "$tree.log"; exit 1; }
  find "$tree/packages" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.rpm' \
    -o -name '*.tar.gz' -o -name '*.zip' \) -exec cp {} dist/ \;
done
cd dist
sha256sum -- * >SHA256SUMS
cat SHA256SUMS
