// How gen puts an output file in place: whole or not at all, beside the file
// it replaces; through a symbolic link to the file that the link names; in
// place where nothing can replace it (a device, a pipe).
#ifndef BUILDSTAMP_OUTPUT_H_
#define BUILDSTAMP_OUTPUT_H_

#include <cstddef>
#include <cstdio>

// Puts `length` bytes at `path`, as the user gave it, and reports a failure
// itself ("Failed to open" or "Failed to write" and the path).
bool write_whole_file(const char* path, const char* bytes, size_t length);

// True when `path` is a regular file, links followed.
bool is_regular_file(const char* path);

// Copies `source` whole into the new file `work_path`, closed, with the
// source's permission bits: every byte written, the flush and the close
// checked, and the source's size the same before and after. Reports a
// failure itself, naming `path`, the file the copy is made for, or the
// source that changed meanwhile.
bool copy_whole_file(const char* source, const char* work_path, const char* path);

// As copy_whole_file, into `work`, the file at `work_path` the caller has
// created; closed either way.
bool copy_whole_file_into(const char* source, FILE* work, const char* work_path,
                          const char* path);

// Puts the work file `work` (still open; closed here) in place of `path`
// when all of it was `written`: either the old file or the new one is at
// `path` afterwards, never a part of one. Reports a failure itself.
bool place_file(FILE* work, const char* work_path, bool written, const char* path);

// Reads the file at `path` whole into `text` (`capacity` bytes), ended by a
// zero byte, its length in `length`. False when it cannot be opened or read,
// or does not fit.
bool read_small_file(const char* path, char* text, size_t capacity, size_t* length);

// True when `path` holds exactly `length` bytes, equal to `bytes`.
bool file_holds(const char* path, const char* bytes, size_t length);

// True when both files can be read and hold the same bytes.
bool same_contents(const char* first, const char* second);

#endif  // BUILDSTAMP_OUTPUT_H_
