// How gen puts an output file in place: whole or not at all, beside the file
// it replaces; through a symbolic link to the file that the link names; in
// place where nothing can replace it (a device, a pipe).
#ifndef BUILDSTAMP_OUTPUT_H_
#define BUILDSTAMP_OUTPUT_H_

#include <cstddef>

// Puts `length` bytes at `path`, as the user gave it, and reports a failure
// itself ("Failed to open" or "Failed to write" and the path).
bool write_whole_file(const char* path, const char* bytes, size_t length);

#endif  // BUILDSTAMP_OUTPUT_H_
