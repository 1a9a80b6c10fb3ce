/*
 * Builds small ELF and PE images in memory and checks how the layout readers sort their sections
 * into loaded and unloaded ranges. The builders write only the header fields the tests need and
 * leave the rest zero, and a test then patches single fields with `put` to reach a special or
 * broken case. `read_layout` passes the bytes through a temporary file to the reader under test.
 * The ELF tests for ordinary layouts run in both word sizes and both byte orders, because field
 * offsets and widths differ between them.
 */
#include "loaded.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Stores the low `length` bytes of `value`, at most 8, and fills any growth with zeroes. The loop
// takes the lowest byte first and, for big endian, places it last: 0x400 in 4 bytes becomes 00 00
// 04 00, or 00 04 00 00 in little endian.
void put(Bytes* bytes, size_t at, uint64_t value, size_t length, bool big) {
  if (bytes->size() < at + length) {
    bytes->resize(at + length);
  }
  for (size_t i = 0; i < length; ++i) {
    (*bytes)[at + (big ? length - 1 - i : i)] =
        static_cast<unsigned char>(value >> (8 * i));
  }
}

// One row serves both formats: `elf` writes every field, while `pe` ignores `type` and takes
// `flags` as the section's characteristics.
struct Section {
  uint32_t type;
  uint64_t flags;
  uint64_t address;
  uint64_t offset;
  uint64_t size;
};

// An ELF file of `size` bytes with the sections given, their table at 0x400,
// and no program headers.
Bytes elf(bool wide, bool big, const std::vector<Section>& sections,
          size_t size = 0x800) {
  Bytes bytes(size);
  memcpy(bytes.data(),
         "\x7f"
         "ELF",
         4);
  // Byte 4 gives the class (1 for 32-bit, 2 for 64-bit) and byte 5 the byte order (1 little, 2
  // big); every later offset and width depends on these two.
  bytes[4] = wide ? 2 : 1;
  bytes[5] = big ? 2 : 1;
  const size_t entry = wide ? 64 : 40;
  // The section table's offset, the size of an entry and the number of entries; the offset is as
  // wide as the class's word, the other two take 2 bytes in either class.
  put(&bytes, wide ? 0x28 : 0x20, 0x400, wide ? 8 : 4, big);
  put(&bytes, wide ? 0x3A : 0x2E, entry, 2, big);
  put(&bytes, wide ? 0x3C : 0x30, sections.size(), 2, big);
  for (size_t i = 0; i < sections.size(); ++i) {
    const size_t at = 0x400 + i * entry;
    const Section& s = sections[i];
    put(&bytes, at + 4, s.type, 4, big);
    put(&bytes, at + 8, s.flags, wide ? 8 : 4, big);
    put(&bytes, at + (wide ? 0x10 : 0x0C), s.address, wide ? 8 : 4, big);
    put(&bytes, at + (wide ? 0x18 : 0x10), s.offset, wide ? 8 : 4, big);
    put(&bytes, at + (wide ? 0x20 : 0x14), s.size, wide ? 8 : 4, big);
  }
  return bytes;
}

// Reads `bytes` through a real file, as the tool reads one.
LayoutRead read_layout(const Bytes& bytes, bool pe, FileLayout* layout) {
  FILE* file = tmpfile();
  EXPECT_NE(file, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), file);
  // A stream must be flushed or repositioned between writing and reading. The position stays at
  // the end, so a reader has to seek to what it wants.
  fflush(file);
  const LayoutRead read = pe ? read_pe_layout(file, bytes.size(), layout)
                             : read_elf_layout(file, bytes.size(), layout);
  fclose(file);
  return read;
}

constexpr uint32_t PROGBITS = 1;
constexpr uint32_t NOBITS = 8;
constexpr uint64_t ALLOC = 2;

TEST(ElfLayout, AllocatedSectionsWithContentsAreLoadedInEveryClassAndOrder) {
  // The null section and .bss must turn up in neither list, which leaves two ranges in each. The
  // size of .bss, 0x1000, exceeds the whole 0x800-byte file, so checking it against the file's end
  // would wrongly make this layout malformed.
  const std::vector<Section> sections = {
      {0, 0, 0, 0, 0},                             // the null section
      {PROGBITS, ALLOC | 4, 0x8000, 0x100, 0x40},  // .text
      {PROGBITS, ALLOC, 0x8040, 0x140, 0x20},      // .rodata
      {NOBITS, ALLOC | 1, 0x9000, 0x160, 0x1000},  // .bss: nothing in the file
      {PROGBITS, 0, 0, 0x160, 0x80},               // .debug_str
      {3, 0, 0, 0x1E0, 0x10},                      // .strtab
  };
  for (const bool wide : {false, true}) {
    for (const bool big : {false, true}) {
      SCOPED_TRACE(testing::Message() << "wide " << wide << ", big endian " << big);
      FileLayout layout;
      ASSERT_EQ(read_layout(elf(wide, big, sections), false, &layout), LAYOUT_READ);
      ASSERT_EQ(layout.loaded.count, 2);
      EXPECT_EQ(layout.loaded.ranges[0].offset, 0x100u);
      EXPECT_EQ(layout.loaded.ranges[0].size, 0x40u);
      EXPECT_EQ(layout.loaded.ranges[0].address, 0x8000u);
      EXPECT_EQ(layout.loaded.ranges[1].offset, 0x140u);
      EXPECT_EQ(layout.loaded.ranges[1].address, 0x8040u);
      ASSERT_EQ(layout.unloaded.count, 2);
      EXPECT_EQ(layout.unloaded.ranges[0].offset, 0x160u);
      EXPECT_EQ(layout.unloaded.ranges[0].size, 0x80u);
      EXPECT_EQ(layout.unloaded.ranges[1].offset, 0x1E0u);
    }
  }
}

