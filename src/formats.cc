#include "formats.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "loaded.h"
#include "path.h"
#include "platform.h"

namespace {

constexpr size_t CHUNK = 1 << 16;

// Extensions, lower case, of files that carry no program bytes.
constexpr const char* NO_PROGRAM_EXTENSIONS[] = {
    ".map", ".lst",   ".lss",    ".sym",  ".dis", ".txt",  ".log", ".sig",
    ".asc", ".gpg",   ".sha256", ".sha1", ".md5", ".json", ".xml", ".pdb",
    ".dbg", ".debug", ".d",      ".html", ".csv", ".md",
};

bool same_lower(const char* extension, const char* lower) {
  for (; *extension != '\0' && *lower != '\0'; ++extension, ++lower) {
    const char c = (*extension >= 'A' && *extension <= 'Z')
                       ? static_cast<char>(*extension - 'A' + 'a')
                       : *extension;
    if (c != *lower) {
      return false;
    }
  }
  return *extension == *lower;
}

// Each byte's value as a hex digit, or -1: a table, as a HEX file of
// megabytes is mostly digits.
struct HexDigits {
  signed char value[256];
  constexpr HexDigits() : value() {
    for (int c = 0; c < 256; ++c) {
      value[c] = static_cast<signed char>(
          c >= '0' && c <= '9'
              ? c - '0'
              : (c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1)));
    }
  }
};
constexpr HexDigits HEX_DIGITS;

int hex_digit(unsigned char c) {
  return HEX_DIGITS.value[c];
}

// Decodes the hex pairs of `text` into `bytes` and adds them up into `sum`;
// false on an odd count or a byte that is no hex digit.
bool decode_hex(const unsigned char* text, size_t length, unsigned char* bytes,
                unsigned char* sum) {
  if (length % 2 != 0) {
    return false;
  }
  int bad = 0;
  unsigned total = 0;
  for (size_t i = 0; i < length; i += 2) {
    const int high = HEX_DIGITS.value[text[i]];
    const int low = HEX_DIGITS.value[text[i + 1]];
    bad |= high | low;
    const unsigned byte = static_cast<unsigned>((high & 15) << 4 | (low & 15));
    bytes[i / 2] = static_cast<unsigned char>(byte);
    total += byte;
  }
  *sum = static_cast<unsigned char>(total);
  return bad >= 0;
}

bool all_hex(const unsigned char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (hex_digit(text[i]) < 0) {
      return false;
    }
  }
  return true;
}

