#include "generate.h"

#include <cstdio>
#include <cstring>

#include "version_config.h"

namespace {

const char STAMP_FILE_NAME[] = "version.txt";
const char HEADER_START[] = "#pragma once\n\n#define CONFIG_VERSION \"";
const char HEADER_END[] = "\"\n";

// Writes `length` bytes to `path`, truncating it. The open and the write fail
// with different messages so a full disk is not mistaken for a bad path.
bool write_whole_file(const char* path, const char* bytes, size_t length) {
  FILE* file = fopen(path, "wb");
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
  // The literal must compile and mean the stamp itself, whatever the
  // configuration held: quotes and backslashes are the only bytes that would
  // end it early or change its value.
  for (const char* c = stamp; *c != '\0'; ++c) {
    if (*c == '"' || *c == '\\') {
      header[length++] = '\\';
    }
    header[length++] = *c;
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

  const time_t now = time(nullptr);
  const struct tm* local = localtime(&now);
  char stamp[LINE_CAPACITY];
  const size_t length = make_build_stamp(config, *local, stamp);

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
