// Finding stamps in a program's bytes: the stamp a build expects, byte for
// byte, and any stamp by its shape, in ASCII and as UTF-16LE (a Windows
// version resource holds its strings that way).
#ifndef BUILDSTAMP_SCAN_H_
#define BUILDSTAMP_SCAN_H_

#include <cstddef>

#include "common.h"

// Distinct stamps a scan lists by shape; more are counted, not kept.
constexpr int MAX_STAMPS_FOUND = 8;

struct StampsFound {
  bool expected_found;
  char stamps[MAX_STAMPS_FOUND][LINE_CAPACITY];
  int count;
  bool more;  // further distinct stamps beyond MAX_STAMPS_FOUND
};

// A match may straddle two blocks of the file, two records of a HEX file or
// two blocks of a UF2: the window keeps the last bytes of what it was fed,
// enough for the longest stamp in UTF-16.
constexpr size_t SCAN_KEEP = 2 * LINE_CAPACITY;
constexpr size_t SCAN_WINDOW = (1 << 16) + SCAN_KEEP;

struct StampScanner {
  const char* expected;  // null: none expected
  size_t expected_length;
  char expected_wide[2 * LINE_CAPACITY];
  bool by_shape;
  StampsFound* found;
  unsigned char window[SCAN_WINDOW];
  size_t length;
  bool continued;  // the window's first bytes follow bytes it no longer holds
};

// `expected` may be null; with `by_shape` every stamp is listed, else the scan
// only looks for `expected`.
void scanner_begin(StampScanner* scanner, const char* expected, bool by_shape,
                   StampsFound* found);

// Bytes that follow the ones fed before at the next address.
void scanner_feed(StampScanner* scanner, const unsigned char* bytes, size_t count);

// The end of a run of bytes: what comes next lies elsewhere (or nowhere).
void scanner_break(StampScanner* scanner);

// True once nothing further can change the answer: the expected stamp was
// found and no list is wanted.
bool scanner_done(const StampScanner* scanner);

// Whether `text` (`length` bytes) has a stamp's shape: a project, "_V", a
// version, "_", then a year, a month, a day, an hour and a minute code, the
// project and version of letters, digits, '.', '_', '-' and '+'.
bool has_stamp_shape(const char* text, size_t length);

// A run of stamp characters ends where its stamp ends, but it may begin
// before the stamp does: code or data bytes ahead of a stamp can be stamp
// characters too (the end of a Thumb function reads "FpG"). Each reading that
// ends with one of the `count` stamps of `references` is taken to be the
// longest of them that it ends with, and readings made alike by this are one.
// True when some reading was not settled so: its start stays uncertain.
bool settle_readings(StampsFound* found, const char* const* references, int count);

#endif  // BUILDSTAMP_SCAN_H_