uint32_t little_endian(const unsigned char* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

constexpr size_t UF2_BLOCK = 512;
constexpr size_t UF2_PAYLOAD = 476;
constexpr uint32_t UF2_MAGIC_START0 = 0x0A324655;
constexpr uint32_t UF2_MAGIC_START1 = 0x9E5D5157;
constexpr uint32_t UF2_MAGIC_END = 0x0AB16F30;
constexpr uint32_t UF2_NOT_MAIN_FLASH = 0x00000001;

bool is_uf2_block(const unsigned char* block) {
  return little_endian(block) == UF2_MAGIC_START0 &&
         little_endian(block + 4) == UF2_MAGIC_START1 &&
         little_endian(block + UF2_BLOCK - 4) == UF2_MAGIC_END &&
         little_endian(block + 16) <= UF2_PAYLOAD;
}

// The first line of `head`, without its line end.
size_t first_line(const unsigned char* head, size_t length) {
  const void* end = memchr(head, '\n', length);
  size_t line = end != nullptr
                    ? static_cast<size_t>(static_cast<const unsigned char*>(end) - head)
                    : length;
  if (line > 0 && head[line - 1] == '\r') {
    --line;
  }
  return line;
}

ImageFormat detect(const unsigned char* head, size_t length) {
  if (length >= 4 && memcmp(head,
                            "\x7f"
                            "ELF",
                            4) == 0) {
    return FORMAT_ELF;
  }
  if (length >= 2 && head[0] == 'M' && head[1] == 'Z') {
    return FORMAT_PE;
  }
  if (length >= UF2_BLOCK && is_uf2_block(head)) {
    return FORMAT_UF2;
  }
  const size_t line = first_line(head, length);
  if (line >= 11 && head[0] == ':' && all_hex(head + 1, line - 1)) {
    return FORMAT_INTEL_HEX;
  }
  if (line >= 8 && head[0] == 'S' && head[1] >= '0' && head[1] <= '9' &&
      all_hex(head + 2, line - 2)) {
    return FORMAT_SREC;
  }
  return FORMAT_RAW;
}

// A file read a chunk at a time.
struct Chunks {
  FILE* file;
  unsigned char bytes[CHUNK];
  size_t length;
};

bool next_chunk(Chunks* chunks) {
  chunks->length = fread(chunks->bytes, 1, CHUNK, chunks->file);
  return chunks->length > 0;
}

ProgramRead read_raw(Chunks* chunks, StampScanner* scanner) {
  do {
    scanner_feed(scanner, chunks->bytes, chunks->length);
    if (scanner_done(scanner)) {
      return PROGRAM_READ;
    }
  } while (next_chunk(chunks));
  scanner_break(scanner);
  return ferror(chunks->file) ? PROGRAM_UNOPENED : PROGRAM_READ;
}

// Where the data of a record goes: bytes at an address, fed to the scanner
// as one run while the addresses follow on.
struct Records {
  StampScanner* scanner;
  uint32_t next;  // the address after the last data fed
  uint32_t base;  // Intel HEX: the segment or linear base
  bool ended;     // the end record was read: nothing after it counts
};

void feed_at(Records* records, uint32_t address, const unsigned char* data,
             size_t count) {
  if (address != records->next) {
    scanner_break(records->scanner);
  }
  scanner_feed(records->scanner, data, count);
  records->next = address + static_cast<uint32_t>(count);
}

// ":" count, address, type, data, checksum; every byte of the record adds up
// to zero.
bool read_hex_record(const unsigned char* line, size_t length, Records* records) {
  unsigned char record[LINE_CAPACITY / 2];
  unsigned char sum = 0;
  if (length < 11 || length >= LINE_CAPACITY || line[0] != ':' ||
      !decode_hex(line + 1, length - 1, record, &sum)) {
    return false;
  }
  const size_t count = (length - 1) / 2;
  const size_t data = record[0];
  if (sum != 0 || count != data + 5) {
    return false;
  }
  const uint32_t offset = static_cast<uint32_t>(record[1]) << 8 | record[2];
  switch (record[3]) {
    case 0x00:
      feed_at(records, records->base + offset, record + 4, data);
      return true;
    case 0x01:
      records->ended = true;
      return true;
    case 0x02:
    case 0x04:
      if (data != 2) {
        return false;
      }
      records->base = (static_cast<uint32_t>(record[4]) << 8 | record[5])
                      << (record[3] == 0x02 ? 4 : 16);
      return true;
    case 0x03:
    case 0x05:
      return true;
    default:
      return false;
  }
}

// "S", the type, count, address, data, checksum; the bytes after the type add
// up to 0xFF.
bool read_srec_record(const unsigned char* line, size_t length, Records* records) {
  unsigned char record[LINE_CAPACITY / 2];
  unsigned char sum = 0;
  if (length < 8 || length >= LINE_CAPACITY || line[0] != 'S' ||
      !decode_hex(line + 2, length - 2, record, &sum)) {
    return false;
  }
  const size_t count = (length - 2) / 2;
  if (sum != 0xFF || record[0] != count - 1) {
    return false;
  }
  size_t address_length = 0;
  switch (line[1]) {
    case '1':
    case '2':
    case '3':
      address_length = static_cast<size_t>(line[1] - '0') + 1;
      break;
    case '0':
    case '5':
    case '6':
      return true;
    case '7':
    case '8':
    case '9':
      records->ended = true;
      return true;
    default:
      return false;
  }
  if (count < 1 + address_length + 1) {
    return false;
  }
  uint32_t address = 0;
  for (size_t i = 0; i < address_length; ++i) {
    address = address << 8 | record[1 + i];
  }
  feed_at(records, address, record + 1 + address_length, count - 2 - address_length);
  return true;
}

// Every line of the file to `read_record`, a line that spans two chunks
// gathered first.
ProgramRead read_records(Chunks* chunks, StampScanner* scanner,
                         bool (*read_record)(const unsigned char*, size_t, Records*),
                         size_t* where) {
  Records records = {scanner, 0, 0, false};
  unsigned char gathered[LINE_CAPACITY];
  size_t gathered_length = 0;
  size_t line_number = 0;
  bool more = true;
  while (more && !records.ended && !scanner_done(scanner)) {
    const unsigned char* at = chunks->bytes;
    const unsigned char* end = at + chunks->length;
    while (at < end && !records.ended) {
      const unsigned char* feed = static_cast<const unsigned char*>(
          memchr(at, '\n', static_cast<size_t>(end - at)));
      const size_t part = static_cast<size_t>((feed != nullptr ? feed : end) - at);
      const unsigned char* line = at;
      size_t length = part;
      if (gathered_length > 0 || feed == nullptr) {
        if (gathered_length + part >= sizeof gathered) {
          *where = line_number + 1;
          return PROGRAM_MALFORMED;
        }
        memcpy(gathered + gathered_length, at, part);
        gathered_length += part;
        line = gathered;
        length = gathered_length;
      }
      if (feed == nullptr) {
        break;  // the line goes on in the next chunk
      }
      at = feed + 1;
      gathered_length = 0;
      ++line_number;
      if (length > 0 && line[length - 1] == '\r') {
        --length;
      }
      if (length > 0 && !read_record(line, length, &records)) {
        *where = line_number;
        return PROGRAM_MALFORMED;
      }
    }
    more = next_chunk(chunks);
    if (!more && gathered_length > 0 && !records.ended) {
      // A last line without a line end.
      ++line_number;
      size_t length = gathered_length;
      if (gathered[length - 1] == '\r') {
        --length;
      }
      if (length > 0 && !read_record(gathered, length, &records)) {
        *where = line_number;
        return PROGRAM_MALFORMED;
      }
    }
  }
  scanner_break(scanner);
  return ferror(chunks->file) ? PROGRAM_UNOPENED : PROGRAM_READ;
}

// A UF2 block's place in the flash and in the file.
struct Uf2Block {
  uint32_t address;
  uint32_t index;
};

// Blocks a UF2 file may hold for a second, ordered pass: 32 MiB of flash in
// blocks of 256 bytes.
constexpr size_t MAX_UF2_BLOCKS = 1 << 17;

int by_address(const void* a, const void* b) {
  const uint32_t x = static_cast<const Uf2Block*>(a)->address;
  const uint32_t y = static_cast<const Uf2Block*>(b)->address;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// A block's payload at its address; blocks that are not for the main flash
// (a file container's) carry none of the program.
bool feed_uf2_block(const unsigned char* block, Records* records) {
  if (!is_uf2_block(block)) {
    return false;
  }
  if ((little_endian(block + 8) & UF2_NOT_MAIN_FLASH) == 0) {
    feed_at(records, little_endian(block + 12), block + 32, little_endian(block + 16));
  }
  return true;
}

// The blocks in the file's order first; where they come in another order
// (a tool may write them so), a second pass in the order of their addresses
// finds what straddles two blocks.
ProgramRead read_uf2(Chunks* chunks, StampScanner* scanner, size_t* where) {
  static Uf2Block blocks[MAX_UF2_BLOCKS];
  Records records = {scanner, 0, 0, false};
  size_t count = 0;
  bool ordered = true;
  uint32_t last = 0;
  do {
    if (chunks->length % UF2_BLOCK != 0) {
      *where = count + chunks->length / UF2_BLOCK + 1;
      return PROGRAM_MALFORMED;
    }
    for (size_t at = 0; at < chunks->length; at += UF2_BLOCK, ++count) {
      const unsigned char* block = chunks->bytes + at;
      if (!feed_uf2_block(block, &records)) {
        *where = count + 1;
        return PROGRAM_MALFORMED;
      }
      const uint32_t address = little_endian(block + 12);
      ordered = ordered && (count == 0 || address >= last);
      last = address;
      if (count < MAX_UF2_BLOCKS) {
        blocks[count] = Uf2Block{address, static_cast<uint32_t>(count)};
      }
    }
  } while (!scanner_done(scanner) && next_chunk(chunks));
  scanner_break(scanner);
  if (ferror(chunks->file)) {
    return PROGRAM_UNOPENED;
  }
  if (ordered || scanner_done(scanner) || count > MAX_UF2_BLOCKS) {
    return PROGRAM_READ;
  }
  qsort(blocks, count, sizeof blocks[0], by_address);
  records.next = 0;
  for (size_t i = 0; i < count && !scanner_done(scanner); ++i) {
    unsigned char block[UF2_BLOCK];
    if (!seek_stream(chunks->file, blocks[i].index * UF2_BLOCK) ||
        fread(block, 1, UF2_BLOCK, chunks->file) != UF2_BLOCK) {
      return PROGRAM_UNOPENED;
    }
    feed_uf2_block(block, &records);
  }
  scanner_break(scanner);
  return PROGRAM_READ;
}

// The bytes of each range, a run of its own unless its address follows on
// from the last.
ProgramRead read_ranges(Chunks* chunks, const FileRanges& ranges, StampScanner* scanner) {
  Records records = {scanner, 0, 0, false};
  for (int i = 0; i < ranges.count && !scanner_done(scanner); ++i) {
    const FileRange& range = ranges.ranges[i];
    if (!seek_stream(chunks->file, range.offset)) {
      return PROGRAM_UNOPENED;
    }
    uint64_t left = range.size;
    uint64_t address = range.address;
    while (left > 0 && !scanner_done(scanner)) {
      const size_t want = left < CHUNK ? static_cast<size_t>(left) : CHUNK;
      const size_t read = fread(chunks->bytes, 1, want, chunks->file);
      if (read != want) {
        return PROGRAM_UNOPENED;
      }
      feed_at(&records, static_cast<uint32_t>(address), chunks->bytes, read);
      left -= read;
      address += read;
    }
  }
  scanner_break(scanner);
  return PROGRAM_READ;
}

// An ELF or PE file: the loaded bytes, or the others; a file of no layout
// of its own, all of them (or none).
ProgramRead read_layout(Chunks* chunks, ImageFormat format, ProgramBytes which,
                        StampScanner* scanner) {
  static FileLayout layout;
  long long size = 0;
  if (!stream_size(chunks->file, &size)) {
    return PROGRAM_UNOPENED;
  }
  const LayoutRead read =
      format == FORMAT_ELF
          ? read_elf_layout(chunks->file, static_cast<uint64_t>(size), &layout)
          : read_pe_layout(chunks->file, static_cast<uint64_t>(size), &layout);
  if (read == LAYOUT_MALFORMED) {
    return PROGRAM_MALFORMED;
  }
  if (read == LAYOUT_NONE) {
    return which == LOADED_BYTES ? read_raw(chunks, scanner) : PROGRAM_READ;
  }
  return read_ranges(chunks, which == LOADED_BYTES ? layout.loaded : layout.unloaded,
                     scanner);
}

}  // namespace

const char* format_name(ImageFormat format) {
  switch (format) {
    case FORMAT_ELF:
      return "ELF";
    case FORMAT_PE:
      return "PE";
    case FORMAT_INTEL_HEX:
      return "Intel HEX";
    case FORMAT_SREC:
      return "S-record";
    case FORMAT_UF2:
      return "UF2";
    case FORMAT_NO_PROGRAM:
      return "no program bytes";
    case FORMAT_RAW:
      break;
  }
  return "raw";
}

bool holds_no_program(const char* path) {
  const char* extension = file_extension(path, HOST_PATH_STYLE);
  for (const char* known : NO_PROGRAM_EXTENSIONS) {
    if (same_lower(extension, known)) {
      return true;
    }
  }
  return false;
}

bool is_empty_file(const char* path) {
  FILE* file = open_file(path, "rb");
  long long size = -1;
  if (file != nullptr) {
    stream_size(file, &size);
    fclose(file);
  }
  return size == 0;
}

ImageFormat format_of_file(const char* path) {
  FILE* file = open_file(path, "rb");
  if (file == nullptr) {
    return FORMAT_RAW;
  }
  static unsigned char head[4096];
  const size_t length = fread(head, 1, sizeof head, file);
  fclose(file);
  return detect(head, length);
}

FileLook look_into(const char* path, const char* named, const char* expected,
                   bool by_shape) {
  static StampScanner scanner;
  static StampsFound found;
  static StampsFound outside;
  scanner_begin(&scanner, expected, by_shape, &found);
  FileLook look = {PROGRAM_READ, FORMAT_RAW, 0, &found, false};
  look.read =
      read_program(path, named, LOADED_BYTES, &look.format, &scanner, &look.where);
  const bool missed = expected != nullptr ? !found.expected_found : found.count == 0;
  if (look.read == PROGRAM_READ && missed &&
      (look.format == FORMAT_ELF || look.format == FORMAT_PE)) {
    // Only to say why: a build whose program lost the stamp may still carry
    // it in its debug information.
    ImageFormat format;
    size_t where;
    scanner_begin(&scanner, expected, by_shape, &outside);
    look.outside_loaded = read_program(path, named, UNLOADED_BYTES, &format, &scanner,
                                       &where) == PROGRAM_READ &&
                          (outside.expected_found || outside.count > 0);
  }
  return look;
}

ProgramRead read_program(const char* path, const char* named, ProgramBytes which,
                         ImageFormat* format, StampScanner* scanner, size_t* where) {
  static Chunks chunks;
  *format = FORMAT_RAW;
  *where = 0;
  chunks.file = open_file(path, "rb");
  if (chunks.file == nullptr) {
    return PROGRAM_UNOPENED;
  }
  ProgramRead read = PROGRAM_READ;
  next_chunk(&chunks);
  if (ferror(chunks.file)) {
    read = PROGRAM_UNOPENED;
  } else if (holds_no_program(named)) {
    *format = FORMAT_NO_PROGRAM;
  } else {
    *format = detect(chunks.bytes, chunks.length);
    switch (*format) {
      case FORMAT_INTEL_HEX:
        read = read_records(&chunks, scanner, read_hex_record, where);
        break;
      case FORMAT_SREC:
        read = read_records(&chunks, scanner, read_srec_record, where);
        break;
      case FORMAT_UF2:
        read = read_uf2(&chunks, scanner, where);
        break;
      case FORMAT_ELF:
      case FORMAT_PE:
        read = read_layout(&chunks, *format, which, scanner);
        break;
      default:
        read = read_raw(&chunks, scanner);
        break;
    }
  }
  fclose(chunks.file);
  return read;
}

const char* where_malformed(const FileLook& look, const char* path, char* text,
                            size_t capacity) {
  if (look.format == FORMAT_ELF || look.format == FORMAT_PE) {
    snprintf(text, capacity, "%s headers%s%s", format_name(look.format),
             path != nullptr ? ": " : "", path != nullptr ? path : "");
  } else {
    snprintf(text, capacity, "%s at %s %lu%s%s", format_name(look.format),
             look.format == FORMAT_UF2 ? "block" : "line",
             static_cast<unsigned long>(look.where), path != nullptr ? ": " : "",
             path != nullptr ? path : "");
  }
  return text;
}

// The stamp must be inside every file named after it that carries program
// bytes, or the name would promise what the file does not hold: a stamp the
// linker dropped, an object compiled from another header.
bool holds_stamp(const char* source, const char* stamp, const char* shown) {
  FileLook look = look_into(source, source, stamp, false);
  const char* name = shown != nullptr ? shown : source;
  if (look.read == PROGRAM_READ &&
      (look.format == FORMAT_NO_PROGRAM || look.found->expected_found)) {
    return true;
  }
  // The message's fixed start, then what this file gives it.
  char detail[PATH_CAPACITY + 2 * LINE_CAPACITY];
  if (look.read == PROGRAM_UNOPENED) {
    report_failure("Failed to open ", source);
  } else if (look.read == PROGRAM_MALFORMED) {
    report_failure("Malformed ", where_malformed(look, name, detail, sizeof detail));
  } else if (look.outside_loaded) {
    snprintf(detail, sizeof detail,
             "%s in the loaded bytes of %s (%s); one in debug information", stamp, name,
             format_name(look.format));
    report_failure("No stamp ", detail);
  } else {
    // Which stamp it holds instead, if any: a stale object shows that way;
    // an empty file (a step that wrote nothing) is said to be one.
    look = look_into(source, source, nullptr, true);
    const bool other = look.found->count > 0;
    snprintf(detail, sizeof detail, "%s in %s (%s)%s%s", stamp, name,
             is_empty_file(source) ? "empty" : format_name(look.format),
             other ? ", which holds " : "", other ? look.found->stamps[0] : "");
    report_failure("No stamp ", detail);
  }
  return false;
}
