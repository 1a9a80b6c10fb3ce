#include "image.h"

#include <cstdio>
#include <cstring>

#include "common.h"
#include "formats.h"
#include "move.h"
#include "output.h"
#include "path.h"
#include "platform.h"
#include "set.h"

namespace {

bool same_extension(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    const char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
    const char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (x != y) {
      return false;
    }
  }
  return *a == *b;
}

bool add_name(StampSet* set, const char* stamp, const char* extension,
              const char* source) {
  char* name = set->names[set->count];
  const int written = snprintf(name, LINE_CAPACITY, "%s%s", stamp, extension);
  if (written < 0 || static_cast<size_t>(written) >= LINE_CAPACITY) {
    return false;
  }
  set->sources[set->count++] = source;
  return true;
}

// A make killed alone leaves its link running, and the next build's link
// races it: the orphan removes the image and writes it anew as this step
// looks. A missing image is waited for a moment, and one that appears until
// its size holds, before it is called missing. A present image costs nothing.
constexpr int IMAGE_WAIT_MS = 1500;
constexpr int IMAGE_POLL_MS = 25;
constexpr int IMAGE_STEADY_POLLS = 10;

long long size_now(const char* path) {
  FILE* file = open_file(path, "rb");
  long long size = -1;
  if (file != nullptr) {
    if (!stream_size(file, &size)) {
      size = -1;
    }
    fclose(file);
  }
  return size;
}

bool wait_for_image(const char* path) {
  if (is_regular_file(path)) {
    return true;
  }
  long long last = -1;
  int steady = 0;
  for (int waited = 0; waited < IMAGE_WAIT_MS; waited += IMAGE_POLL_MS) {
    pause_for(IMAGE_POLL_MS);
    const long long size = is_regular_file(path) ? size_now(path) : -1;
    steady = size > 0 && size == last ? steady + 1 : 0;
    if (steady == IMAGE_STEADY_POLLS) {
      return true;
    }
    last = size;
  }
  return is_regular_file(path);
}

// Everything that could lose or mix files is refused here, before anything
// is written.
bool check_request(const ImageRequest& request, const char* stamp, StampSet* set) {
  const OutputKind directory = inspect_output(request.directory);
  if (directory != OUTPUT_DIRECTORY && directory != OUTPUT_MISSING) {
    report_failure("Not a directory: ", request.directory);
    return false;
  }
  if (!wait_for_image(request.image)) {
    report_failure("Failed to open ", request.image);
    return false;
  }
  set->count = 0;
  set->stamp_length = strlen(stamp);
  if (!add_name(set, stamp, IMAGE_EXTENSION, request.image)) {
    report_failure("Path too long");
    return false;
  }
  for (int i = 0; i < request.further_count; ++i) {
    const char* file = request.further[i];
    const char* extension = request.extensions[i] != nullptr
                                ? request.extensions[i]
                                : file_extension(file, HOST_PATH_STYLE);
    if (extension[0] == '\0') {
      report_failure("No extension to follow the stamp: ", file);
      return false;
    }
    for (int j = 0; j < set->count; ++j) {
      if (same_extension(set->names[j] + strlen(stamp), extension)) {
        if (j == 0) {
          report_failure("The extension of the image itself: ", file);
        } else {
          report_failure("Two files with one extension: ", file);
        }
        return false;
      }
    }
    if (!is_regular_file(file)) {
      report_failure("Failed to open ", file);
      return false;
    }
    if (!add_name(set, stamp, extension, file)) {
      report_failure("Path too long");
      return false;
    }
  }
  char path[PATH_CAPACITY];
  for (int i = 0; i < set->count; ++i) {
    if (!join_path(request.directory, set->names[i], path)) {
      report_failure("Path too long");
      return false;
    }
  }
  return true;
}

// A path as make and Ninja read a dependency file: a blank, a '#' and a '$'
// would end or change it.
bool write_dependency_path(FILE* file, const char* path) {
  bool written = fputc(' ', file) != EOF;
  for (const char* c = path; *c != '\0'; ++c) {
    if (*c == ' ' || *c == '#') {
      written = fputc('\\', file) != EOF && written;
    } else if (*c == '$') {
      written = fputc('$', file) != EOF && written;
    }
    written = fputc(*c, file) != EOF && written;
  }
  return written;
}

