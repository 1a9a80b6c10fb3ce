// A stamp directory's set: the files named <stamp><extension> that one run
// of the image command puts there, the record of every file it put there and
// has not removed yet, the work files it copies into first, the lock that
// lets one run at a time work there, and version.txt, replaced last, which
// names the set that is whole.
#ifndef BUILDSTAMP_SET_H_
#define BUILDSTAMP_SET_H_

#include <cstddef>

#include "common.h"

// Further files beside the image: a .hex, the ELF, a .uf2, a .map.
constexpr int MAX_FURTHER_FILES = 16;
constexpr int MAX_SET_FILES = MAX_FURTHER_FILES + 1;

// What a stamp directory holds of the tool's own besides the set: the names
// of every file it put there and has not removed yet, and, while it runs, the
// files it is writing (this name and a number). All are hidden, so that
// `dir/*` and `*.bin` never take them.
constexpr char IMAGE_RECORD_NAME[] = ".buildstamp";
constexpr char IMAGE_WORK_NAME[] = ".buildstamp-new";
// In a folder that install puts sets into: the names installed from a set
// put without the look for the stamp, a line each.
constexpr char INSTALLED_UNCHECKED_NAME[] = ".buildstamp-unchecked";

// Whether `text`, lines ended by '\n', holds a line that is `name`.
bool line_listed(const char* text, const char* name);

// Whether the folder of `path` lists the file as installed from a set put
// unstamped on request.
bool installed_unchecked(const char* path);

// The set one run puts in place: the image as <stamp>.bin, then each further
// file as <stamp><its extension>. Names only; the directory is the caller's.
struct StampSet {
  char names[MAX_SET_FILES][LINE_CAPACITY];
  size_t stamp_length;  // each name is the stamp and, this far in, its extension
  const char* sources[MAX_SET_FILES];
  int count;
  // Put without the look for the stamp, as asked: the record says so, and
  // show and install take its files as unstamped on purpose.
  bool unchecked;
};

// Puts the set's files in place in `directory`, one run at a time: each
// copied whole under a work name, then renamed into place, then version.txt
// naming `stamp`, then every older set removed. The directory must exist and
// every name of the set fit a path in it, as the image command checks before
// it writes anything. A failure is reported and leaves the older set and its
// version.txt as they were.
bool put_set_in_place(const char* directory, const char* stamp, const StampSet& set,
                      bool verbose);

// True when the directory's version.txt names `stamp` and every file of the
// set is there.
bool is_complete(const char* directory, const char* stamp, const StampSet& set);

// The stamp that `directory`'s version.txt names (its path left in `path`,
// PATH_CAPACITY bytes); false when there is none to read.
bool read_directory_stamp(const char* directory, char* stamp, char* path);

// One file of a set as visit_set gives it.
struct SetFile {
  const char* path;
  // The set was put in place without the look for the stamp, on request.
  bool unchecked;
  // Not in the directory, though a set of this directory would hold it:
  // a copy of a stamp directory without its record lost it.
  bool missing;
};

// Calls `visit` with each file of the set of `directory` under `stamp`, until
// it returns false: the files the record names, in its order; where there is
// no record (a copy of the directory, made with `dir/*`), every file named
// <stamp><extension>, and, as missing, <stamp>.bin and each extension that an
// older set's file has and this set lacks. False when `visit` said so, the
// directory cannot be read, or a path does not fit.
bool visit_set(const char* directory, const char* stamp,
               bool (*visit)(const SetFile& file, void* context), void* context);

#endif  // BUILDSTAMP_SET_H_
