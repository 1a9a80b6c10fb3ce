# shellcheck shell=sh
# The image step of buildstamp_target() on a POSIX build machine, run by sh,
# where it starts in a fraction of the time a `cmake -P` takes;
# buildstampImage.cmake does the same elsewhere. Run after the target links and its other post-build
# steps have run:
#   buildstampImage.sh BUILDSTAMP LINKED NAME STAMPS DIR MARK OBJCOPY [IMAGE...]
# the tool; the linked file; the target; the directory of the shared
# version.txt; the stamp directory; the mark of a finished image step; the
# objcopy that makes the raw binary, or empty for a copy; further files to
# stamp under their own extensions.
# Makes the image of LINKED, names it after the stamp with `buildstamp mv`,
# and puts it with every IMAGE, as <stamp><extension>, into DIR. DIR/version.txt
# is replaced only once the whole set is there, and the files it named before
# are removed only then, so DIR always holds the set its version.txt names.
# The stamp is used as a name literally, never as a pattern or a list.
set -euf
buildstamp=$1 linked=$2 name=$3 stamps=$4 dir=$5 mark=$6 objcopy=$7
shift 7
stage=$dir/.image

fail() {
  rm -rf "$stage"
  printf '%s\n' "$1" >&2
  exit 1
}

# The extensions, checked again here for those that generator expressions made.
extensions=.bin
for image in "$@"; do
  base=${image##*/}
  case $base in
    *.*) ext=.${base##*.} ;;
    *) ext= ;;
  esac
  lower=$(printf '%s' "$ext" | tr '[:upper:]' '[:lower:]')
  case "$lower: $extensions " in
    :* | .:* | *" $lower "*)
      fail "IMAGES $image: its extension ('$ext') must be new and not .bin" ;;
  esac
  extensions="$extensions $lower"
done

rm -rf "$stage"
mkdir -p "$stage"
cp "$stamps/version.txt" "$stage/version.txt"
if [ -n "$objcopy" ]; then
  "$objcopy" -O binary "$linked" "$stage/$name.image" ||
    fail "could not make the image of $linked"
else
  cp "$linked" "$stage/$name.image" || fail "could not make the image of $linked"
fi
# mv's own failure message has no line end: it is shown on a line of its own.
if ! reason=$(cd "$stage" && "$buildstamp" mv "$name.image" 2>&1 >&3); then
  fail "buildstamp mv could not name the image of $name:
$reason"
fi 3>&1
stamp=$(cat "$stage/version.txt" && echo .)
stamp=${stamp%.}

made=.bin
for image in "$@"; do
  [ -f "$image" ] || fail "IMAGES of $name: $image was not made"
  base=${image##*/}
  ext=.${base##*.}
  cp "$image" "$stage/$stamp$ext" || fail "could not copy $image"
  made="$made $ext"
done

previous=
if [ -f "$dir/version.txt" ]; then
  previous=$(cat "$dir/version.txt" && echo .)
  previous=${previous%.}
fi
for ext in $made; do
  # mv would move the file into a directory of that name.
  if [ -d "$dir/$stamp$ext" ] || ! mv -f "$stage/$stamp$ext" "$dir/$stamp$ext"; then
    fail "could not put $dir/$stamp$ext in place"
  fi
done
mv -f "$stage/version.txt" "$dir/version.txt" || fail "could not put $dir/version.txt in place"
if [ -n "$previous" ] && [ "$previous" != "$stamp" ]; then
  for ext in $made; do
    rm -f "$dir/$previous$ext"
  done
fi
rm -rf "$stage"

# Done: the mark made, then the linked file made newer than it, so the link is
# up to date again.
touch "$mark"
touch -c "$linked"
