#!/usr/bin/env bats
# Windows only: files held open by another program, and the tool in a batch
# post-build step. Runs the Windows build under its runner (Wine).

load helpers

STAMP=ABC_V1.0.2_01090938

# Runs a Windows program of the build the way bs runs the tool.
run_windows() {
  local -a runner=()
  read -r -a runner <<<"${BUILDSTAMP_RUNNER:-}"
  set +e
  "${runner[@]}" "$@" >"$BATS_TEST_TMPDIR/stdout" 2>"$BATS_TEST_TMPDIR/stderr" </dev/null
  status=$?
  set -e
}

setup_image() {
  # The tool lies beside the images so that cmd and CreateProcess find it.
  cp "$BUILDSTAMP" buildstamp.exe
  printf '%s' "$STAMP" >version.txt
  mkdir out
  printf 'image' >out/app.elf
  printf 'older' >"out/$STAMP.bin"
}

@test "an image held open for a moment is moved once it is let go" {
  setup_image
  run_windows "$HOLD_OPEN" 'out\app.elf' 300 buildstamp.exe mv 'out\app.elf'
  expect_status 0
  expect_stdout "remove: out\\\\$STAMP.bin\nrename: out\\\\app.elf => out\\\\$STAMP.bin\n"
  expect_stderr ''
  expect_bytes "out/$STAMP.bin" 'image'
  expect_absent out/app.elf
}

@test "an image held open for long: Failed to rename, nothing lost" {
  setup_image
  run_windows "$HOLD_OPEN" 'out\app.elf' 3000 buildstamp.exe mv 'out\app.elf'
  expect_status 255
  expect_stdout "remove: out\\\\$STAMP.bin\nrename: out\\\\app.elf => out\\\\$STAMP.bin\n"
  expect_stderr 'Failed to rename'
  expect_bytes out/app.elf 'image'
  expect_bytes "out/$STAMP.bin" 'older'
}

# The post-build recipe of docs/windows.md, as it stands there, with CR LF ends.
write_recipe() {
  {
    printf '@echo off\r\n'
    awk '$0 == "```bat" { inside = 1; next } /^```/ { inside = 0 }
      inside { printf "%s\r\n", $0 }' "$BATS_TEST_DIRNAME/../../docs/windows.md"
  } >post_build.bat
  grep -q 'buildstamp image' post_build.bat
}

@test "batch recipe: a good run puts the image set in place" {
  setup_image
  # A build's files hold the stamp of its gen, which SOURCE_DATE_EPOCH fixes
  # (in UTC); image looks for it inside both.
  printf 'image %s' "$STAMP" >out/app.elf
  printf 'hex %s' "$STAMP" >out/app.hex
  write_config
  write_recipe
  SOURCE_DATE_EPOCH=1578562680 TZ=UTC0 run_windows cmd /c post_build.bat
  expect_status 0
  expect_stderr ''
  expect_bytes version.txt "$STAMP"
  expect_stdout "project = ABC\nversion = 1.0.2\nlength = 19\nstamped: out\\\\stamp\\\\$STAMP.bin .hex\n"
  expect_bytes "out/stamp/$STAMP.bin" "image $STAMP"
  expect_bytes "out/stamp/$STAMP.hex" "hex $STAMP"
  expect_bytes out/stamp/version.txt "$STAMP"
  expect_bytes out/app.elf "image $STAMP"
}

@test "batch recipe: a failing gen stops it before the image step" {
  setup_image
  printf 'hex' >out/app.hex
  write_recipe
  run_windows cmd /c post_build.bat
  expect_status 1
  expect_stderr 'Failed to open version.cfg\n'
  expect_absent out/stamp
  expect_bytes version.txt "$STAMP"
}

@test "batch: 'if errorlevel 1' misses the status -1" {
  cp "$BUILDSTAMP" buildstamp.exe
  printf '%s\r\n' '@echo off' 'buildstamp gen' 'if errorlevel 1 exit /b 1' \
    'echo errorlevel %ERRORLEVEL% went unseen' 'exit /b 0' >errorlevel.bat
  run_windows cmd /c errorlevel.bat
  expect_status 0
  expect_stdout 'errorlevel -1 went unseen\n'
}
