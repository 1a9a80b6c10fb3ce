// Which bytes of an ELF or PE file a loader puts into memory: the program
// itself, as against its debug information, symbol tables and notes, which
// a build may fill with the same strings (a -g3 build keeps every macro's
// text) and which stripping or a flasher drops.
#ifndef BUILDSTAMP_LOADED_H_
#define BUILDSTAMP_LOADED_H_

#include <cstdint>
#include <cstdio>

// A run of a file's bytes, and the address it is loaded at.
struct FileRange {
  uint64_t offset;
  uint64_t size;
  uint64_t address;
};

// Enough for any linked program's sections; past it, ranges are joined.
constexpr int MAX_FILE_RANGES = 256;

struct FileRanges {
  FileRange ranges[MAX_FILE_RANGES];
  int count;
};

struct FileLayout {
  FileRanges loaded;
  FileRanges unloaded;  // the sections with contents that are not loaded
};

enum LayoutRead {
  LAYOUT_READ,
  LAYOUT_NONE,       // no layout of its own (an MZ file that is no PE): all of it counts
  LAYOUT_MALFORMED,  // headers that point outside the file or make no sense
};

// ELF: the sections that are allocated and have contents in the file, or,
// where the file has no section headers, its loadable segments. `size` is
// the file's size.
LayoutRead read_elf_layout(FILE* file, uint64_t size, FileLayout* layout);

// PE: the sections that are not discardable (MinGW writes its DWARF
// sections as discardable ones).
LayoutRead read_pe_layout(FILE* file, uint64_t size, FileLayout* layout);

#endif  // BUILDSTAMP_LOADED_H_
