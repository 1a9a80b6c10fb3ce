// Splitting a path as the user gave it into its directory and its file name,
// by the separators of a path style.
#ifndef BUILDSTAMP_PATH_H_
#define BUILDSTAMP_PATH_H_

#include <cstddef>

#include "platform.h"

bool is_separator(char c, PathStyle style);

// Length of the part of `path` that names its directory, up to and including
// the last separator. A Windows drive prefix ("C:app.elf") counts as the
// directory: the file lies in that drive's current directory.
size_t directory_length(const char* path, size_t length, PathStyle style);

// Whether `path` names its place from a root rather than from the working
// directory: a leading separator, or on Windows also a drive ("C:\out",
// "C:out" alike: no other directory can stand before either).
bool is_absolute_path(const char* path, PathStyle style);

// The extension of the file name at the end of `path`: from its last dot
// on, or "" when it has none (a name that is only a dot and letters, like
// ".hex", has none either: it is all name).
const char* file_extension(const char* path, PathStyle style);

// `directory`, the host's separator unless it ends in one, and `name`, into
// `path` (PATH_CAPACITY bytes); false when it does not fit.
bool join_path(const char* directory, const char* name, char* path);

#endif  // BUILDSTAMP_PATH_H_
