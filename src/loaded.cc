/*
 * Sorts the bytes of an ELF or PE program file into ranges that are loaded into memory and ranges
 * that are not, each with its offset, size and address. The two readers at the end are the entry
 * points: each empties the layout, checks the signature, then walks a table of sections or
 * segments and hands what it finds to one shared range check. Offsets and counts come from the
 * file itself, so each table is checked against the file size before its entries are read. The
 * ranges mean something only when the result is LAYOUT_READ: a malformed entry ends the walk with
 * earlier ranges still in the layout.
 */
#include "loaded.h"

#include <cstring>

#include "platform.h"

namespace {

// Reads `count` bytes at `offset`; false where the file ends first.
bool read_at(FILE* file, uint64_t offset, unsigned char* bytes, size_t count) {
  return seek_stream(file, offset) && fread(bytes, 1, count, file) == count;
}

// Puts the least significant byte at the bottom whichever end it is stored at: the bytes 34 12
// give 0x1234 little-endian and 0x3412 big-endian. `length` must be at most 8, or the shift would
// pass the width of the value.
uint64_t number(const unsigned char* at, size_t length, bool big_endian) {
  uint64_t value = 0;
  for (size_t i = 0; i < length; ++i) {
    value |= static_cast<uint64_t>(at[big_endian ? length - 1 - i : i]) << (8 * i);
  }
  return value;
}

// A range inside the file, added; one that leaves the file is malformed. Past
// the capacity, the last range grows to take it in: the look may then read
// more than was loaded, never less.
bool add_range(FileRanges* ranges, uint64_t offset, uint64_t size, uint64_t address,
               uint64_t file_size) {
  // Compared by subtraction, since offset + size could wrap around for sizes read from the file.
  // In a file of 100 bytes, offset 90 takes a size of 10 but not 11.
  if (offset > file_size || size > file_size - offset) {
    return false;
  }
  if (size == 0) {
    return true;
  }
  if (ranges->count == MAX_FILE_RANGES) {
    // A last range of 100 to 150 that takes in 300 to 320 becomes offset 100, size 220, with the
    // gap between them included.
    FileRange& last = ranges->ranges[MAX_FILE_RANGES - 1];
    const uint64_t start = offset < last.offset ? offset : last.offset;
    const uint64_t end =
        offset + size > last.offset + last.size ? offset + size : last.offset + last.size;
    last.offset = start;
    last.size = end - start;
    return true;
  }
  ranges->ranges[ranges->count++] = FileRange{offset, size, address};
  return true;
}

// The fields of an ELF header, a section header or a program header that the
// look needs, where the two classes keep them.
struct ElfShape {
  bool wide;  // ELF64
  bool big_endian;
  size_t header_size;
  size_t section_size;  // the least a section header entry can be
  size_t segment_size;
};

constexpr uint32_t SHT_NULL = 0;
constexpr uint32_t SHT_NOBITS = 8;
constexpr uint64_t SHF_ALLOC = 2;
constexpr uint32_t PT_LOAD = 1;

// Offsets count from the start of the file, and an entry is the size in bytes of one table row,
// which may be larger than the part read here.
struct ElfHeader {
  uint64_t section_offset;
  uint64_t section_entry;
  uint64_t section_count;
  uint64_t segment_offset;
  uint64_t segment_entry;
  uint64_t segment_count;
};

bool read_elf_header(FILE* file, const ElfShape& shape, ElfHeader* header) {
  unsigned char bytes[64];
  if (!read_at(file, 0, bytes, shape.header_size)) {
    return false;
  }
  const bool big = shape.big_endian;
  if (shape.wide) {
    header->segment_offset = number(bytes + 0x20, 8, big);
    header->section_offset = number(bytes + 0x28, 8, big);
    header->segment_entry = number(bytes + 0x36, 2, big);
    header->segment_count = number(bytes + 0x38, 2, big);
    header->section_entry = number(bytes + 0x3A, 2, big);
    header->section_count = number(bytes + 0x3C, 2, big);
  } else {
    header->segment_offset = number(bytes + 0x1C, 4, big);
    header->section_offset = number(bytes + 0x20, 4, big);
    header->segment_entry = number(bytes + 0x2A, 2, big);
    header->segment_count = number(bytes + 0x2C, 2, big);
    header->section_entry = number(bytes + 0x2E, 2, big);
    header->section_count = number(bytes + 0x30, 2, big);
  }
  return true;
}

// A table of `count` entries of `entry` bytes at `offset`, each at least
// `least` bytes, must lie inside the file.
bool table_fits(uint64_t offset, uint64_t entry, uint64_t count, size_t least,
                uint64_t size) {
  // The order matters: the least size, never zero here, guards the division, and the bound on
  // `count` keeps the product from overflowing. With a size of 1000 and entries of 40, a count of
  // 25 fits only at offset 0, and 26 never does.
  return entry >= least && entry <= 4096 && count <= size / entry && offset <= size &&
         count * entry <= size - offset;
}

LayoutRead read_sections(FILE* file, uint64_t size, const ElfShape& shape,
                         ElfHeader header, FileLayout* layout) {
  unsigned char entry[64];
  const bool big = shape.big_endian;
  // Past 0xff00 sections, the count stands in the first entry's size.
  if (header.section_count == 0) {
    // The count is still unknown, so only the first entry is checked and read; the whole table is
    // checked once the count is there.
    if (!table_fits(header.section_offset, header.section_entry, 1, shape.section_size,
                    size) ||
        !read_at(file, header.section_offset, entry, shape.section_size)) {
      return LAYOUT_MALFORMED;
    }
    header.section_count =
        shape.wide ? number(entry + 0x20, 8, big) : number(entry + 0x14, 4, big);
  }
  if (!table_fits(header.section_offset, header.section_entry, header.section_count,
                  shape.section_size, size)) {
    return LAYOUT_MALFORMED;
  }
  for (uint64_t i = 0; i < header.section_count; ++i) {
    if (!read_at(file, header.section_offset + i * header.section_entry, entry,
                 shape.section_size)) {
      return LAYOUT_MALFORMED;
    }
    const uint64_t type = number(entry + 4, 4, big);
    const uint64_t flags =
        shape.wide ? number(entry + 8, 8, big) : number(entry + 8, 4, big);
    const uint64_t address =
        shape.wide ? number(entry + 0x10, 8, big) : number(entry + 0x0C, 4, big);
    const uint64_t offset =
        shape.wide ? number(entry + 0x18, 8, big) : number(entry + 0x10, 4, big);
    const uint64_t length =
        shape.wide ? number(entry + 0x20, 8, big) : number(entry + 0x14, 4, big);
    // A NOBITS section takes up memory but no bytes of the file, so its size may well exceed the
    // file and would be wrongly refused as malformed.
    if (type == SHT_NULL || type == SHT_NOBITS) {
      continue;
    }
    FileRanges* ranges = (flags & SHF_ALLOC) != 0 ? &layout->loaded : &layout->unloaded;
    if (!add_range(ranges, offset, length, address, size)) {
      return LAYOUT_MALFORMED;
    }
  }
  return LAYOUT_READ;
}

// Fills only the loaded ranges: bytes that no loadable segment covers appear in neither list.
LayoutRead read_segments(FILE* file, uint64_t size, const ElfShape& shape,
                         const ElfHeader& header, FileLayout* layout) {
  if (!table_fits(header.segment_offset, header.segment_entry, header.segment_count,
                  shape.segment_size, size)) {
    return LAYOUT_MALFORMED;
  }
  unsigned char entry[56];
  const bool big = shape.big_endian;
  for (uint64_t i = 0; i < header.segment_count; ++i) {
    if (!read_at(file, header.segment_offset + i * header.segment_entry, entry,
                 shape.segment_size)) {
      return LAYOUT_MALFORMED;
    }
    if (number(entry, 4, big) != PT_LOAD) {
      continue;
    }
    const uint64_t offset =
        shape.wide ? number(entry + 8, 8, big) : number(entry + 4, 4, big);
    const uint64_t address =
        shape.wide ? number(entry + 0x10, 8, big) : number(entry + 8, 4, big);
    // The size in the file, not the size in memory, which may be larger where the program has
    // zeroed data.
    const uint64_t length =
        shape.wide ? number(entry + 0x20, 8, big) : number(entry + 0x10, 4, big);
    if (!add_range(&layout->loaded, offset, length, address, size)) {
      return LAYOUT_MALFORMED;
    }
  }
  return LAYOUT_READ;
}

constexpr uint32_t IMAGE_SCN_MEM_DISCARDABLE = 0x02000000;

}  // namespace

