#!/usr/bin/env bash
# Installs the Debian packages the tests need and a fresh machine lacks.
# Usage: install-deps.sh [native] [windows] ...
set -euo pipefail

packages=()
need() {  # need COMMAND PACKAGE...
  if ! command -v "$1" >/dev/null 2>&1; then
    shift
    packages+=("$@")
  fi
}

need cmake cmake
need bats bats
need faketime faketime
need cc gcc

if [ ${#packages[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages; install them with: sudo apt-get install ${packages[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${packages[@]}"
