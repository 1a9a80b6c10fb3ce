/*
 * Works on a path's text alone, without asking the file system; file_extension relies on
 * directory_length so that a dot in a directory's name is not taken for the start of an extension.
 */
#include "path.h"

#include <cstdio>
#include <cstring>

bool is_separator(char c, PathStyle style) {
  return c == '/' || (style == PATH_STYLE_WINDOWS && c == '\\');
}

size_t directory_length(const char* path, size_t length, PathStyle style) {
  // For "out/app.elf" the scan from the end stops at i = 4, where the name begins.
  for (size_t i = length; i > 0; --i) {
    if (is_separator(path[i - 1], style)) {
      return i;
    }
  }
  if (style == PATH_STYLE_WINDOWS && length >= 2 && path[1] == ':') {
    return 2;
  }
  return 0;
}

bool is_absolute_path(const char* path, PathStyle style) {
  if (is_separator(path[0], style)) {
    return true;
  }
  const bool letter =
      (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
  return style == PATH_STYLE_WINDOWS && letter && path[1] == ':';
}

const char* file_extension(const char* path, PathStyle style) {
  const char* name = path + directory_length(path, strlen(path), style);
  const char* dot = strrchr(name, '.');
  if (dot == nullptr || dot == name || dot[1] == '\0') {
    return "";
  }
  return dot;
}

bool join_path(const char* directory, const char* name, char* path) {
  const size_t length = strlen(directory);
  // An empty directory gets no separator, which would root a relative name.
  const bool separated =
      length == 0 || is_separator(directory[length - 1], HOST_PATH_STYLE);
  const int written = snprintf(
      path, PATH_CAPACITY, "%s%s%s", directory,
      separated ? "" : (HOST_PATH_STYLE == PATH_STYLE_WINDOWS ? "\\" : "/"), name);
  // snprintf returns the length without the zero byte, so a result of exactly PATH_CAPACITY was
  // cut short.
  return written > 0 && static_cast<size_t>(written) < PATH_CAPACITY;
}