LayoutRead read_elf_layout(FILE* file, uint64_t size, FileLayout* layout) {
  layout->loaded.count = 0;
  layout->unloaded.count = 0;
  unsigned char ident[16];
  // The signature is written as two literals because E is a hex digit: joined, it would be read as
  // part of the \x7f escape.
  if (!read_at(file, 0, ident, sizeof ident) ||
      memcmp(ident,
             "\x7f"
             "ELF",
             4) != 0 ||
      (ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2)) {
    return LAYOUT_MALFORMED;
  }
  ElfShape shape;
  shape.wide = ident[4] == 2;
  shape.big_endian = ident[5] == 2;
  shape.header_size = shape.wide ? 64 : 52;
  shape.section_size = shape.wide ? 64 : 40;
  shape.segment_size = shape.wide ? 56 : 32;
  ElfHeader header;
  if (!read_elf_header(file, shape, &header)) {
    return LAYOUT_MALFORMED;
  }
  // Sections are preferred because they also tell which bytes are not loaded.
  if (header.section_offset != 0) {
    return read_sections(file, size, shape, header, layout);
  }
  // Section headers are optional in a program; its segments are not.
  if (header.segment_offset != 0 && header.segment_count != 0) {
    return read_segments(file, size, shape, header, layout);
  }
  return LAYOUT_MALFORMED;
}

