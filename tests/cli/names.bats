#!/usr/bin/env bats
# Paths and names as real build trees have them: deeper than Windows' old
# MAX_PATH of 260 characters, and not ASCII. The forms of an image's path are
# one table in mv.bats.

load helpers

@test "gen writes a header deeper than 300 characters" {
  write_config
  dir=$(deep_dir)
  mkdir -p "$dir"
  gen_with_clock ABC_V1.0.2_ "$dir/version.h"
  expect_status 0
  expect_stderr ''
  grep -q "\"$stamp\"" "$dir/version.h"
}

@test "a UTF-8 project names the image with exactly its bytes" {
  write_config 'project:Gr\xc3\xbc\xc3\x9fe_\xe7\x89\x88\xe6\x9c\xac\nversion:1.0\n'
  gen_with_clock $'Gr\xc3\xbc\xc3\x9fe_\xe7\x89\x88\xe6\x9c\xac_V1.0_'
  expect_status 0
  expect_stdout $'project = Gr\xc3\xbc\xc3\x9fe_\xe7\x89\x88\xe6\x9c\xac\\nversion = 1.0\\nlength = 28\\n'
  mkdir out
  printf 'image' >out/app.elf
  bs mv out/app.elf
  expect_status 0
  expect_stderr ''
  # The name as the file system holds it, byte for byte.
  [ "$(cd out && printf '%s\n' *)" = "$stamp.bin" ]
  expect_bytes "out/$stamp.bin" 'image'
}

@test "relative forms: .. and, on Windows, a drive-relative path" {
  printf 'ABC_V1_01090938' >version.txt
  mkdir -p out sub
  printf 'image' >out/app.elf
  cp version.txt sub/
  cd sub
  bs mv ../out/app.elf
  cd ..
  expect_status 0
  expect_stdout "remove: ../out$(sep)ABC_V1_01090938.bin\nrename: ../out/app.elf => ../out$(sep)ABC_V1_01090938.bin\n"
  expect_bytes out/ABC_V1_01090938.bin 'image'
  if is_windows_build; then
    # Wine's working directory lies on Z:, so Z:out\... is relative to it.
    printf 'image 2' >out/app.elf
    bs mv 'Z:out\app.elf'
    expect_status 0
    expect_stdout 'remove: Z:out\\ABC_V1_01090938.bin\nrename: Z:out\\app.elf => Z:out\\ABC_V1_01090938.bin\n'
    expect_bytes out/ABC_V1_01090938.bin 'image 2'
  fi
}
