#!/usr/bin/env bash
# Builds and runs every test suite. Installs missing test tools when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tests/install-deps.sh

cmake --preset ci
cmake --build --preset ci
ctest --preset ci
