#!/usr/bin/env bats
# install: a stamp directory's set put into an install directory as
# <name>_<stamp><extension>, whole or not at all; the program as the build
# system installed it standing for the image, proven to hold the stamp; and
# relative paths under Meson's install prefix where Meson runs it.

load helpers

S=ABC_V1.0.2_01090938

# A set as image leaves it, in out/: the program (executable, the stamp in
# its bytes), a .hex and a .map.
make_set() {
  printf 'code\0%s\0' "$S" >app
  chmod 755 app
  printf ':stamp %s\n' "$S" >app.hex
  printf 'no stamp here\n' >app.map
  printf '%s' "$S" >version.txt
  bs image out app app.hex app.map
  expect_status 0
  rm version.txt
}

@test "install puts each file of the set under the name and the stamp, with its mode" {
  make_set
  mkdir -p dest/images
  # Installed before with the same bytes: a reinstall takes it.
  cp app.hex "dest/images/app_$S.hex"
  before=$(snapshot dest)
  bs install out dest/images app
  expect_status 0
  expect_stdout "installed: dest/images$(sep)app_$S.bin .map\ninstalled already: dest/images$(sep)app_$S.hex\n"
  expect_stderr ''
  [ "$(cd dest/images && LC_ALL=C ls -A)" = "app_$S.bin
app_$S.hex
app_$S.map" ]
  cmp app "dest/images/app_$S.bin"
  cmp app.hex "dest/images/app_$S.hex"
  cmp app.map "dest/images/app_$S.map"
  if ! is_windows_build; then
    [ "$(stat -c %a "dest/images/app_$S.bin" "dest/images/app_$S.map")" = "755
644" ]
  fi
  # The stamp directory is read, never written.
  expect_unchanged "$before" dest
}

@test "install looks into every file, and never gives an installed stamped name other bytes" {
  make_set
  bs install out dest app
  expect_status 0
  # The same set again: the same bytes, left as they are.
  installed=$(ls -il --time-style=full-iso dest)
  bs install out dest app
  expect_status 0
  expect_stdout "installed already: dest$(sep)app_$S.bin .hex .map\n"
  [ "$(ls -il --time-style=full-iso dest)" = "$installed" ]
  cmp app "dest/app_$S.bin"

  # A second board's build in the same minute: its own bytes, the same stamp.
  mv out board-a
  printf 'other board\0%s\0' "$S" >app
  printf '%s' "$S" >version.txt
  bs image out app app.hex app.map
  expect_status 0
  before=$(snapshot)
  bs install out dest app
  expect_status 255
  expect_stdout ''
  expect_stderr "Installed already with other bytes: dest$(sep)app_$S.bin (not out$(sep)$S.bin)\n"
  expect_unchanged "$before"
  # A name for each variant.
  bs install out dest app-board-b
  expect_status 0
  cmp app "dest/app-board-b_$S.bin"

  # A file of the set written over in place since image put it there.
  printf 'a binary without the stamp\n' >"out/$S.hex"
  before=$(snapshot)
  bs install out fresh app
  expect_status 255
  expect_stdout ''
  expect_stderr "No stamp $S in out$(sep)$S.hex (raw)\n"
  expect_unchanged "$before"
  expect_absent fresh
  # Unless the check is left out.
  bs install --no-check out fresh app
  expect_status 0
  expect_absent "fresh/.app_$S.hex.buildstamp-new"
}

@test "install takes a set put with --no-check as it is" {
  printf 'a plugin, no stamp\n' >plugin.so
  printf '%s' "$S" >version.txt
  bs image --no-check out plugin.so
  expect_status 0
  bs install out dest plugin
  expect_status 0
  expect_stdout "installed: dest$(sep)plugin_$S.bin\n"
  cmp plugin.so "dest/plugin_$S.bin"
  # Installed, it is shown as unstamped by request, alone and in its folder.
  bs show "dest/plugin_$S.bin" dest
  expect_status 0
  expect_stdout "dest/plugin_$S.bin: raw: unstamped by request\ndest$(sep)plugin_$S.bin: raw: unstamped by request\n"
  # A file of another name there without its stamp is no such file.
  printf 'no stamp\n' >"dest/other_$S.bin"
  bs show "dest/other_$S.bin"
  expect_status 255
  expect_stdout "dest/other_$S.bin: raw: no stamp, named for other_$S\n"
}

@test "uninstall removes what install put there for the set, and nothing else" {
  make_set
  bs install out dest app
  expect_status 0
  # An older release beside it, and another program's set of this stamp.
  printf 'older' >dest/app_ABC_V1.0.2_01090937.bin
  bs install out dest tool
  expect_status 0
  bs uninstall out dest app
  expect_status 0
  expect_stdout "uninstalled: dest$(sep)app_$S.bin .hex .map\n"
  expect_stderr ''
  [ "$(cd dest && LC_ALL=C ls -A)" = "app_ABC_V1.0.2_01090937.bin
tool_$S.bin
tool_$S.hex
tool_$S.map" ]
  # Again: nothing left to remove is no failure, and nothing is named.
  bs uninstall out dest app
  expect_status 0
  expect_stdout ''
  # Another build's bytes under the set's names stay.
  printf 'another board\0%s\0' "$S" >"dest/tool_$S.bin"
  bs uninstall out dest tool
  expect_status 0
  expect_stdout "kept: dest$(sep)tool_$S.bin, which holds other bytes than out$(sep)$S.bin\nuninstalled: dest$(sep)tool_$S.hex .map\n"
  expect_bytes "dest/tool_$S.bin" "another board\0$S\0"
  # The installed program stands for the image: its bytes, or, once it is
  # gone, the stamp it held.
  printf 'stripped\0%s\0' "$S" >installed-app
  bs install --program installed-app out dest app
  expect_status 0
  bs uninstall --program installed-app out dest app
  expect_status 0
  expect_stdout "uninstalled: dest$(sep)app_$S.bin .hex .map\n"
  bs install --program installed-app out dest app
  rm installed-app
  bs uninstall --program installed-app out dest app
  expect_status 0
  expect_stdout "uninstalled: dest$(sep)app_$S.bin .hex .map\n"
  bs uninstall out dest
  expect_status 255
  expect_stderr 'Usage: buildstamp uninstall [--program <file>] <stamp directory> <destination> <name>\n'
  bs uninstall nowhere dest app
  expect_status 255
  expect_stderr "Failed to open nowhere$(sep)version.txt\n"
}

@test "install: a name taken by a directory fails the run, and no work file is left" {
  make_set
  mkdir -p "dest/app_$S.hex"
  before=$(snapshot)
  bs install out dest app
  expect_status 255
  expect_stdout ''
  expect_stderr "Failed to write dest$(sep)app_$S.hex\n"
  expect_absent "dest/.app_$S.bin.buildstamp-new" "dest/.app_$S.hex.buildstamp-new"
  [ -d "dest/app_$S.hex" ]
  # The .bin, placed before the .hex failed, is taken back.
  expect_absent "dest/app_$S.bin" "dest/app_$S.map"
  [ "$(ls -A dest)" = "app_$S.hex" ]
}

@test "install makes the destination; a program of another name shares it" {
  make_set
  bs install out "$(deep_dir)" app
  expect_status 0
  cmp app "$(deep_dir)/app_$S.bin"
  bs install out "$(deep_dir)" tool
  expect_status 0
  [ "$(cd "$(deep_dir)" && LC_ALL=C ls -A)" = "app_$S.bin
app_$S.hex
app_$S.map
tool_$S.bin
tool_$S.hex
tool_$S.map" ]
}

@test "install --program: the installed program stands for the image, if it holds the stamp" {
  make_set
  mkdir -p stage/bin
  printf 'stripped\0%s\0' "$S" >stage/bin/app
  bs install --program stage/bin/app out dest app
  expect_status 0
  cmp stage/bin/app "dest/app_$S.bin"
  cmp app.hex "dest/app_$S.hex"

  rm -rf dest
  printf 'an older build\n' >stage/bin/app
  before=$(snapshot)
  bs install --program stage/bin/app out dest app
  expect_status 255
  expect_stdout ''
  expect_stderr "No stamp $S in stage/bin/app (raw)\n"
  expect_unchanged "$before"
  bs install --no-check --program stage/bin/app out dest app
  expect_status 0
  cmp stage/bin/app "dest/app_$S.bin"
}

@test "install under Meson: relative paths count from its install prefix" {
  make_set
  mkdir -p stage/usr/bin
  printf 'installed\0%s\0' "$S" >stage/usr/bin/app
  MESON_INSTALL_DESTDIR_PREFIX=stage/usr bs install --program bin/app out share/images app
  expect_status 0
  expect_stdout "installed: stage/usr$(sep)share/images$(sep)app_$S.bin .hex .map\n"
  cmp stage/usr/bin/app "stage/usr/share/images/app_$S.bin"
  # An absolute destination is taken as it stands.
  MESON_INSTALL_DESTDIR_PREFIX=stage/usr bs install out "$PWD/abs" app
  expect_status 0
  cmp app "abs/app_$S.bin"
}

@test "install refuses, installing nothing: misuse, no set, a file of the set missing" {
  make_set
  # operands | fixture | stderr
  cases=(
    "||Usage: buildstamp install [--program <file>] [--no-check] <stamp directory> <destination> <name>"
    "out dest||Usage: buildstamp install [--program <file>] [--no-check] <stamp directory> <destination> <name>"
    "--strip out dest app||Unknown option or missing value: --strip"
    "--program||Unknown option or missing value: --program"
    "nowhere dest app||Failed to open nowhere"
    "out dest app|rm out/version.txt|Failed to open out$(sep)version.txt"
    "out dest app|: >out/version.txt|Invalid stamp in out$(sep)version.txt"
    "out dest app|rm out/$S.map|Failed to open out$(sep)$S.map"
    "out dest app|: >dest|Failed to open dest"
  )
  cp -R out kept
  for c in "${cases[@]}"; do
    IFS='|' read -r operands fixture message <<<"$c"
    echo "case: $c"
    rm -rf out dest
    cp -R kept out
    eval "$fixture"
    before=$(snapshot)
    # shellcheck disable=SC2086 # the operands are words
    bs install $operands
    expect_status 255
    expect_stdout ''
    expect_stderr "$message\n"
    expect_unchanged "$before"
  done
}

@test "install: a copy cut short by a file-size limit installs no file of the set" {
  if is_windows_build; then
    skip "Windows build under Wine"
  fi
  printf 'code\0%s\0' "$S" >app
  # 196,608 bytes: past the limit below, and last in the set.
  { printf ':stamp %s\n' "$S"; head -c 196000 /dev/zero; } >app.hex
  printf '%s' "$S" >version.txt
  bs image out app app.hex
  expect_status 0
  mkdir dest
  # 100 blocks of 1,024 bytes: the copy of the .hex stops at 102,400.
  (
    trap '' XFSZ
    ulimit -f 100
    bs install out dest app
    echo "$status" >status
  )
  status=$(cat status)
  rm status
  expect_status 255
  expect_stdout ''
  expect_stderr "Failed to write dest/app_$S.hex\n"
  [ -z "$(ls -A dest)" ]
}

@test "installs of other bytes under one name at once: exactly one places its bytes, the others leave nothing" {
  local n=20 rounds=10 i round
  is_emulated && rounds=2
  local -a runner=()
  runner_words
  for ((i = 1; i <= n; i++)); do
    mkdir "b$i"
    (cd "b$i" && printf 'board %s\0%s\0' "$i" "$S" >app && printf '%s' "$S" >version.txt &&
      "${runner[@]}" "$BUILDSTAMP" image out app >/dev/null) || return 1
  done
  for ((round = 1; round <= rounds; round++)); do
    echo "round $round"
    rm -rf dest
    for ((i = 1; i <= n; i++)); do
      "${runner[@]}" "$BUILDSTAMP" install "b$i/out" dest app >"out$i" 2>"err$i" </dev/null &
      pids[i]=$!
    done
    local winners=() held
    for ((i = 1; i <= n; i++)); do
      if wait "${pids[i]}"; then winners+=("$i"); fi
    done
    [ "${#winners[@]}" -eq 1 ] || { echo "installed by: ${winners[*]}"; return 1; }
    held=$(tr -d '\r' <"out${winners[0]}")
    local s
    s=$(printf '%b' "$(sep)")
    [ "$held" = "installed: dest${s}app_$S.bin" ]
    cmp "b${winners[0]}/app" "dest/app_$S.bin"
    # The others said why, and left no file of their own behind.
    for ((i = 1; i <= n; i++)); do
      [ "$i" = "${winners[0]}" ] && continue
      [ ! -s "out$i" ]
      [ "$(tr -d '\r' <"err$i")" = "Installed already with other bytes: dest${s}app_$S.bin (not b$i/out${s}$S.bin)" ]
    done
    [ "$(cd dest && LC_ALL=C ls -A)" = "app_$S.bin" ]
  done
}
