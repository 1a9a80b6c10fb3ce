#!/usr/bin/env bash
# Runs a CLI suite as an unprivileged user, since root passes every permission
# check and the permission cases would prove nothing. As root it copies the
# executable and the suite where an unprivileged user can read them, and
# leaves a file of root's in a directory the user may write, for the case of
# another user's header. Then, as `sudo -u builder make | tee log` runs it, the
# user's gen writes the header to /dev/stdout that is a pipe root made, which
# the user could not open anew. The user is nobody's ids (65534), taken with
# setpriv, so that the machine's users stay as they are. Run by anyone else,
# the suite runs as that user.
# Usage: as-user.sh SUITE (BUILDSTAMP names the executable, BUILDSTAMP_RUNNER
# what runs it, if anything)
set -euo pipefail
suite=$1
if [ "$(id -u)" -ne 0 ]; then
  exec bats "$suite"
fi
user=65534
as_user=(setpriv --reuid="$user" --regid="$user" --clear-groups --)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
cp "$BUILDSTAMP" "$scratch/buildstamp"
cp "$suite" "$(dirname "$suite")/helpers.bash" "$scratch/"
mkdir "$scratch/other" "$scratch/tmp"
printf 'old' >"$scratch/other/version.h"
chown "$user:$user" "$scratch/other" "$scratch/tmp"
"${as_user[@]}" env HOME="$scratch/tmp" TMPDIR="$scratch/tmp" \
  BUILDSTAMP="$scratch/buildstamp" BUILDSTAMP_RUNNER="${BUILDSTAMP_RUNNER:-}" \
  OTHER_USERS_HEADER="$scratch/other/version.h" \
  bats "$scratch/$(basename "$suite")"

mkdir "$scratch/pipe"
printf 'project: ABC\nversion: 1.0.2\n' >"$scratch/pipe/version.cfg"
chown "$user:$user" "$scratch/pipe"
runner=()
read -r -a runner <<<"${BUILDSTAMP_RUNNER:-}"
(cd "$scratch/pipe" && SOURCE_DATE_EPOCH=1578562680 "${as_user[@]}" \
  "${runner[@]}" "$scratch/buildstamp" gen /dev/stdout 2>"$scratch/err" | cat >"$scratch/piped")
expected='project = ABC
version = 1.0.2
length = 19
#pragma once

#define CONFIG_VERSION "ABC_V1.0.2_01090938"'
if [ "$(cat "$scratch/piped")" != "$expected" ] || [ -s "$scratch/err" ]; then
  echo "gen /dev/stdout into root's pipe as uid $user gave:"
  cat "$scratch/piped" "$scratch/err"
  exit 1
fi
echo "ok: gen /dev/stdout into a pipe root made, run as uid $user"