TEST(ElfLayout, HeadersThatLeaveTheFileAreMalformed) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes cut = elf(true, false, {{PROGBITS, ALLOC, 0, 0x100, 0x10}});
  // A 64-bit entry at 0x400 runs to 0x440, so only half of it is left.
  cut.resize(0x420);  // the table's one entry cut short
  Bytes bad_class = elf(true, false, {});
  bad_class[4] = 3;
  Bytes small_entry = elf(true, false, {{PROGBITS, ALLOC, 0, 0x100, 0x10}});
  // 16 bytes an entry, where a 64-bit section header takes 64.
  put(&small_entry, 0x3A, 16, 2, false);
  Bytes bare = elf(true, false, {}, 0x400);
  put(&bare, 0x28, 0, 8, false);
  // The first section ends at 0x7F0 + 0x20 = 0x810, past 0x800. The second ends at 0x100000010,
  // which would wrap to 0x10 in 32-bit arithmetic and seem to fit.
  const Case cases[] = {
      {"a section past the end", elf(true, false, {{PROGBITS, ALLOC, 0, 0x7F0, 0x20}})},
      {"a section at a huge offset",
       elf(false, true, {{PROGBITS, ALLOC, 0, 0xFFFFFFF0, 0x20}})},
      {"a table cut short", cut},
      {"no such class", bad_class},
      {"entries smaller than a section header", small_entry},
      {"neither sections nor segments", bare},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileLayout layout;
    EXPECT_EQ(read_layout(c.bytes, false, &layout), LAYOUT_MALFORMED);
  }
}

TEST(ElfLayout, PastTheSectionCountFieldTheFirstEntryHoldsTheCount) {
  for (const bool wide : {false, true}) {
    for (const bool big : {false, true}) {
      SCOPED_TRACE(testing::Message() << "wide " << wide << ", big endian " << big);
      // ELF keeps a count too big for its 2-byte field in the size of the first entry, and sets
      // the field to 0. The 3 here counts that first entry too.
      Bytes bytes = elf(wide, big,
                        {{0, 0, 0, 0, 3},
                         {PROGBITS, ALLOC, 0x10, 0x100, 0x8},
                         {PROGBITS, 0, 0, 0x108, 0x8}});
      put(&bytes, wide ? 0x3C : 0x30, 0, 2, big);
      FileLayout layout;
      ASSERT_EQ(read_layout(bytes, false, &layout), LAYOUT_READ);
      ASSERT_EQ(layout.loaded.count, 1);
      EXPECT_EQ(layout.loaded.ranges[0].offset, 0x100u);
      EXPECT_EQ(layout.loaded.ranges[0].address, 0x10u);
      EXPECT_EQ(layout.unloaded.count, 1);
    }
  }
}

TEST(ElfLayout, WithoutSectionHeadersTheLoadableSegmentsCount) {
  for (const bool wide : {false, true}) {
    for (const bool big : {false, true}) {
      SCOPED_TRACE(testing::Message() << "wide " << wide << ", big endian " << big);
      Bytes bytes = elf(wide, big, {});
      const size_t word = wide ? 8 : 4;
      // A section table offset of 0 means there is no section table, which sends the reader to the
      // program headers.
      put(&bytes, wide ? 0x28 : 0x20, 0, word, big);
      const size_t entry = wide ? 56 : 32;
      put(&bytes, wide ? 0x20 : 0x1C, 0x200, word, big);
      put(&bytes, wide ? 0x36 : 0x2A, entry, 2, big);
      put(&bytes, wide ? 0x38 : 0x2C, 2, 2, big);
      // A note segment, then a loadable one.
      put(&bytes, 0x200, 4, 4, big);
      // Type 1 is a loadable segment; the note before it is type 4 and must not be counted as
      // loaded.
      put(&bytes, 0x200 + entry, 1, 4, big);
      // File offset, address and size in the file, each one word wide, at positions that differ by
      // class.
      put(&bytes, 0x200 + entry + (wide ? 8 : 4), 0x300, word, big);
      put(&bytes, 0x200 + entry + (wide ? 0x10 : 8), 0x4000, word, big);
      put(&bytes, 0x200 + entry + (wide ? 0x20 : 0x10), 0x100, word, big);
      FileLayout layout;
      ASSERT_EQ(read_layout(bytes, false, &layout), LAYOUT_READ);
      ASSERT_EQ(layout.loaded.count, 1);
      EXPECT_EQ(layout.loaded.ranges[0].offset, 0x300u);
      EXPECT_EQ(layout.loaded.ranges[0].size, 0x100u);
      EXPECT_EQ(layout.loaded.ranges[0].address, 0x4000u);
    }
  }
}