// A dependency file as a request writes it: anew, through a work file put
// in its place once every line is written, or added to.
struct Depfile {
  FILE* file;
  char temporary[TEMPORARY_PATH_CAPACITY];
  bool written;
};

bool open_depfile(const ImageRequest& request, Depfile* depfile) {
  depfile->written = true;
  depfile->file = request.depfile_append
                      ? open_file(request.depfile, "ab")
                      : create_replacement(request.depfile, depfile->temporary);
  if (depfile->file == nullptr) {
    report_failure("Failed to open ", request.depfile);
    return false;
  }
  // Written anew, the file is one rule: Ninja reads a check's dependency file
  // at the start of every build, and its target on a line of each stamp
  // directory would be half of what it reads.
  if (!request.depfile_append) {
    depfile->written = fputs(request.depfile_target, depfile->file) >= 0 &&
                       fputc(':', depfile->file) != EOF;
  }
  return true;
}

// The stamp directory alone: deleting a file of the set, or adding one,
// makes it newer than the target, which the step touches once the directory
// is as it leaves it. Its name never changes, so a build tool that keeps
// every name a dependency file ever gave (CMake's Makefiles) never piles up
// older sets' names, and a build with nothing new stats one path per set.
void name_directory(const ImageRequest& request, const char* directory,
                    Depfile* depfile) {
  FILE* file = depfile->file;
  bool written = true;
  // Added to, the file gets a rule of its own for each directory.
  if (request.depfile_append) {
    written = fputs(request.depfile_target, file) >= 0 && fputc(':', file) != EOF;
  }
  written = write_dependency_path(file, directory) && written;
  if (request.depfile_append) {
    written = fputc('\n', file) != EOF && written;
  }
  depfile->written = written && depfile->written;
}

bool close_depfile(const ImageRequest& request, Depfile* depfile) {
  if (request.depfile_append) {
    const bool closed = fclose(depfile->file) == 0;
    if (!depfile->written || !closed) {
      report_failure("Failed to write ", request.depfile);
      return false;
    }
    return true;
  }
  depfile->written = fputc('\n', depfile->file) != EOF && depfile->written;
  return place_file(depfile->file, depfile->temporary, depfile->written, request.depfile);
}

// After a failure: a dependency file written anew is left as it was.
void drop_depfile(const ImageRequest& request, Depfile* depfile) {
  fclose(depfile->file);
  if (!request.depfile_append) {
    remove_file(depfile->temporary);
  }
}

bool touch_all(const ImageRequest& request) {
  for (int i = 0; i < request.touch_count; ++i) {
    if (!touch_file(request.touch[i])) {
      report_failure("Failed to write ", request.touch[i]);
      return false;
    }
  }
  return true;
}

void print_stamped(const ImageRequest& request, const StampSet& set) {
  char path[PATH_CAPACITY];
  join_path(request.directory, set.names[0], path);
  put_text(stdout, "stamped: ");
  put_text(stdout, path);
  for (int i = 1; i < set.count; ++i) {
    put_text(stdout, " ");
    put_text(stdout, set.names[i] + set.stamp_length);
  }
  end_line(stdout);
}

}  // namespace

bool parse_image_operands(int count, char** operands, ImageRequest* request) {
  *request = ImageRequest{};
  int i = 0;
  for (; i < count && operands[i][0] == '-'; ++i) {
    const char* option = operands[i];
    if (strcmp(option, "--") == 0) {
      ++i;
      break;
    }
    if (strcmp(option, "-v") == 0) {
      request->verbose = true;
    } else if (strcmp(option, "--no-check") == 0) {
      request->no_check = true;
    } else if (strcmp(option, "--if-incomplete") == 0) {
      request->if_incomplete = true;
    } else if ((strcmp(option, "--depfile") == 0 ||
                strcmp(option, "--depfile-append") == 0) &&
               i + 2 < count) {
      request->depfile_append = option[9] == '-';
      request->depfile = operands[++i];
      request->depfile_target = operands[++i];
    } else if (strcmp(option, "--raw-of") == 0 && i + 1 < count) {
      request->raw_of = operands[++i];
    } else if (strcmp(option, "--sets") == 0 && i + 1 < count) {
      request->sets = operands[++i];
    } else if (strcmp(option, "--touch") == 0 && i + 1 < count &&
               request->touch_count < 4) {
      request->touch[request->touch_count++] = operands[++i];
    } else {
      report_failure("Unknown option or missing value: ", option);
      return false;
    }
  }
  if (request->sets != nullptr ? count > i : count - i < 2) {
    report_failure(
        "Usage: buildstamp image [options] <stamp directory> <image> [<file>...]");
    return false;
  }
  if (request->sets != nullptr) {
    return true;
  }
  if (count - i - 2 > MAX_FURTHER_FILES) {
    report_failure("Too many files: at most 16 beside the image");
    return false;
  }
  request->directory = operands[i];
  request->image = operands[i + 1];
  for (int j = i + 2; j < count; ++j) {
    request->further[request->further_count++] = operands[j];
  }
  return true;
}

