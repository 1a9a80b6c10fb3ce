#include "path.h"

bool is_separator(char c, PathStyle style) {
  return c == '/' || (style == PATH_STYLE_WINDOWS && c == '\\');
}

size_t directory_length(const char* path, size_t length, PathStyle style) {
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
