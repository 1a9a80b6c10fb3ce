// The image command: puts a program's image set, named after the stamp in
// "version.txt", into a stamp directory of its own.
#ifndef BUILDSTAMP_IMAGE_H_
#define BUILDSTAMP_IMAGE_H_

#include <cstddef>

#include "set.h"

struct ImageRequest {
  // The file that names the stamp: "version.txt" of the working directory
  // when null.
  const char* stamp_file;
  const char* directory;
  const char* image;
  const char* further[MAX_FURTHER_FILES];
  // Each further file's extension where it is not the last of its name (a
  // .with_bootloader.hex beside the .hex); null: the last.
  const char* extensions[MAX_FURTHER_FILES];
  int further_count;
  // The file that `image` is the raw binary of (objcopy -O binary), which a
  // message names: the user knows the linked file, not the work file.
  const char* raw_of;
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
  // directory, the image, any further files; a blank line ends a block. A
  // block may start with a "--no-check" line and a "--raw-of <file>" line.
  const char* sets;
};

// Parses the operands after the command word into `request`, reporting a
// misuse itself.
bool parse_image_operands(int count, char** operands, ImageRequest* request);

int run_image(const ImageRequest& request);

#endif  // BUILDSTAMP_IMAGE_H_
