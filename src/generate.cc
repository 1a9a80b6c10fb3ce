#include "generate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform.h"
#include "version_config.h"

namespace {

const char HEADER_START[] = "#pragma once\n\n#define CONFIG_VERSION \"";
const char HEADER_END[] = "\"\n";

// True when `path` holds exactly `length` bytes, equal to `bytes`.
bool file_holds(const char* path, const char* bytes, size_t length) {
  FILE* file = open_file(path, "rb");
  if (file == nullptr) {
    return false;
  }
  // One byte more than expected tells a longer file apart.
  char present[HEADER_CAPACITY + 1];
  const size_t read = fread(present, 1, sizeof present, file);
  fclose(file);
  return read == length && memcmp(present, bytes, length) == 0;
}

// Writes `length` bytes to `path`, truncating it. A file that already holds
// them is left alone, so that its time stamp does not make the build recompile
// everything that includes it. The open and the write fail with different
// messages so that a full disk is not mistaken for a bad path.
bool write_whole_file(const char* path, const char* bytes, size_t length) {
  if (file_holds(path, bytes, length)) {
    return true;
  }
  FILE* file = open_file(path, "wb");
  if (file == nullptr) {
    put_line(stderr, "Failed to open ", path);
    return false;
  }
  const bool written = fwrite(bytes, 1, length, file) == length;
  // The close flushes the buffer, so it is where a full disk usually shows.
  const bool closed = fclose(file) == 0;
  if (!written || !closed) {
    put_line(stderr, "Failed to write ", path);
    return false;
  }
  return true;
}

// Digits only, and a count the platform's time can hold and break down.
bool parse_epoch(const char* text, time_t* seconds) {
  if (text[0] == '\0') {
    return false;
  }
  const unsigned long long limit =
      static_cast<unsigned long long>(std::numeric_limits<time_t>::max());
  unsigned long long value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') {
      return false;
    }
    const unsigned digit = static_cast<unsigned>(*c - '0');
    if (value > (limit - digit) / 10) {
      return false;
    }
    value = value * 10 + digit;
  }
  *seconds = static_cast<time_t>(value);
  return true;
}

// The date and time of the stamp: local time from the clock, or, for a
// reproducible build, UTC from SOURCE_DATE_EPOCH. Reports a failure itself.
bool stamp_time(struct tm* when) {
  const char* epoch = getenv("SOURCE_DATE_EPOCH");
  time_t seconds = 0;
  const struct tm* broken_down = nullptr;
  if (epoch == nullptr) {
    seconds = time(nullptr);
    broken_down = localtime(&seconds);
  } else if (parse_epoch(epoch, &seconds)) {
    broken_down = gmtime(&seconds);
  }
  if (broken_down == nullptr) {
    put_line(stderr,
             epoch == nullptr ? "Failed to read the clock" : "Invalid SOURCE_DATE_EPOCH",
             "");
    return false;
  }
  *when = *broken_down;
  return true;
}

}  // namespace

char year_char(int year) {
  const int y = year - 2020;
  const int code = y < 10 ? '0' + y : 0x37 + y;
  return static_cast<char>(static_cast<unsigned char>(code & 0xFF));
}

char month_char(int month) {
  return static_cast<char>(month < 10 ? '0' + month : 0x37 + month);
}

size_t make_build_stamp(const VersionConfig& config, const struct tm& local,
                        char* stamp) {
  const int wanted =
      snprintf(stamp, LINE_CAPACITY, "%s_V%s_%c%c%02d%02d%02d", config.project,
               config.version, year_char(local.tm_year + 1900),
               month_char(local.tm_mon + 1), local.tm_mday, local.tm_hour, local.tm_min);
  if (wanted < 0) {
    stamp[0] = '\0';
    return 0;
  }
  return static_cast<size_t>(wanted) < LINE_CAPACITY ? static_cast<size_t>(wanted)
                                                     : LINE_CAPACITY - 1;
}

size_t format_version_header(const char* stamp, char* header) {
  size_t length = sizeof HEADER_START - 1;
  memcpy(header, HEADER_START, length);
  // The literal must mean the stamp itself in every compiler and mode: a quote
  // or backslash would end it early or change it, a "??=" or "??/" is a
  // trigraph in strict ISO modes, and a byte from 0x80 up is decoded in the
  // compiler's source character set (the ANSI code page for MSVC). Octal
  // escapes take at most three digits, so a digit after one stays a digit.
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(stamp); *c != '\0';
       ++c) {
    if (*c >= 0x80) {
      header[length++] = '\\';
      header[length++] = static_cast<char>('0' + (*c >> 6));
      header[length++] = static_cast<char>('0' + ((*c >> 3) & 7));
      header[length++] = static_cast<char>('0' + (*c & 7));
      continue;
    }
    if (*c == '"' || *c == '\\' || *c == '?') {
      header[length++] = '\\';
    }
    header[length++] = static_cast<char>(*c);
  }
  memcpy(header + length, HEADER_END, sizeof HEADER_END - 1);
  return length + sizeof HEADER_END - 1;
}

bool write_version_header(const char* header_path, const char* stamp) {
  char header[HEADER_CAPACITY];
  const size_t length = format_version_header(stamp, header);
  return write_whole_file(header_path, header, length);
}

bool write_stamp_file(const char* stamp) {
  return write_whole_file(STAMP_FILE_NAME, stamp, strlen(stamp));
}

int run_gen(const char* header_path) {
  VersionConfig config;
  if (!read_version_config(&config)) {
    return STATUS_FAILURE;
  }
  put_line(stdout, "project = ", config.project);
  put_line(stdout, "version = ", config.version);
  if (config.project[0] == '\0') {
    fputs("Please config the project", stderr);
    return STATUS_FAILURE;
  }
  if (config.version[0] == '\0') {
    fputs("Please config the version", stderr);
    return STATUS_FAILURE;
  }

  struct tm when;
  if (!stamp_time(&when)) {
    return STATUS_FAILURE;
  }
  char stamp[LINE_CAPACITY];
  const size_t length = make_build_stamp(config, when, stamp);

  char length_text[32];
  snprintf(length_text, sizeof length_text, "%lu", static_cast<unsigned long>(length));
  put_line(stdout, "length = ", length_text);

  if (!write_version_header(header_path, stamp)) {
    return STATUS_FAILURE;
  }
  if (!write_stamp_file(stamp)) {
    return STATUS_FAILURE;
  }
  return STATUS_OK;
}
