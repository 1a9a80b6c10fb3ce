#include "sketch.h"

#include <cstdio>
#include <cstring>

#include "common.h"
#include "generate.h"
#include "image.h"
#include "output.h"
#include "path.h"
#include "platform.h"
#include "stamp_source.h"

namespace {

constexpr char STAMPS_DIRECTORY[] = "buildstamp";
// Where gen's header goes, from gen's directory: beside the sketch's sources,
// which find it first, ahead of any include directory of a core or library.
constexpr char SKETCH_HEADER[] = "../sketch/version.h";
constexpr char SKETCH_STAMP_SOURCE[] = "sketch/buildstamp_stamp.c";
constexpr size_t CONFIG_CAPACITY = 1 << 16;

bool copy_config(const char* config, const char* copy) {
  static char bytes[CONFIG_CAPACITY];
  size_t length = 0;
  if (!read_small_file(config, bytes, sizeof bytes, &length)) {
    report_failure("Failed to open ", config);
    return false;
  }
  return write_whole_file(copy, bytes, length);
}

int sketch_gen(const char* sketch, const char* build) {
  char config[PATH_CAPACITY];
  char directory[PATH_CAPACITY];
  char copy[PATH_CAPACITY];
  char source[PATH_CAPACITY];
  if (!join_path(sketch, CONFIG_FILE_NAME, config) ||
      !join_path(build, STAMPS_DIRECTORY, directory) ||
      !join_path(directory, CONFIG_FILE_NAME, copy) ||
      !join_path(build, SKETCH_STAMP_SOURCE, source)) {
    report_failure("Path too long");
    return STATUS_FAILURE;
  }
  if (inspect_output(config) == OUTPUT_MISSING) {
    return STATUS_OK;  // a sketch that is not stamped
  }
  if (!make_directories(directory)) {
    report_failure("Failed to open ", directory);
    return STATUS_FAILURE;
  }
  if (!copy_config(config, copy) ||
      !write_whole_file(source, STAMP_SOURCE, sizeof STAMP_SOURCE - 1)) {
    return STATUS_FAILURE;
  }
  if (!change_directory(directory)) {
    report_failure("Failed to open ", directory);
    return STATUS_FAILURE;
  }
  return run_gen(SKETCH_HEADER);
}

int sketch_image(const char* build, const char* project) {
  static char directory[PATH_CAPACITY];
  static char stamp_file[PATH_CAPACITY];
  static char config[PATH_CAPACITY];
  static char set_directory[PATH_CAPACITY];
  static char files[4][PATH_CAPACITY];
  // The raw binary is the image; the board's files beside it, each under
  // its whole extension: a .with_bootloader.hex is not the .hex.
  const char* const extensions[4] = {".bin", ".hex", ".elf", ".with_bootloader.hex"};
  // The set is named for the sketch: its project name less the ".ino".
  char sketch[PATH_CAPACITY];
  const size_t length = strlen(project);
  const size_t ino = length > 4 && strcmp(project + length - 4, ".ino") == 0 ? 4 : 0;
  bool fits = length < sizeof sketch;
  if (fits) {
    memcpy(sketch, project, length - ino);
    sketch[length - ino] = '\0';
  }
  fits = fits && join_path(build, STAMPS_DIRECTORY, directory) &&
         join_path(directory, STAMP_FILE_NAME, stamp_file) &&
         join_path(directory, CONFIG_FILE_NAME, config) &&
         join_path(directory, sketch, set_directory);
  for (int i = 0; fits && i < 4; ++i) {
    char name[PATH_CAPACITY];
    fits = snprintf(name, sizeof name, "%s%s", project, extensions[i]) <
               static_cast<int>(sizeof name) &&
           join_path(build, name, files[i]);
  }
  if (!fits) {
    report_failure("Path too long");
    return STATUS_FAILURE;
  }
  if (inspect_output(config) == OUTPUT_MISSING) {
    return STATUS_OK;  // gen did not run: the sketch is not stamped
  }
  ImageRequest request = {};
  request.stamp_file = stamp_file;
  request.directory = set_directory;
  request.image = files[0];
  request.raw_of = files[2];
  for (int i = 1; i < 4; ++i) {
    // Only boards with a bootloader make the last.
    if (i < 3 || inspect_output(files[i]) != OUTPUT_MISSING) {
      request.further[request.further_count] = files[i];
      request.extensions[request.further_count++] = extensions[i];
    }
  }
  return run_image(request);
}

}  // namespace

int run_sketch(int count, char** operands) {
  if (count == 3 && strcmp(operands[0], "gen") == 0) {
    return sketch_gen(operands[1], operands[2]);
  }
  if (count == 3 && strcmp(operands[0], "image") == 0) {
    return sketch_image(operands[1], operands[2]);
  }
  report_failure(
      "Usage: buildstamp sketch gen <sketch directory> <build directory> | sketch image "
      "<build directory> <project name>");
  return STATUS_FAILURE;
}