TEST(ElfLayout, PastItsCapacityTheLastRangeGrowsToTakeInTheRest) {
  std::vector<Section> sections;
  for (int i = 0; i < MAX_FILE_RANGES + 10; ++i) {
    // One-byte sections at every second offset never touch, so ranges can't be joined merely for
    // being adjacent.
    sections.push_back({PROGBITS, ALLOC, 0, static_cast<uint64_t>(0x100 + 2 * i), 1});
  }
  // The section table lies at 0x400; its 266 entries of 64 bytes follow.
  FileLayout layout;
  ASSERT_EQ(read_layout(elf(true, false, sections, 0x8000), false, &layout), LAYOUT_READ);
  ASSERT_EQ(layout.loaded.count, MAX_FILE_RANGES);
  const FileRange& last = layout.loaded.ranges[MAX_FILE_RANGES - 1];
  EXPECT_EQ(last.offset, 0x100u + 2 * (MAX_FILE_RANGES - 1));
  // The last range starts at 0x2FE and must end at 0x313, where section 265 ends: 21 bytes, made
  // up of 11 sections and the 10 gaps between them.
  EXPECT_EQ(last.offset + last.size, 0x100u + 2 * (MAX_FILE_RANGES + 9) + 1);
}

// A PE file: the DOS header pointing at 0x80, the COFF header, an optional
// header of 0xF0 bytes, then the sections.
Bytes pe(const std::vector<Section>& sections) {
  Bytes bytes(0x1000);
  bytes[0] = 'M';
  bytes[1] = 'Z';
  put(&bytes, 0x3C, 0x80, 4, false);
  memcpy(bytes.data() + 0x80, "PE\0\0", 4);
  // The COFF header follows the 4-byte signature, so the section count is at 0x80 + 4 + 2 and the
  // optional header's size at 0x80 + 4 + 16.
  put(&bytes, 0x86, sections.size(), 2, false);
  put(&bytes, 0x94, 0xF0, 2, false);
  for (size_t i = 0; i < sections.size(); ++i) {
    // Signature and COFF header take 24 bytes, so the first entry is at 0x188 and each takes 40.
    const size_t at = 0x80 + 24 + 0xF0 + i * 40;
    put(&bytes, at + 12, sections[i].address, 4, false);
    put(&bytes, at + 16, sections[i].size, 4, false);
    put(&bytes, at + 20, sections[i].offset, 4, false);
    put(&bytes, at + 36, sections[i].flags, 4, false);
  }
  return bytes;
}

TEST(PeLayout, SectionsThatAreNotDiscardableAreLoaded) {
  constexpr uint64_t READ_DATA = 0x40000040;
  constexpr uint64_t DISCARDABLE = 0x02000000;
  FileLayout layout;
  // The .bss entry has no bytes in the file and belongs to neither list. The optional header is
  // all zero, image base included, so the expected address is just the section's own.
  ASSERT_EQ(read_layout(pe({{0, 0x60000020, 0x1000, 0x400, 0x200},
                            {0, READ_DATA, 0x2000, 0x600, 0x100},
                            {0, READ_DATA, 0x3000, 0, 0},  // .bss
                            {0, READ_DATA | DISCARDABLE, 0x4000, 0x700, 0x80}}),
                        true, &layout),
            LAYOUT_READ);
  ASSERT_EQ(layout.loaded.count, 2);
  EXPECT_EQ(layout.loaded.ranges[1].offset, 0x600u);
  EXPECT_EQ(layout.loaded.ranges[1].address, 0x2000u);
  ASSERT_EQ(layout.unloaded.count, 1);
  EXPECT_EQ(layout.unloaded.ranges[0].offset, 0x700u);
}

TEST(PeLayout, AnMzFileWithoutAPeHeaderIsLoadedWholeAndABrokenOneIsMalformed) {
  FileLayout layout;
  Bytes dos = pe({});
  dos[0x80] = 'X';
  EXPECT_EQ(read_layout(dos, true, &layout), LAYOUT_NONE);
  // Too short to hold the field at 0x3C that points to the PE header, yet this counts as a plain
  // MZ file, not a malformed one.
  Bytes tiny = {'M', 'Z', 0x90, 0};
  EXPECT_EQ(read_layout(tiny, true, &layout), LAYOUT_NONE);
  // The section would end at 0xF00 + 0x200 = 0x1100, past the file's 0x1000 bytes.
  EXPECT_EQ(read_layout(pe({{0, 0x40000040, 0x1000, 0xF00, 0x200}}), true, &layout),
            LAYOUT_MALFORMED);
  Bytes many = pe({});
  // 65535 entries of 40 bytes need about 2.6 MB, so the table itself leaves the file.
  put(&many, 0x86, 0xFFFF, 2, false);
  EXPECT_EQ(read_layout(many, true, &layout), LAYOUT_MALFORMED);
}

}  // namespace
