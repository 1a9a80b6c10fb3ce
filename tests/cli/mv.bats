#!/usr/bin/env bats
# The mv command: an image renamed to the stamp of version.txt.

load helpers

STAMP=ABC_V1.0.2_01090938

image() {  # image PATH: a small built image with recognisable bytes
  mkdir -p "$(dirname "$1")"
  printf 'image \x00\x01\xff of %s\n' "$1" >"$1"
}

@test "path forms: the image is renamed in its own directory, over an older one" {
  deep=$(deep_dir)
  utf8=$'out_\xe7\x89\x88\xe6\x9c\xac/K\xc3\xb6rper'
  # where the image lies | the operand | the directory printed before the stamp
  cases=(
    "build/out|build/out/app.elf|build/out$(sep)"
    "out|$work/out/app.elf|$work/out$(sep)"
    ".|app.elf|"
    "$deep|$deep/app.elf|$deep$(sep)"
    "$utf8|$utf8/app.elf|$utf8$(sep)"
  )
  for c in "${cases[@]}"; do
    IFS='|' read -r where operand printed <<<"$c"
    echo "case: $c"
    rm -rf ./* && printf '%s' "$STAMP" >version.txt
    image "$where/app.elf"
    cp "$where/app.elf" expected.bin
    printf 'older image' >"$where/$STAMP.bin"
    bs mv "$operand"
    expect_status 0
    expect_stdout "remove: $printed$STAMP.bin\nrename: $operand => $printed$STAMP.bin\n"
    expect_stderr ''
    cmp expected.bin "$where/$STAMP.bin"
    expect_absent "$where/app.elf"
    expect_bytes version.txt "$STAMP"
  done
}

@test "a failed move keeps the older stamped image" {
  printf '%s' "$STAMP" >version.txt
  mkdir out
  printf 'older image' >"out/$STAMP.bin"
  bs mv out/misspelt.elf
  expect_status 255
  expect_stdout "remove: out$(sep)$STAMP.bin\nrename: out/misspelt.elf => out$(sep)$STAMP.bin\n"
  expect_stderr 'Failed to rename'
  expect_bytes "out/$STAMP.bin" 'older image'
}

@test "mv without an image path" {
  printf '%s' "$STAMP" >version.txt
  bs mv
  expect_status 255
  expect_stdout ''
  expect_stderr 'Pleave give the input file'
}

@test "mv without version.txt" {
  image out/app.elf
  bs mv out/app.elf
  expect_status 255
  expect_stdout ''
  expect_stderr 'Failed to open version.txt\n'
  [ -f out/app.elf ]
  [ "$(ls out)" = app.elf ]
}

@test "stamps that would not name a file in the image's directory are refused" {
  image out/app.elf
  cp out/app.elf expected.bin
  for content in '' '\nABC' '../ABC' 'a/b' 'a\\\\b'; do
    printf '%b' "$content" >version.txt
    bs mv out/app.elf
    echo "stamp file: $content"
    expect_status 255
    expect_stdout ''
    expect_stderr 'Invalid stamp in version.txt\n'
    cmp expected.bin out/app.elf
    [ "$(ls out)" = app.elf ]
  done
}

@test "an image that already bears its stamp name stays in place" {
  printf '%s' "$STAMP" >version.txt
  image "out/$STAMP.bin"
  cp "out/$STAMP.bin" expected.bin
  for path in "out/$STAMP.bin" "./out/$STAMP.bin" "out//$STAMP.bin"; do
    bs mv "$path"
    expect_status 255
    expect_stdout ''
    expect_stderr 'Source and destination are the same file\n'
    cmp expected.bin "out/$STAMP.bin"
  done
}

@test "paths too long are refused, never cut" {
  image out/app.elf
  long_name=$(printf '%04096d' 0)
  dir=$(printf 'd%.0s/' $(seq 1 1600))  # 3200 bytes, need not exist
  for c in "$STAMP|$long_name" "$(printf '%01000d' 7)|${dir}app.elf"; do
    printf '%s' "${c%%|*}" >version.txt
    bs mv "${c#*|}"
    expect_status 255
    expect_stdout ''
    expect_stderr 'Path too long\n'
  done
  [ "$(ls out)" = app.elf ]
}

@test "only the first line of version.txt is the stamp, and only its first 1023 bytes" {
  printf '%s\nsecond line\n' "$STAMP" >version.txt
  image out/app.elf
  bs mv out/app.elf
  expect_status 0
  [ -f "out/$STAMP.bin" ]
  long=$(head -c 1023 /dev/zero | tr '\0' s)
  printf '%sxyz\n' "$long" >version.txt
  bs mv out/app.elf
  expect_stdout "remove: out$(sep)$long.bin\nrename: out/app.elf => out$(sep)$long.bin\n"
}

@test "a CR LF line end leaves the carriage return in the stamp" {
  printf '%s\r\n' "$STAMP" >version.txt
  image out/app.elf
  bs mv out/app.elf
  expect_stdout "remove: out$(sep)$STAMP\r.bin\nrename: out/app.elf => out$(sep)$STAMP\r.bin\n"
  if is_windows_build; then
    # Windows file names cannot hold a carriage return.
    expect_status 255
    expect_stderr 'Failed to rename'
    [ -f out/app.elf ]
  else
    expect_status 0
    [ -f "out/$STAMP"$'\r'.bin ]
  fi
}

@test "gen then mv: the image bears the stamp of the header" {
  write_config
  gen_with_clock ABC_V1.0.2_
  image out/app.elf
  bs mv out/app.elf
  expect_status 0
  [ -f "out/$stamp.bin" ]
  grep -q "\"$stamp\"" version.h
}

@test "a backslash separates on Windows and is a name byte on POSIX" {
  printf '%s' "$STAMP" >version.txt
  if is_windows_build; then
    image out/app.elf
    bs mv 'out\app.elf'
    expect_stdout "remove: out\\\\$STAMP.bin\nrename: out\\\\app.elf => out\\\\$STAMP.bin\n"
    [ -f "out/$STAMP.bin" ]
  else
    image 'dir\app.elf'
    bs mv 'dir\app.elf'
    expect_stdout "remove: $STAMP.bin\nrename: dir\\\\app.elf => $STAMP.bin\n"
    [ -f "$STAMP.bin" ]
  fi
  expect_status 0
}

@test "Windows drive-letter and rooted paths" {
  if ! is_windows_build; then
    skip "Windows paths"
  fi
  printf '%s' "$STAMP" >version.txt
  # Wine maps the drive Z: to /, and the working directory lies on it.
  windir=${work//\//\\}
  for dir in "Z:$windir\\out" "$windir\\out"; do
    image out/app.elf
    bs mv "$dir\\app.elf"
    expect_status 0
    expect_stdout "remove: ${dir//\\/\\\\}\\\\$STAMP.bin\nrename: ${dir//\\/\\\\}\\\\app.elf => ${dir//\\/\\\\}\\\\$STAMP.bin\n"
    [ -f "out/$STAMP.bin" ]
    expect_absent out/app.elf
  done
}

@test "an image on the drive C:" {
  if ! is_windows_build || [ -z "${WINEPREFIX:-}" ]; then
    skip "Windows build under Wine"
  fi
  bs  # a first run sets the prefix up, drive C: included
  printf '%s' "$STAMP" >version.txt
  name="buildstamp-test-$$-$BATS_TEST_NUMBER"
  c_dir="$WINEPREFIX/drive_c/$name/out"
  mkdir -p "$c_dir"
  printf 'image' >"$c_dir/app.elf"
  printf 'older' >"$c_dir/$STAMP.bin"
  bs mv "C:\\$name\\out\\app.elf"
  expect_status 0
  expect_stdout "remove: C:\\\\$name\\\\out\\\\$STAMP.bin\nrename: C:\\\\$name\\\\out\\\\app.elf => C:\\\\$name\\\\out\\\\$STAMP.bin\n"
  expect_bytes "$c_dir/$STAMP.bin" 'image'
  expect_absent "$c_dir/app.elf"
  rm -rf "${WINEPREFIX:?}/drive_c/$name"
}
