// Reading "version.cfg": the project name and the version of the build.
#ifndef BUILDSTAMP_VERSION_CONFIG_H_
#define BUILDSTAMP_VERSION_CONFIG_H_

#include <cstddef>
#include <cstdio>

#include "common.h"

struct VersionConfig {
  char project[LINE_CAPACITY];  // empty when the file does not configure it
  char version[LINE_CAPACITY];
};

// Splits one line into a key and a value. Tab, line feed, form feed, carriage
// return and space are dropped wherever they stand; the key ends at the first
// colon and every later colon restarts the value. A zero byte ends the line.
// `key` and `value` must each hold LINE_CAPACITY bytes.
void parse_config_line(const char* line, size_t length, char* key, char* value);

// Reads configuration lines from `file` into `config` until the end of the file
// or a line too long. False on a read error.
bool read_config_stream(FILE* file, VersionConfig* config);

// Reads "version.cfg" from the working directory into `config`. Returns false,
// after reporting it, when the file cannot be opened or read.
bool read_version_config(VersionConfig* config);

#endif  // BUILDSTAMP_VERSION_CONFIG_H_
