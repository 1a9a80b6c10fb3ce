// The image command: puts a program's image set, named after the stamp in
// "version.txt", into a stamp directory of its own.
#ifndef BUILDSTAMP_IMAGE_H_
#define BUILDSTAMP_IMAGE_H_

#include <cstddef>

#include "platform.h"

// Further files beside the image: a .hex, the ELF, a .uf2, a .map.
constexpr int MAX_FURTHER_FILES = 16;

// What a stamp directory holds of the tool's own besides the set: the names
// of every file it put there and has not removed yet, and, while it runs, the
// files it is writing (this name and a number). All are hidden, so that
// `dir/*` and `*.bin` never take them.
constexpr char IMAGE_RECORD_NAME[] = ".buildstamp";
constexpr char IMAGE_WORK_NAME[] = ".buildstamp-new";

struct ImageRequest {
  // The file that names the stamp: "version.txt" of the working directory
  // when null.
  const char* stamp_file;
  const char* directory;
  const char* image;
  const char* further[MAX_FURTHER_FILES];
  int further_count;
  // For a build tool that reads dependency files: a file in which
  // `depfile_target` depends on the stamp directory, so that a file of the
  // set that goes missing makes the step run again.
  const char* depfile;
  const char* depfile_target;
  // Add to the dependency file instead of writing it anew: one step that
  // checks several sets names them all in one file.
  bool depfile_append;
  // Files given the current time once all is done, in order.
  const char* touch[4];
  int touch_count;
  bool verbose;
  // Leave out the look for the stamp inside each file: for a program that
  // carries none on purpose.
  bool no_check;
  // Only put the set in place when the directory's version.txt names another
  // stamp or a file of the set is missing; else write the dependency file
  // and touch, and print nothing.
  bool if_incomplete;
  // A file that lists the sets to put in place, in place of the operands:
  // one process for a build's every set. Each set is a block of lines, one
  // path each: the directory whose version.txt names its stamp, the stamp
  // directory, the image, any further files; a blank line ends a block.
  const char* sets;
};

// The extension of the file name at the end of `path`: from its last dot
// on, or "" when it has none (a name that is only a dot and letters, like
// ".hex", has none either: it is all name).
const char* file_extension(const char* path, PathStyle style);

// `directory`, the host's separator unless it ends in one, and `name`, into
// `path` (PATH_CAPACITY bytes); false when it does not fit.
bool join_path(const char* directory, const char* name, char* path);

// The stamp that `directory`'s version.txt names (its path left in `path`,
// PATH_CAPACITY bytes); false when there is none to read.
bool read_directory_stamp(const char* directory, char* stamp, char* path);

// True when `path` is a regular file, links followed.
bool is_regular_file(const char* path);

// Copies `source` whole into the new file `work_path`, closed, with the
// source's permission bits: every byte written, the flush and the close
// checked, and the source's size the same before and after. Reports a
// failure itself, naming `path`, the file the copy is made for, or the
// source that changed meanwhile.
bool copy_whole_file(const char* source, const char* work_path, const char* path);

// True when `source` holds `stamp` inside, in the format its first bytes
// tell, or carries no program bytes to look into; else reports which stamp
// it holds instead, or where it is malformed.
bool holds_stamp(const char* source, const char* stamp);

// Calls `visit` with the path of each file of the set that the record of
// `directory` names under `stamp`, in the record's order (a directory made
// before the record was kept holds <stamp>.bin alone), until `visit`
// returns false. False when it did, or a path does not fit.
bool visit_set(const char* directory, const char* stamp,
               bool (*visit)(const char* path, void* context), void* context);

// Parses the operands after the command word into `request`, reporting a
// misuse itself.
bool parse_image_operands(int count, char** operands, ImageRequest* request);

int run_image(const ImageRequest& request);

#endif  // BUILDSTAMP_IMAGE_H_
