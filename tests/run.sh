#!/usr/bin/env bash
# Lints the shell scripts (shellcheck) and the C++ formatting, then builds and
# runs every test suite, printing each skipped case: the native build (its CLI
# cases also under valgrind, and the installed package in CMake, firmware,
# Windows, Make and Meson builds), the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, the release build's packages and the whole
# release built twice, the arm64 build and its packages under QEMU, the
# Windows build and its zip under Wine, and each fuzzer for a minute.
# A skip that is not a known platform limit fails the run, here as in CI.
# Installs missing test tools when run as root. On a slow or loaded machine,
# BUILDSTAMP_TIMEOUT_FACTOR=N multiplies every test's time limit.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tests/install-deps.sh

# Lint: every shell script, and the formatting of the C++ sources.
mapfile -t scripts < <(git ls-files '*.sh' '*.bash')
shellcheck -x "${scripts[@]}"
mapfile -t sources < <(git ls-files 'src/*.cc' 'src/*.h' 'fuzz/*.cc' 'fuzz/*.h' 'tests/*.cc')
clang-format --dry-run --Werror "${sources[@]}"
# A pipe into grep -q under pipefail fails when grep stops reading early and
# the writer dies of SIGPIPE: capture the output first, then match it.
if git grep -nE '[^|]\| *grep +-[A-Za-z]*q' -- '*.sh' '*.bash' '*.bats'; then
  echo "a pipe into grep -q: capture the output first"
  exit 1
fi

# Every planted fault still finds the text it changes, once: a change that
# moves or edits that text mends the fault in the same commit.
python3 tests/fault.py check tests/faults/*.fault

cmake --preset ci
cmake --build --preset ci
ctest --preset ci
CI=true bash tests/report-skips.sh build/ci

cmake --preset asan
cmake --build --preset asan
ctest --preset asan
CI=true bash tests/report-skips.sh build/asan

# The release build, its packages, and the whole release made twice.
cmake --preset release
cmake --build --preset release
ctest --preset release

# The Linux arm64 build: unit tests, CLI cases and packages under QEMU.
cmake --preset arm64
cmake --build --preset arm64
ctest --preset arm64
CI=true bash tests/report-skips.sh build/arm64

# The Windows build: unit tests and the same CLI cases, run through Wine in a
# prefix inside the build tree. One persistent server serves every run of the
# suite (otherwise each start of the tool starts one), and ends with it.
cmake --preset windows
cmake --build --preset windows
trap 'WINEPREFIX="$PWD/build/windows/wineprefix" wineserver -k >/dev/null 2>&1 || true' EXIT
build/windows/wine-run cmd /c exit  # sets the prefix up if it is new
# The server of that first run ends when idle; then one that stays is started.
WINEPREFIX="$PWD/build/windows/wineprefix" wineserver -w
WINEPREFIX="$PWD/build/windows/wineprefix" wineserver -p
# Wine's services start with the first program and outlive it. Started here,
# they hold /dev/null open rather than a test's output, which CTest would wait
# on until they ended.
build/windows/wine-run cmd /c exit </dev/null >/dev/null 2>&1
ctest --preset windows
CI=true bash tests/report-skips.sh build/windows

cmake --preset fuzz
cmake --build --preset fuzz
ctest --preset fuzz
