/*
 * Finds where a path's directory part ends by scanning back to its last separator.
 */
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
  // Without a separator the drive prefix still counts: `C:app.elf` gives 2.
  if (style == PATH_STYLE_WINDOWS && length >= 2 && path[1] == ':') {
    return 2;
  }
  return 0;
}
