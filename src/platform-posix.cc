#include <sys/stat.h>

#include <cstdio>

#include "platform.h"

extern const PathStyle HOST_PATH_STYLE = PATH_STYLE_POSIX;

FILE* open_file(const char* path, const char* mode) {
  return fopen(path, mode);
}

bool same_file(const char* first, const char* second) {
  struct stat a;
  struct stat b;
  if (stat(first, &a) != 0 || stat(second, &b) != 0) {
    return false;
  }
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool replace_file(const char* from, const char* to) {
  // rename() would move a whole directory just as well; an image is a file.
  struct stat source;
  if (stat(from, &source) != 0 || !S_ISREG(source.st_mode)) {
    return false;
  }
  return rename(from, to) == 0;
}
