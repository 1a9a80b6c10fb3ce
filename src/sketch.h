// The sketch command: the two hooks of an Arduino core's platform.local.txt,
// run by the Arduino builders with no shell between.
#ifndef BUILDSTAMP_SKETCH_H_
#define BUILDSTAMP_SKETCH_H_

// "gen <sketch dir> <build dir>", before the sketch compiles: where the
// sketch has a version.cfg, gen runs in <build dir>/buildstamp/ with a copy
// of it, its header put beside the sketch's sources in <build dir>/sketch/
// with the source that defines buildstamp_stamp; a sketch without one builds
// as it did.
// "image <build dir> <project name>", once the .hex is made: the set
// <build dir>/buildstamp/<project name>/ of the raw .bin, the .hex, the .elf
// and, where the board makes one, the .with_bootloader.hex; nothing for a
// sketch without a version.cfg.
int run_sketch(int count, char** operands);

#endif  // BUILDSTAMP_SKETCH_H_
