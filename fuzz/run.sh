#!/usr/bin/env bash
# Runs one fuzzer for a bounded time from the checked-in seeds, in a scratch
# directory so that neither its findings nor its files land in the tree.
# Usage: run.sh FUZZER SEED_DIR SECONDS
set -euo pipefail
fuzzer=$1
seeds=$(cd "$2" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/corpus"
cd "$scratch"
status=0
"$fuzzer" -max_total_time="$3" -max_len=6000 -timeout=10 -print_final_stats=1 \
  corpus "$seeds" >log 2>&1 || status=$?
# The progress lines say little; a finding, its input and the stats are kept.
grep -vE '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse|RELOAD)' log | tail -40
if [ "$status" -ne 0 ]; then
  grep -E 'ERROR|SUMMARY|property broken|Test unit written' log || true
  echo "$(basename "$fuzzer") failed with status $status"
  exit 1
fi