namespace {

// Puts the request's set in place; with if_incomplete, leaves a complete one
// as it is. `put` tells which.
bool put_set(const ImageRequest& request, StampSet* set, bool* put) {
  char stamp[LINE_CAPACITY];
  const char* stamp_file =
      request.stamp_file != nullptr ? request.stamp_file : STAMP_FILE_NAME;
  if (!read_valid_stamp(stamp_file, stamp) || !check_request(request, stamp, set)) {
    return false;
  }
  *put = !request.if_incomplete || !is_complete(request.directory, stamp, *set);
  if (!*put) {
    return true;
  }
  // The image is named <stamp>.bin, a raw binary or a program: a HEX,
  // S-record or UF2 file under that name would be flashed as bytes it is not.
  const ImageFormat encoded = format_of_file(set->sources[0]);
  if (encoded == FORMAT_INTEL_HEX || encoded == FORMAT_SREC || encoded == FORMAT_UF2) {
    char detail[PATH_CAPACITY + 2 * LINE_CAPACITY];
    snprintf(detail, sizeof detail,
             "%s (%s) would be named %s%s: give the raw binary as the image, and this "
             "file beside it",
             set->sources[0], format_name(encoded), stamp, IMAGE_EXTENSION);
    report_failure("Encoded image: ", detail);
    return false;
  }
  // Each file looked into before anything is written: a set refused leaves
  // the directory as it was.
  char raw[PATH_CAPACITY + 32] = "";
  if (request.raw_of != nullptr) {
    snprintf(raw, sizeof raw, "the raw binary of %s", request.raw_of);
  }
  for (int i = 0; i < set->count && !request.no_check; ++i) {
    if (!holds_stamp(set->sources[i], stamp, i == 0 && raw[0] != '\0' ? raw : nullptr)) {
      return false;
    }
  }
  if (!make_directories(request.directory)) {
    report_failure("Failed to open ", request.directory);
    return false;
  }
  set->unchecked = request.no_check;
  return put_set_in_place(request.directory, stamp, *set, request.verbose);
}

int run_one_set(const ImageRequest& request) {
  StampSet set;
  bool put = false;
  if (!put_set(request, &set, &put)) {
    return STATUS_FAILURE;
  }
  if (request.depfile != nullptr) {
    Depfile depfile;
    if (!open_depfile(request, &depfile)) {
      return STATUS_FAILURE;
    }
    name_directory(request, request.directory, &depfile);
    if (!close_depfile(request, &depfile)) {
      return STATUS_FAILURE;
    }
  }
  if (!touch_all(request)) {
    return STATUS_FAILURE;
  }
  if (put) {
    print_stamped(request, set);
  }
  return STATUS_OK;
}

// The lines of a sets file's block: the directory of its stamp, the stamp
// directory, the image and the further files.
constexpr int SET_LINES = 3 + MAX_FURTHER_FILES;
struct SetBlock {
  char lines[SET_LINES][PATH_CAPACITY];
  int count;
  // A block whose first line is this leaves the check out for its set.
  bool no_check;
  // A block's line "--raw-of <file>" before its paths: the image is the raw
  // binary of that file.
  char raw_of[PATH_CAPACITY];
};
constexpr char NO_CHECK_LINE[] = "--no-check";
constexpr char RAW_OF_LINE[] = "--raw-of ";

enum BlockRead { BLOCK_OK, BLOCK_END, BLOCK_FAILED };

// Reads the next block of the sets file `name`, reporting a fault itself.
BlockRead read_block(FILE* file, const char* name, SetBlock* block) {
  static char surplus[PATH_CAPACITY];
  block->count = 0;
  block->no_check = false;
  block->raw_of[0] = '\0';
  for (;;) {
    char* line = block->count < SET_LINES ? block->lines[block->count] : surplus;
    size_t length = 0;
    const LineRead read = read_line_of(file, line, PATH_CAPACITY, &length);
    if (read == LINE_ERROR) {
      report_failure("Failed to open ", name);
      return BLOCK_FAILED;
    }
    if (read == LINE_TOO_LONG) {
      report_failure("Path too long");
      return BLOCK_FAILED;
    }
    // A file written on Windows may end its lines in CR LF.
    if (length > 0 && line[length - 1] == '\r') {
      line[--length] = '\0';
    }
    if (read == LINE_OK && block->count == 0 && !block->no_check &&
        strcmp(line, NO_CHECK_LINE) == 0) {
      block->no_check = true;
    } else if (read == LINE_OK && block->count == 0 && block->raw_of[0] == '\0' &&
               strncmp(line, RAW_OF_LINE, sizeof RAW_OF_LINE - 1) == 0) {
      memmove(block->raw_of, line + sizeof RAW_OF_LINE - 1,
              length - (sizeof RAW_OF_LINE - 1) + 1);
    } else if (read == LINE_OK && length > 0) {
      if (block->count == SET_LINES) {
        report_failure("Too many files: at most 16 beside the image");
        return BLOCK_FAILED;
      }
      ++block->count;
    } else if (block->count >= 3) {
      return BLOCK_OK;
    } else if (block->count > 0) {
      report_failure("Incomplete set in ", name);
      return BLOCK_FAILED;
    } else if (read == LINE_END) {
      return BLOCK_END;
    }
  }
}

bool put_block(const ImageRequest& request, const SetBlock& block) {
  char stamp_file[PATH_CAPACITY];
  if (!join_path(block.lines[0], STAMP_FILE_NAME, stamp_file)) {
    report_failure("Path too long");
    return false;
  }
  ImageRequest one = request;
  one.sets = nullptr;
  one.no_check = request.no_check || block.no_check;
  one.raw_of = block.raw_of[0] != '\0' ? block.raw_of : request.raw_of;
  one.stamp_file = stamp_file;
  one.directory = block.lines[1];
  one.image = block.lines[2];
  one.further_count = block.count - 3;
  for (int i = 0; i < one.further_count; ++i) {
    one.further[i] = block.lines[3 + i];
  }
  StampSet set;
  bool put = false;
  if (!put_set(one, &set, &put)) {
    return false;
  }
  if (put) {
    print_stamped(one, set);
  }
  return true;
}

// Every set of the sets file in turn, stopping at the first that fails; the
// dependency file names every stamp directory, and the touches come once all
// are done.
int run_sets(const ImageRequest& request) {
  FILE* file = open_file(request.sets, "rb");
  if (file == nullptr) {
    report_failure("Failed to open ", request.sets);
    return STATUS_FAILURE;
  }
  Depfile depfile;
  if (request.depfile != nullptr && !open_depfile(request, &depfile)) {
    fclose(file);
    return STATUS_FAILURE;
  }
  static SetBlock block;
  BlockRead read = BLOCK_OK;
  while ((read = read_block(file, request.sets, &block)) == BLOCK_OK &&
         put_block(request, block)) {
    if (request.depfile != nullptr) {
      name_directory(request, block.lines[1], &depfile);
    }
  }
  fclose(file);
  if (read != BLOCK_END) {
    if (request.depfile != nullptr) {
      drop_depfile(request, &depfile);
    }
    return STATUS_FAILURE;
  }
  if (request.depfile != nullptr && !close_depfile(request, &depfile)) {
    return STATUS_FAILURE;
  }
  return touch_all(request) ? STATUS_OK : STATUS_FAILURE;
}

}  // namespace

int run_image(const ImageRequest& request) {
  return request.sets != nullptr ? run_sets(request) : run_one_set(request);
}
