#!/usr/bin/env bash
# Builds the tool, then does what a build does with it: stamp, compile, run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
cd example
rm -rf out
mkdir out
../build/release/buildstamp gen
cc -Wall -o out/app main.c
./out/app
../build/release/buildstamp mv out/app
ls out
