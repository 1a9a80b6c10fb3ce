// Any project and version: the header written must hold a literal that reads
// back, unescaped, as the stamp, and the stamp must be the format cut at 1023.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "check.h"
#include "generate.h"

namespace {

// Binary mode keeps the bytes as they are on disk, so a header with "\r\n" line ends would fail
// the comparison with the expected start.
std::string read_file(const char* path) {
  std::string content;
  FILE* file = fopen(path, "rb");
  check(file != nullptr, "header readable");
  char chunk[4096];
  size_t read = 0;
  while ((read = fread(chunk, 1, sizeof chunk, file)) > 0) {
    content.append(chunk, read);
  }
  fclose(file);
  return content;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // project NUL version: the fields are zero-terminated strings of at most
  // 1023 bytes, as the reader hands them over.
  const std::string input(reinterpret_cast<const char*>(data), size);
  // With no zero byte, substr(0, npos) takes the whole input as the project and the version stays
  // empty.
  const size_t split = input.find('\0');
  std::string project = input.substr(0, split);
  std::string version = split == std::string::npos ? "" : input.substr(split + 1);
  // A second zero byte ends the version, as it would end a C string.
  version = version.substr(0, version.find('\0'));
  project = project.substr(0, LINE_CAPACITY - 1);
  version = version.substr(0, LINE_CAPACITY - 1);

  VersionConfig config;
  // The extra byte copies the terminating zero; after the cut above, that is at most LINE_CAPACITY
  // bytes.
  memcpy(config.project, project.c_str(), project.size() + 1);
  memcpy(config.version, version.c_str(), version.size() + 1);
  // A fixed time makes the suffix a constant: tm_mon counts from 0, so month 0, day 9, 09:38 reads
  // as 01090938.
  struct tm when = {};
  when.tm_year = 2020 - 1900;
  when.tm_mon = 0;
  when.tm_mday = 9;
  when.tm_hour = 9;
  when.tm_min = 38;
  char stamp[LINE_CAPACITY];
  const size_t length = make_build_stamp(config, when, stamp);
  // Project "a" and version "1" give "a_V1_01090938"; a project of 1023 bytes leaves no room for
  // the rest.
  const std::string expected =
      (project + "_V" + version + "_01090938").substr(0, LINE_CAPACITY - 1);
  check(std::string(stamp) == expected, "stamp is the format, cut at 1023 bytes");
  check(length == expected.size(), "reported length");

  check(write_version_header("fuzz_version.h", stamp), "header written");
  const std::string header = read_file("fuzz_version.h");
  const std::string start = "#pragma once\n\n#define CONFIG_VERSION \"";
  const std::string end = "\"\n";
  // Must come before the size subtractions below, which would wrap around on a shorter header.
  check(header.size() >= start.size() + end.size(), "header length");
  check(header.compare(0, start.size(), start) == 0, "header start");
  check(header.compare(header.size() - end.size(), end.size(), end) == 0, "header end");
  std::string literal;
  // Undoes the escaping between the quotes. The first checks see only unescaped characters,
  // because the character after a backslash is consumed in the same pass.
  for (size_t i = start.size(); i < header.size() - end.size(); ++i) {
    char c = header[i];
    check(c != '"', "no unescaped quote inside the literal");
    check(c != '?', "no bare question mark: it could start a trigraph");
    check((c & 0x80) == 0,
          "no byte from 0x80 up: the compiler's charset would decode it");
    check(c >= 0x20 && c != 0x7F, "no raw control byte inside the literal");
    if (c == '\\') {
      ++i;
      check(i < header.size() - end.size(), "no backslash before the closing quote");
      c = header[i];
      if (c >= '0' && c <= '7') {
        check(i + 2 < header.size() - end.size(), "three octal digits");
        int value = 0;
        // The digits "012" give 0, 1, then 10, a line feed. Three digits are required because a
        // shorter escape would swallow a digit that follows it in the stamp: byte 1 before the
        // text "2" must be \0012, not \12.
        for (size_t k = i; k < i + 3; ++k) {
          check(header[k] >= '0' && header[k] <= '7', "three octal digits");
          value = value * 8 + (header[k] - '0');
        }
        // The upper limit also refuses \400 and above, which do not fit in a byte.
        check(value < 0x20 || value == 0x7F || (value >= 0x80 && value <= 0xFF),
              "octal escapes only for control bytes and bytes from 0x80");
        // Stops on the last digit; the loop's own increment moves past it.
        i += 2;
        c = static_cast<char>(value);
      } else {
        check(c == '"' || c == '\\' || c == '?',
              "only quotes, backslashes and ? escaped");
      }
    }
    literal += c;
  }
  check(literal == expected, "the literal reads back as the stamp");
  return 0;
}
