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

// Parses the operands after the command word into `request`, reporting a
// misuse itself.
bool parse_image_operands(int count, char** operands, ImageRequest* request);

int run_image(const ImageRequest& request);

#endif  // BUILDSTAMP_IMAGE_H_
