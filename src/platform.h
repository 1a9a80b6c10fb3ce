// What differs between Windows and POSIX hosts: which bytes separate the
// directories of a path, how a path reaches the file system, how a file is
// moved over another, and how a byte is read fast. Each host compiles one of
// platform-posix.cc and platform-win32.cc.
#ifndef BUILDSTAMP_PLATFORM_H_
#define BUILDSTAMP_PLATFORM_H_

#include <cstdio>

enum PathStyle {
  PATH_STYLE_POSIX,    // only the slash separates; a backslash is a file-name byte
  PATH_STYLE_WINDOWS,  // the slash and the backslash both separate
};

extern const PathStyle HOST_PATH_STYLE;

// fopen() for a path as the user gave it. On Windows the path goes through the
// wide API, so that UTF-8 names and paths longer than MAX_PATH open too.
FILE* open_file(const char* path, const char* mode);

// True when both paths exist and name the same file, however they are spelt.
bool same_file(const char* first, const char* second);

// Moves the regular file `from` to `to`, replacing a file already at `to` in
// the same step, so that a failed move never costs the file at `to`. On
// Windows a file held open by another program is waited for, about a second.
bool replace_file(const char* from, const char* to);

// getc without the stream's lock: the tool has one thread, and taking the lock
// for every byte costs more than the rest of reading a large file.
inline int read_byte(FILE* file) {
#ifdef _WIN32
  return _getc_nolock(file);
#else
  return getc_unlocked(file);
#endif
}

#endif  // BUILDSTAMP_PLATFORM_H_
