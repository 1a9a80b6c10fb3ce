// Reading an image's formats: which format a file is in, and the program
// bytes it carries, decoded where the format encodes them (Intel HEX,
// Motorola S-record, UF2).
#ifndef BUILDSTAMP_FORMATS_H_
#define BUILDSTAMP_FORMATS_H_

#include <cstddef>

#include "scan.h"

enum ImageFormat {
  FORMAT_RAW,  // bytes as they are: a raw binary, or a file of no known format
  FORMAT_ELF,
  FORMAT_PE,  // a Windows program or library
  FORMAT_INTEL_HEX,
  FORMAT_SREC,
  FORMAT_UF2,
  FORMAT_NO_PROGRAM,  // a linker map, a listing, a signature: by its extension
};

const char* format_name(ImageFormat format);

// Files beside an image that carry no program bytes, told by their
// extension: linker maps, listings, symbol and debug files, signatures and
// checksums, text. Nothing is looked for in them.
bool holds_no_program(const char* path);

enum ProgramRead {
  PROGRAM_READ,
  PROGRAM_UNOPENED,   // the file cannot be opened or read
  PROGRAM_MALFORMED,  // a record or block of an encoded format is broken
};

// Which bytes of an ELF or PE file are read: the program's own, which a
// loader maps, or the rest (debug information, symbol tables). Every other
// format is all program bytes.
enum ProgramBytes { LOADED_BYTES, UNLOADED_BYTES };

// Opens `path`, tells its format (by its first bytes; by the extension of
// `named`, the file's own name or the one it is a copy of, for a file that
// holds no program), and feeds the program bytes it carries to
// `scanner`, ending each run of adjacent addresses with a break. Stops early
// once the scanner is done. `where` gets the line (HEX, S-record) or block
// (UF2) of a malformed file, counted from 1; 0 for ELF and PE headers.
ProgramRead read_program(const char* path, const char* named, ProgramBytes which,
                         ImageFormat* format, StampScanner* scanner, size_t* where);

// A file looked into: how the read went, the format, the line or block of a
// malformed file, and the stamps found in its program bytes: `expected` byte
// for byte (may be null), and with `by_shape` every stamp by its shape. One
// scanner serves the process, so `found` holds until the next look. Where an
// ELF or PE file's program holds none, `outside_loaded` tells whether its
// other bytes hold one.
struct FileLook {
  ProgramRead read;
  ImageFormat format;
  size_t where;
  const StampsFound* found;
  bool outside_loaded;
};
FileLook look_into(const char* path, const char* named, const char* expected,
                   bool by_shape);

// The format of the file at `path`, told by its first bytes alone; a file
// that cannot be read is FORMAT_RAW here, and fails where it is read.
ImageFormat format_of_file(const char* path);

// True for a regular file of no bytes.
bool is_empty_file(const char* path);

// Where a malformed file breaks, as messages say it: "<format> at line <n>",
// "UF2 at block <n>", "ELF headers", then ": <path>" where `path` is given.
// Returns `text` (`capacity` bytes).
const char* where_malformed(const FileLook& look, const char* path, char* text,
                            size_t capacity);

// True when `source` holds `stamp` inside, in the format its first bytes
// tell, or carries no program bytes to look into; else reports which stamp
// it holds instead, or where it is malformed, naming the file `shown` where
// given (what the user knows a work file by) and `source` elsewhere.
bool holds_stamp(const char* source, const char* stamp, const char* shown = nullptr);

#endif  // BUILDSTAMP_FORMATS_H_
