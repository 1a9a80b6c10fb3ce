#include "move.h"

#include <cstring>

#include "common.h"
#include "path.h"
#include "platform.h"

bool is_valid_stamp(const char* stamp) {
  return stamp[0] != '\0' && strchr(stamp, '/') == nullptr &&
         strchr(stamp, '\\') == nullptr;
}

bool read_valid_stamp(const char* path, char* stamp) {
  if (!read_stamp_file(path, stamp)) {
    return false;
  }
  if (!is_valid_stamp(stamp)) {
    report_failure("Invalid stamp in ", path);
    return false;
  }
  return true;
}

bool read_stamp(FILE* file, char* stamp) {
  size_t length = 0;
  // Only the first line counts, and a line too long is cut, not refused.
  return read_line(file, stamp, &length) != LINE_ERROR;
}

bool read_stamp_file(const char* path, char* stamp) {
  return read_named_file(
      path,
      [](FILE* file, void* into) { return read_stamp(file, static_cast<char*>(into)); },
      stamp);
}

bool artifact_destination(const char* input_path, const char* stamp, PathStyle style,
                          char* destination) {
  const size_t input_length = strlen(input_path);
  if (input_length >= PATH_CAPACITY) {
    return false;
  }
  size_t length = directory_length(input_path, input_length, style);
  const bool has_separator = length > 0 && is_separator(input_path[length - 1], style);
  if (has_separator) {
    --length;  // the host's own separator goes back in below
  }
  const size_t stamp_length = strlen(stamp);
  const size_t total =
      length + (has_separator ? 1 : 0) + stamp_length + sizeof IMAGE_EXTENSION - 1;
  if (total >= PATH_CAPACITY) {
    return false;
  }
  memcpy(destination, input_path, length);
  if (has_separator) {
    destination[length++] = style == PATH_STYLE_WINDOWS ? '\\' : '/';
  }
  memcpy(destination + length, stamp, stamp_length);
  length += stamp_length;
  memcpy(destination + length, IMAGE_EXTENSION, sizeof IMAGE_EXTENSION);
  return true;
}

int run_mv(const char* input_path) {
  char stamp[LINE_CAPACITY];
  if (!read_valid_stamp(STAMP_FILE_NAME, stamp)) {
    return STATUS_FAILURE;
  }
  char destination[PATH_CAPACITY];
  if (!artifact_destination(input_path, stamp, HOST_PATH_STYLE, destination)) {
    report_failure("Path too long");
    return STATUS_FAILURE;
  }
  // An image that already bears its stamp name stays where it is, and the
  // build learns that it did not produce a fresh one.
  if (same_file(input_path, destination)) {
    report_failure("Source and destination are the same file");
    return STATUS_FAILURE;
  }
  // The "remove: " line is the documented interface and is printed whether
  // or not an older file is there; the replace below does its work in one step.
  put_line(stdout, "remove: ", destination);
  put_text(stdout, "rename: ");
  put_text(stdout, input_path);
  put_line(stdout, " => ", destination);
  if (!replace_file(input_path, destination)) {
    report_failure("Failed to rename", "", WITHOUT_LINE_END);
    return STATUS_FAILURE;
  }
  return STATUS_OK;
}
