#!/usr/bin/env bash
# Builds the firmware example as a firmware team would: the tool installed from
# build tree $1, the arm-none-eabi toolchain file, Ninja, and the package found
# the way the README shows. Checks that the ELF stays at its target file, that
# the stamped image is the raw binary, that QEMU runs it and it prints the
# stamp of version.txt and of its own name, and that a second build relinks
# nothing.
set -euo pipefail
build_tree=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/stamped-build.sh
source "$root/tests/stamped-build.sh"

install_tool "$build_tree"
cp -R "$root/example/firmware" "$tmp/src"
b=$tmp/build
cmake -S "$tmp/src" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$tmp/src/arm-none-eabi.cmake" \
  -DCMAKE_PREFIX_PATH="$tmp/prefix" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail configure; }
# One stamp for both builds.
export SOURCE_DATE_EPOCH=$FIRST
cmake --build "$b" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail build; }
cat "$tmp/log"

stamp=$(cat "$b/buildstamp/firmware/version.txt")
[ "$stamp" = "Firmware_V0.3.1_$FIRST_CODE" ] || fail "stamp '$stamp'"
image="$b/buildstamp/firmware/$stamp.bin"
[ "$(head -c 4 "$b/firmware.elf" | od -An -c | tr -d ' ')" = '177ELF' ] ||
  fail "no ELF at the target file"
[ "$(head -c 4 "$image" | od -An -c | tr -d ' ')" != '177ELF' ] || fail "the image is an ELF"
arm-none-eabi-objcopy -O binary "$b/firmware.elf" "$tmp/expected.bin"
cmp "$tmp/expected.bin" "$image" || fail "the image is not the raw binary of the ELF"
[ "$(cd "$b/buildstamp/firmware" && ls -d -- *.bin)" = "$stamp.bin" ] || fail "one image"

# The raw image, loaded at address 0 as a flasher would write it, prints the
# stamp over semihosting (QEMU writes that to its stderr) and stops.
timeout 60 qemu-system-arm -M mps2-an385 -nographic -monitor none -serial none \
  -semihosting-config enable=on,target=native -kernel "$image" \
  >"$tmp/qemu.out" 2>"$tmp/qemu.err" </dev/null || fail "qemu: $(cat "$tmp/qemu.err")"
printf '%s\n' "$stamp" >"$tmp/expected.out"
cmp "$tmp/expected.out" "$tmp/qemu.err" || fail "the firmware printed '$(cat "$tmp/qemu.err")'"

linked=$(stat -c %Y.%s "$b/firmware.elf")
sleep 1
cmake --build "$b" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "second build"; }
cat "$tmp/log"
if grep -E 'Building|Linking' "$tmp/log"; then
  fail "the second build recompiled or relinked"
fi
grep -q 'Stamping from' "$tmp/log" || fail "no stamp step"
[ "$(stat -c %Y.%s "$b/firmware.elf")" = "$linked" ] || fail "the ELF was relinked"
echo "firmware: raw image $stamp.bin runs in QEMU and prints its own stamp"
