// The mv command: renames a built image to the stamp in "version.txt".
#ifndef BUILDSTAMP_MOVE_H_
#define BUILDSTAMP_MOVE_H_

#include <cstdio>

#include "platform.h"

// Takes the first line of `file` as the stamp (LINE_CAPACITY bytes), as it
// stands: a carriage return before the line feed stays. False on a read error.
bool read_stamp(FILE* file, char* stamp);

// Reads the stamp from the file `path` ("version.txt" in the working
// directory for mv), reporting a failure itself.
bool read_stamp_file(const char* path, char* stamp);

// A stamp names files inside one directory: one with a separator would lead
// out of it, an empty one would leave only the extension.
bool is_valid_stamp(const char* stamp);

// read_stamp_file, and a stamp that can name a file, reporting a failure
// itself.
bool read_valid_stamp(const char* path, char* stamp);

// Writes into `destination` (PATH_CAPACITY bytes) the directory part of
// `input_path`, a separator of `style`, the stamp and ".bin". A path with no
// directory part gives a name in the working directory. False, with
// `destination` unspecified, when the input or the result would not fit.
bool artifact_destination(const char* input_path, const char* stamp, PathStyle style,
                          char* destination);

int run_mv(const char* input_path);

#endif  // BUILDSTAMP_MOVE_H_
