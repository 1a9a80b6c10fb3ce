#!/usr/bin/env bash
# Builds the whole release twice, from two clones of the committed sources in
# directories of different names and depths, as packaging/release.sh makes it,
# and compares every artifact byte for byte. Run as root, it makes the second
# build as an unprivileged user (nobody's ids, 65534, through setpriv: no user
# is added to the machine), as someone
# checking a release would. Any difference fails with the artifact's name (and
# what diffoscope says of it, where it is installed).
# Usage: reproducible.sh (in a git work tree of the project)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/stamped-build.sh
source "$root/tests/stamped-build.sh"

git -C "$root" rev-parse --verify -q HEAD >/dev/null || fail "no commit to clone in $root"
first=$tmp/one/buildstamp
second=$tmp/two/deeper/bs-copy
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  user=65534
  chmod 755 "$tmp"
  as_user=(setpriv --reuid="$user" --regid="$user" --clear-groups -- env HOME="$tmp/two")
fi
git clone -q "$root" "$first"
git clone -q "$root" "$second"
if [ ${#as_user[@]} -gt 0 ]; then chown -R "$user:$user" "$tmp/two"; fi
bash "$first/packaging/release.sh" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "release.sh in $first"; }
"${as_user[@]}" bash "$second/packaging/release.sh" >"$tmp/log" 2>&1 ||
  { cat "$tmp/log"; fail "release.sh in $second ${as_user[*]}"; }

artifacts=$(cd "$first/dist" && ls)
[ "$artifacts" = "$(cd "$second/dist" && ls)" ] ||
  fail "the two releases hold other files: $(ls "$first/dist") / $(ls "$second/dist")"
status=0
for artifact in $artifacts; do
  if ! cmp -s "$first/dist/$artifact" "$second/dist/$artifact"; then
    echo "FAILED: $artifact differs between the two builds"
    if command -v diffoscope >/dev/null; then
      diffoscope "$first/dist/$artifact" "$second/dist/$artifact" | head -50 || true
    fi
    status=1
  fi
done
[ "$status" -eq 0 ] || exit 1
# The check docs/install.md gives a user.
check=$(grep -x 'cd dist && sha256sum .*' "$root/docs/install.md")
(cd "$first" && bash -c "$check" >/dev/null) || fail "SHA256SUMS: $check"
echo "reproducible: $(echo "$artifacts" | tr '\n' ' ')"
