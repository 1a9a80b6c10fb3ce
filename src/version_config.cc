/*
 * Turns "key:value" lines into a project and a version. read_version_config has read_named_file
 * call back into read_config_stream, which empties both fields, splits each line with
 * parse_config_line and keeps the values of the two keys it knows.
 */
#include "version_config.h"

#include <cstdio>
#include <cstring>

#include "platform.h"

namespace {

bool is_dropped_byte(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

}  // namespace

void parse_config_line(const char* line, size_t length, char* key, char* value) {
  // Until the first colon the bytes gather into the key; after it, into the value.
  char* gathering = key;
  size_t gathered = 0;
  key[0] = '\0';
  value[0] = '\0';
  for (size_t i = 0; i < length && line[i] != '\0'; ++i) {
    const char c = line[i];
    if (is_dropped_byte(c)) {
      continue;
    }
    if (c == ':') {
      // Closes the buffer being filled before the switch. At a second colon, value is filled again
      // from its start, so "version:1.2:3" leaves "3".
      gathering[gathered] = '\0';
      gathering = value;
      gathered = 0;
      continue;
    }
    gathering[gathered++] = c;
  }
  // Also cuts off an earlier value: "version:1:" ends with a zero written at index 0.
  gathering[gathered] = '\0';
}

bool read_config_stream(FILE* file, VersionConfig* config) {
  config->project[0] = '\0';
  config->version[0] = '\0';
  char line[LINE_CAPACITY];
  char key[LINE_CAPACITY];
  char value[LINE_CAPACITY];
  size_t length = 0;
  LineRead read = read_line(file, line, &length);
  for (; read == LINE_OK; read = read_line(file, line, &length)) {
    parse_config_line(line, length, key, value);
    if (strcmp(key, "project") == 0) {
      // A repeated key overwrites the earlier value, so the last one wins.
      memcpy(config->project, value, strlen(value) + 1);
    } else if (strcmp(key, "version") == 0) {
      memcpy(config->version, value, strlen(value) + 1);
    }
  }
  return read != LINE_ERROR;
}

bool read_version_config(VersionConfig* config) {
  return read_named_file(
      CONFIG_FILE_NAME,
      [](FILE* file, void* into) {
        return read_config_stream(file, static_cast<VersionConfig*>(into));
      },
      config);
}
