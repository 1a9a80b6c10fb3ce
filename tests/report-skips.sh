#!/usr/bin/env bash
# Prints every CLI case that the last CTest run of build tree $1 skipped, with
# its reason, so that no skip passes unseen. In CI (CI=true) a skip whose
# reason is not one of the platform limits below fails the run, and so does a
# skip for want of root when the run is root's.
# Usage: report-skips.sh BUILD_DIR
set -euo pipefail
log=$1/Testing/Temporary/LastTest.log
# What a platform or a runner cannot do; each is said in the case that skips.
limits=(
  "faketime does not mix with Wine"
  "no /dev/full on Windows"
  "no POSIX permission bits on Windows"
  "needs root on Linux to mount a small tmpfs"
  "needs root on Linux to give a file to another user"
  "needs root on Linux to make a device node"
  "needs root on Linux to make a PID namespace"
  "strace runs the native executable only"
  "/proc and the native executable"
  "POSIX symbolic links"
  "Windows paths"
  "Windows build under Wine"
  "no parent processes to be seen on Windows"
)
skips=$(grep -E '^ok [0-9]+ .* # skip' "$log" || true)
if [ -z "$skips" ]; then
  echo "skipped: none ($1)"
  exit 0
fi
status=0
while IFS= read -r line; do
  reason=${line#* # skip}
  reason=${reason# }
  known=no
  for limit in "${limits[@]}"; do
    if [ "$reason" = "$limit" ]; then
      known=yes
    fi
  done
  echo "skipped ($1): ${line#ok }"
  if [ "$known" = no ] && [ "${CI:-}" = true ]; then
    echo "  not a platform limit: fails the run"
    status=1
  fi
  # CI runs as root: a case that only root can run must have run there.
  if [[ "$reason" == "needs root"* ]] && [ "$(id -u)" -eq 0 ] && [ "${CI:-}" = true ]; then
    echo "  a case for root, skipped by root: fails the run"
    status=1
  fi
done <<<"$skips"
exit $status
