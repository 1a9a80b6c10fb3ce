/*
 * Checks how the program bytes of a file are found and decoded, by building small Intel HEX,
 * S-record, ELF and raw files and looking each one up for a fixed stamp. The record builders
 * compute valid counts and checksums, so a case breaks one only by passing a wrong count or
 * overwriting digits. The tables of cases go through a helper that writes the bytes to a temporary
 * file, looks into it and copies the outcome out before the next look reuses the scanner's result.
 * The ELF file is written by hand instead, because its offsets lie past 4 GiB, and the extension
 * check works on path strings alone.
 */
#include "formats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform.h"

namespace {

// An array rather than a pointer, so that sizeof STAMP - 1 gives its 19 bytes without the NUL.
const char STAMP[] = "ABC_V1.0.2_01090938";

// A file of `bytes` in the test's temporary directory, by `name`.
std::string write_file(const std::string& name, const std::string& bytes) {
  // The name comes last so that its extension stays the file's own. A second case with the same
  // name overwrites the first one's file.
  const std::string path = testing::TempDir() + "formats_test_" + name;
  // Binary mode keeps LF and CR LF line ends as the case spells them; text mode on Windows would
  // turn each LF into CR LF.
  FILE* file = fopen(path.c_str(), "wb");
  EXPECT_NE(file, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
  return path;
}

// Only the low eight bits are written. The record builders rely on this: an address needs no mask
// for its low byte, and a HEX checksum of 256 comes out as 00.
std::string hex_byte(unsigned value) {
  static const char digits[] = "0123456789ABCDEF";
  return std::string(1, digits[(value >> 4) & 15]) + digits[value & 15];
}

// An Intel HEX record: count, address, type, data, checksum. `count` other
// than -1 writes that count whatever the data's length.
std::string hex_record(unsigned type, unsigned address, const std::string& data,
                       int count = -1) {
  const unsigned n =
      count < 0 ? static_cast<unsigned>(data.size()) : static_cast<unsigned>(count);
  // The written count enters the sum, so a record with a wrong count still has a checksum that
  // agrees with that count.
  unsigned sum = n + (address >> 8) + (address & 255) + type;
  std::string line =
      ":" + hex_byte(n) + hex_byte(address >> 8) + hex_byte(address) + hex_byte(type);
  for (const unsigned char c : data) {
    line += hex_byte(c);
    sum += c;
  }
  // The two's complement of the sum, which brings all the bytes of a record to 0 modulo 256. For
  // the end record the sum is 1, giving ":00000001FF".
  return line + hex_byte(256 - (sum & 255)) + "\n";
}

// An S-record of `type` ('1', '2' or '3' for data with 2, 3 or 4 address
// bytes; '9', '8', '7' ends; '0', '5' carry none).
std::string srec(char type, unsigned address, const std::string& data, int count = -1) {
  const int address_length =
      type == '1' || type == '9'
          ? 2
          : (type == '2' || type == '8' ? 3 : (type == '0' || type == '5' ? 2 : 4));
  // The count covers the address, the data and the checksum byte: an S1 record of one data byte
  // has 2 + 1 + 1 = 4.
  const unsigned n = count < 0 ? static_cast<unsigned>(address_length + data.size() + 1)
                               : static_cast<unsigned>(count);
  unsigned sum = n;
  std::string line = std::string("S") + type + hex_byte(n);
  for (int i = address_length - 1; i >= 0; --i) {
    const unsigned byte = (address >> (8 * i)) & 255;
    line += hex_byte(byte);
    sum += byte;
  }
  for (const unsigned char c : data) {
    line += hex_byte(c);
    sum += c;
  }
  // The ones' complement of the sum, unlike HEX. S1 at address 0 with "x" sums to 04 + 78 = 7C, so
  // the checksum is 83.
  return line + hex_byte(255 - (sum & 255)) + "\n";
}

struct Read {
  ProgramRead read;
  ImageFormat format;
  size_t where;
  bool found;
};

Read read(const std::string& name, const std::string& bytes) {
  const std::string path = write_file(name, bytes);
  const FileLook look = look_into(path.c_str(), path.c_str(), STAMP, false);
  // The flag is copied because look.found points into the one scanner's result, which the next
  // look overwrites.
  return Read{look.read, look.format, look.where, look.found->expected_found};
}

// The stamp cut in two, "ABC_V1.0." and "2_01090938". It is found only if the second part follows
// at the address 9 past the first, with no break between them.
const std::string FIRST(STAMP, 9);
const std::string REST(STAMP + 9);

// A file of a record format, how its read goes and whether the stamp is in
// its program bytes.
struct RecordCase {
  const char* what;
  std::string text;
  ProgramRead read;
  size_t where;
  bool found;
};

// The array is taken by reference so that N is deduced from the table. The checks are EXPECT, so
// one failing case does not hide the later ones, and `what` names it.
template <size_t N>
void expect_reads(const char* name, ImageFormat format, const RecordCase (&cases)[N]) {
  for (const RecordCase& c : cases) {
    const Read r = read(name, c.text);
    EXPECT_EQ(r.format, format) << c.what;
    EXPECT_EQ(r.read, c.read) << c.what;
    EXPECT_EQ(r.where, c.where) << c.what;
    EXPECT_EQ(r.found, c.found) << c.what;
  }
}

TEST(IntelHexTest, RecordsDecodedAcrossTheExtendedAddressesAndTheirEnds) {
  const std::string end = hex_record(1, 0, "");
  // FIRST at 0xFFF7 ends right before 0x10000. The linear base 0x0001 shifted by 16 and the
  // segment base 0x1000 shifted by 4 both put REST there, while the segment base 0x0001 puts it at
  // 0x10, apart from FIRST. A record has 11 characters besides its data digits and line end, hence
  // the cut and the insertion at 11 + 2 * 19. The bad checksum comes from overwriting the first
  // data byte, at character 9.
  const RecordCase cases[] = {
      {"one record", hex_record(0, 0x100, STAMP) + end, PROGRAM_READ, 0, true},
      {"spanning two records", hex_record(0, 0, FIRST) + hex_record(0, 9, REST) + end,
       PROGRAM_READ, 0, true},
      {"records apart", hex_record(0, 0, FIRST) + hex_record(0, 0x40, REST) + end,
       PROGRAM_READ, 0, false},
      // Past 64 KiB: a linear base (type 04) shifts by 16, a segment base (02) by
      // 4; the stamp runs on across 0x10000 only where the base is applied.
      {"a linear base",
       hex_record(0, 0x10000 - 9, FIRST) + hex_record(4, 0, std::string("\0\1", 2)) +
           hex_record(0, 0, REST) + end,
       PROGRAM_READ, 0, true},
      {"a segment base",
       hex_record(0, 0x10000 - 9, FIRST) + hex_record(2, 0, std::string("\x10\0", 2)) +
           hex_record(0, 0, REST) + end,
       PROGRAM_READ, 0, true},
      {"a segment base that is no linear one",
       hex_record(0, 0x10000 - 9, FIRST) + hex_record(2, 0, std::string("\0\1", 2)) +
           hex_record(0, 0, REST) + end,
       PROGRAM_READ, 0, false},
      {"start addresses",
       hex_record(3, 0, std::string(4, '\0')) + hex_record(5, 0, std::string(4, '\0')) +
           hex_record(0, 0, STAMP) + end,
       PROGRAM_READ, 0, true},
      {"after the end record", hex_record(0, 0, "x") + end + hex_record(0, 1, STAMP),
       PROGRAM_READ, 0, false},
      {"the last line with no line end",
       hex_record(0, 0, "x") + hex_record(0, 1, STAMP).substr(0, 11 + 2 * strlen(STAMP)),
       PROGRAM_READ, 0, true},
      {"CR LF line ends",
       hex_record(0, 0, STAMP).insert(11 + 2 * strlen(STAMP), "\r") + end, PROGRAM_READ,
       0, true},
      {"a count the data does not match",
       hex_record(0, 0, "x") + hex_record(0, 1, STAMP, 4) + end, PROGRAM_MALFORMED, 2,
       false},
      {"a bad checksum", hex_record(0, 0, STAMP).replace(9, 2, "00") + end,
       PROGRAM_MALFORMED, 1, false},
      {"a base of three bytes", hex_record(4, 0, std::string(3, '\0')) + end,
       PROGRAM_MALFORMED, 1, false},
      {"an unknown type", hex_record(0, 0, "x") + hex_record(6, 0, "") + end,
       PROGRAM_MALFORMED, 2, false},
      {"no hex digit", hex_record(0, 0, "x") + ":01000000GG00\n" + end, PROGRAM_MALFORMED,
       2, false},
  };
  expect_reads("intel.hex", FORMAT_INTEL_HEX, cases);
}

TEST(SrecTest, EachAddressLengthTheEndRecordsAndMalformedOnes) {
  // Two address bytes put the data at character 8, where the bad checksum case overwrites it.
  // "S4030000FC" has a right count and checksum (FF - 03 = FC), so its type alone is at fault. The
  // S3 record declares 3 bytes where its address and checksum need 5. A file cut before its last
  // line end also lacks an end record, and still reads well.
  const RecordCase cases[] = {
      {"S1 records",
       srec('0', 0, "hdr") + srec('1', 0, FIRST) + srec('1', 9, REST) + srec('9', 0, ""),
       PROGRAM_READ, 0, true},
      {"S2 records",
       srec('2', 0x10000, FIRST) + srec('2', 0x10009, REST) + srec('8', 0, ""),
       PROGRAM_READ, 0, true},
      {"S3 records",
       srec('3', 0x8000000, FIRST) + srec('3', 0x8000009, REST) + srec('7', 0, ""),
       PROGRAM_READ, 0, true},
      {"records apart", srec('1', 0, FIRST) + srec('1', 0x20, REST) + srec('9', 0, ""),
       PROGRAM_READ, 0, false},
      {"a count record", srec('1', 0, STAMP) + srec('5', 1, "") + srec('9', 0, ""),
       PROGRAM_READ, 0, true},
      {"after the end record", srec('1', 0, "x") + srec('9', 0, "") + srec('1', 1, STAMP),
       PROGRAM_READ, 0, false},
      {"the last line with no line end",
       srec('1', 0, "x") + srec('1', 1, STAMP).substr(0, 10 + 2 * strlen(STAMP)),
       PROGRAM_READ, 0, true},
      {"a count the data does not match", srec('1', 0, "x") + srec('1', 1, STAMP, 5),
       PROGRAM_MALFORMED, 2, false},
      {"a bad checksum", srec('1', 0, "x") + srec('1', 1, STAMP).replace(8, 2, "00"),
       PROGRAM_MALFORMED, 2, false},
      {"an unknown type", srec('1', 0, "x") + "S4030000FC\n", PROGRAM_MALFORMED, 2,
       false},
      {"too short for its address", srec('1', 0, "x") + srec('3', 0, "", 3),
       PROGRAM_MALFORMED, 2, false},
  };
  expect_reads("motorola.srec", FORMAT_SREC, cases);
}

// A program past 4 GiB, as a large build's debug information puts its
// section table: each header and the stamp's section are read where they
// lie, not at their offset cut to 32 bits. The file is sparse.
TEST(ElfPast4GiBTest, TheSectionTableAndALoadedSectionThereAreRead) {
  // Exactly 2^32, so an offset cut to 32 bits would land at 0x1000 or 0x100, in the gap after the
  // header, where neither the table nor the stamp lies.
  const uint64_t far = uint64_t{1} << 32;
  const std::string path = testing::TempDir() + "formats_test_far.elf";
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  // The bytes after the magic select 64-bit fields and little-endian order, which fix the field
  // offsets below and the byte order `put` writes. The rest stays zero, so there are no program
  // headers and the section table alone leads to the stamp.
  unsigned char header[64] = {0x7f, 'E', 'L', 'F', 2, 1, 1};
  const auto put = [](unsigned char* at, uint64_t value, int length) {
    for (int i = 0; i < length; ++i) {
      at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
  };
  put(header + 0x28, far + 0x1000, 8);  // the section table
  put(header + 0x3A, 64, 2);
  put(header + 0x3C, 2, 2);
  unsigned char table[128] = {};  // the null section, then the stamp's
  put(table + 64 + 4, 1, 4);      // PROGBITS
  // Without this flag the section would not count as loaded, and the stamp would belong to the
  // file's other bytes.
  put(table + 64 + 8, 2, 8);      // allocated
  put(table + 64 + 0x10, 0x8000, 8);
  put(table + 64 + 0x18, far + 0x100, 8);
  put(table + 64 + 0x20, sizeof STAMP - 1, 8);
  EXPECT_EQ(fwrite(header, 1, sizeof header, file), sizeof header);
  ASSERT_TRUE(seek_stream(file, far + 0x100));
  EXPECT_EQ(fwrite(STAMP, 1, sizeof STAMP - 1, file), sizeof STAMP - 1);
  ASSERT_TRUE(seek_stream(file, far + 0x1000));
  EXPECT_EQ(fwrite(table, 1, sizeof table, file), sizeof table);
  // Closing flushes the buffered table to disk, which must happen before the file is looked into.
  ASSERT_EQ(fclose(file), 0);
  const FileLook look = look_into(path.c_str(), path.c_str(), STAMP, false);
  // Removed before the checks, so a failing one does not leave a file of over 4 GiB apparent size
  // behind.
  remove(path.c_str());
  EXPECT_EQ(look.read, PROGRAM_READ);
  EXPECT_EQ(look.format, FORMAT_ELF);
  EXPECT_TRUE(look.found->expected_found);
  EXPECT_FALSE(look.outside_loaded);
}

// What a build puts beside its images, in any case, is not looked into; a
// program is, whatever its name holds besides.
TEST(HoldsNoProgramTest, FilesBesideAnImageAgainstPrograms) {
  // Only the last extension counts, whole and in any case: "app.bin.sig" is a signature,
  // "app.mapx" is no map. A dot in a directory name or at the start of the file name begins no
  // extension, as "out.map/app" and ".map" show.
  const struct {
    const char* path;
    bool no_program;
  } cases[] = {
      {"out/app.map", true},  {"OUT/APP.MAP", true}, {"app.lst", true},
      {"app.bin.sig", true},  {"app.SHA256", true},  {"app.pdb", true},
      {"app.d", true},        {"app.bin", false},    {"app.elf", false},
      {"app.hex", false},     {"app.uf2", false},    {"app", false},
      {"map", false},         {"app.mapx", false},   {"app.md.bin", false},
      {"out.map/app", false}, {".map", false},       {"app.with_bootloader.hex", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(holds_no_program(c.path), c.no_program) << c.path;
  }
}

TEST(DetectTest, TheFormatByTheFirstBytes) {
  // A first character or two that merely resembles a record, as in ":not hex ", must fall back to
  // raw, so that the stamp behind it is still found.
  const struct {
    std::string bytes;
    ImageFormat format;
  } cases[] = {
      {hex_record(0, 0, STAMP), FORMAT_INTEL_HEX},
      {srec('1', 0, STAMP), FORMAT_SREC},
      {std::string("MZ") + STAMP, FORMAT_PE},
      {std::string(":not hex ") + STAMP, FORMAT_RAW},
      {std::string("S1 not a record ") + STAMP, FORMAT_RAW},
      {STAMP, FORMAT_RAW},
  };
  for (const auto& c : cases) {
    // One name for every case, so the differing formats can only come from the bytes.
    const Read r = read("detect.bin", c.bytes);
    EXPECT_EQ(r.format, c.format) << c.bytes;
    EXPECT_TRUE(r.found) << c.bytes;
  }
}

}  // namespace