// Up to the PE signature a mismatch gives LAYOUT_NONE, as the file may be another kind of program;
// after it, a bad table is LAYOUT_MALFORMED. Fields are little-endian throughout.
LayoutRead read_pe_layout(FILE* file, uint64_t size, FileLayout* layout) {
  layout->loaded.count = 0;
  layout->unloaded.count = 0;
  unsigned char bytes[40];
  // A DOS program has no PE header behind its MZ one: it is loaded whole.
  if (!read_at(file, 0x3C, bytes, 4)) {
    return LAYOUT_NONE;
  }
  const uint64_t pe = number(bytes, 4, false);
  if (pe > size || size - pe < 24 || !read_at(file, pe, bytes, 24) ||
      memcmp(bytes, "PE\0\0", 4) != 0) {
    return LAYOUT_NONE;
  }
  const uint64_t count = number(bytes + 6, 2, false);
  // The section table follows the 24 bytes of signature and file header and an optional header
  // whose size is stored at byte 20: with pe at 0x80 and a size of 0xF0, it starts at 0x188.
  const uint64_t table = pe + 24 + number(bytes + 20, 2, false);
  if (!table_fits(table, 40, count, 40, size)) {
    return LAYOUT_MALFORMED;
  }
  for (uint64_t i = 0; i < count; ++i) {
    if (!read_at(file, table + i * 40, bytes, 40)) {
      return LAYOUT_MALFORMED;
    }
    const uint64_t address = number(bytes + 12, 4, false);
    // The size of the section's data in the file; a section with none has 0 here and adds no
    // range.
    const uint64_t length = number(bytes + 16, 4, false);
    const uint64_t offset = number(bytes + 20, 4, false);
    const uint64_t flags = number(bytes + 36, 4, false);
    FileRanges* ranges =
        (flags & IMAGE_SCN_MEM_DISCARDABLE) == 0 ? &layout->loaded : &layout->unloaded;
    if (!add_range(ranges, offset, length, address, size)) {
      return LAYOUT_MALFORMED;
    }
  }
  return LAYOUT_READ;
}
