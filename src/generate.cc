#include "generate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "output.h"
#include "path.h"
#include "platform.h"
#include "version_config.h"

namespace {

const char HEADER_START[] = "#pragma once\n\n#define CONFIG_VERSION \"";
const char HEADER_END[] = "\"\n";

// True when the header path would land on the configuration or the stamp
// file, however spelt: an existing file by its identity, a new one by its
// directory and name.
bool names_file(const char* header_path, const char* name) {
  if (same_file(header_path, name)) {
    return true;
  }
  const size_t length = strlen(header_path);
  const size_t directory = directory_length(header_path, length, HOST_PATH_STYLE);
  if (!same_file_name(header_path + directory, name)) {
    return false;
  }
  if (directory == 0) {
    return true;
  }
  if (directory >= PATH_CAPACITY) {
    return false;
  }
  char directory_path[PATH_CAPACITY];
  memcpy(directory_path, header_path, directory);
  directory_path[directory] = '\0';
  return same_file(directory_path, ".");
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

// The years the one-byte year code spells: '0' to '9', then 'A' to 'Z'.
// Other years would put a slash, a NUL, a line feed or a high byte into the
// stamp.
constexpr int FIRST_YEAR = 2020;
constexpr int LAST_YEAR = 2055;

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
  const bool spelt = broken_down != nullptr &&
                     broken_down->tm_year + 1900 >= FIRST_YEAR &&
                     broken_down->tm_year + 1900 <= LAST_YEAR;
  if (epoch != nullptr && !spelt) {
    report_failure("Invalid SOURCE_DATE_EPOCH");
    return false;
  }
  if (broken_down == nullptr) {
    report_failure("Failed to read the clock");
    return false;
  }
  if (!spelt) {
    report_failure("The clock is outside the years 2020 to 2055");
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
  // compiler's source character set (the ANSI code page for MSVC), and a
  // control byte is no character a compiler must take raw. Octal
  // escapes take at most three digits, so a digit after one stays a digit.
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(stamp); *c != '\0';
       ++c) {
    if (*c < 0x20 || *c == 0x7F || *c >= 0x80) {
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
    report_failure("Please config the project", "", WITHOUT_LINE_END);
    return STATUS_FAILURE;
  }
  if (config.version[0] == '\0') {
    report_failure("Please config the version", "", WITHOUT_LINE_END);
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

  // A header path that names the configuration or the stamp file would cost
  // the one or leave no header.
  char followed[PATH_CAPACITY];
  const bool is_followed = follow_links(header_path, followed);
  for (const char* name : {CONFIG_FILE_NAME, STAMP_FILE_NAME}) {
    if (names_file(header_path, name) || (is_followed && names_file(followed, name))) {
      report_failure("Refusing to write the header over ", name);
      return STATUS_FAILURE;
    }
  }
  if (!write_version_header(header_path, stamp)) {
    return STATUS_FAILURE;
  }
  if (!write_stamp_file(stamp)) {
    return STATUS_FAILURE;
  }
  return STATUS_OK;
}
