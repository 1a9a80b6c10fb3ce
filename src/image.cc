#include "image.h"

#include <cstdio>
#include <cstring>

#include "common.h"
#include "formats.h"
#include "move.h"
#include "path.h"
#include "platform.h"
#include "scan.h"

namespace {

// The set one run puts in place: the image as <stamp>.bin, then each further
// file as <stamp><its extension>. Names only; the directory is the request's.
struct ImageSet {
  char names[MAX_FURTHER_FILES + 1][LINE_CAPACITY];
  size_t stamp_length;  // each name is the stamp and, this far in, its extension
  const char* sources[MAX_FURTHER_FILES + 1];
  int count;
};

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

bool add_name(ImageSet* set, const char* stamp, const char* extension,
              const char* source) {
  char* name = set->names[set->count];
  const int written = snprintf(name, LINE_CAPACITY, "%s%s", stamp, extension);
  if (written < 0 || static_cast<size_t>(written) >= LINE_CAPACITY) {
    return false;
  }
  set->sources[set->count++] = source;
  return true;
}

// Everything that could lose or mix files is refused here, before anything
// is written.
bool check_request(const ImageRequest& request, const char* stamp, ImageSet* set) {
  const OutputKind directory = inspect_output(request.directory);
  if (directory != OUTPUT_DIRECTORY && directory != OUTPUT_MISSING) {
    report_failure("Not a directory: ", request.directory);
    return false;
  }
  if (!is_regular_file(request.image)) {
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
    const char* extension = file_extension(file, HOST_PATH_STYLE);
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

// Copies every byte; false on a short write or a read error. `copied`
// counts what was written.
bool copy_bytes(FILE* from, FILE* to, long long* copied) {
  char block[1 << 16];
  size_t read;
  *copied = 0;
  while ((read = fread(block, 1, sizeof block, from)) > 0) {
    const size_t written = fwrite(block, 1, read, to);
    *copied += static_cast<long long>(written);
    if (written != read) {
      return false;
    }
  }
  return !ferror(from) && !ferror(to);
}

// Puts the work file, closed, in place of `path`. Either the old file or the
// new one is at `path` afterwards, never a part of one.
bool place(FILE* work, const char* work_path, bool written, const char* path) {
  const bool closed = fclose(work) == 0;
  if (!written || !closed || !replace_file(work_path, path)) {
    remove_file(work_path);
    report_failure("Failed to write ", path);
    return false;
  }
  return true;
}

}  // namespace

bool is_regular_file(const char* path) {
  const OutputKind kind = inspect_output(path);
  return kind == OUTPUT_FILE || kind == OUTPUT_READ_ONLY;
}

bool copy_whole_file(const char* source, const char* work_path, const char* path) {
  FILE* from = open_file(source, "rb");
  if (from == nullptr) {
    report_failure("Failed to open ", source);
    return false;
  }
  FILE* work = create_file_like(work_path, source);
  if (work == nullptr) {
    fclose(from);
    report_failure("Failed to write ", path);
    return false;
  }
  // A copy is whole only if every byte reached the file (a size limit or a
  // full disk cuts it, and the flush at the close may be what fails) and the
  // source kept its size meanwhile (a link still writing it).
  long long before = -1;
  long long after = -2;
  long long length = 0;
  const bool sized = stream_size(from, &before);
  const bool copied = copy_bytes(from, work, &length);
  const bool kept =
      sized && stream_size(from, &after) && before == after && length == after;
  fclose(from);
  const bool closed = fflush(work) == 0 && fclose(work) == 0;
  if (!copied || !closed) {
    remove_file(work_path);
    report_failure("Failed to write ", path);
    return false;
  }
  if (!kept) {
    remove_file(work_path);
    report_failure("Changed while copied: ", source);
    return false;
  }
  return true;
}

// The stamp must be inside every file named after it that carries program
// bytes, or the name would promise what the file does not hold: a stamp the
// linker dropped, an object compiled from another header.
bool holds_stamp(const char* source, const char* stamp) {
  FileLook look = look_into(source, source, stamp, false);
  if (look.read == PROGRAM_READ &&
      (look.format == FORMAT_NO_PROGRAM || look.found->expected_found)) {
    return true;
  }
  // The message's fixed start, then what this file gives it.
  char detail[PATH_CAPACITY + 2 * LINE_CAPACITY];
  if (look.read == PROGRAM_UNOPENED) {
    report_failure("Failed to open ", source);
  } else if (look.read == PROGRAM_MALFORMED) {
    snprintf(detail, sizeof detail, "%s at %s %lu: %s", format_name(look.format),
             look.format == FORMAT_UF2 ? "block" : "line",
             static_cast<unsigned long>(look.where), source);
    report_failure("Malformed ", detail);
  } else {
    // Which stamp it holds instead, if any: a stale object shows that way.
    look = look_into(source, source, nullptr, true);
    const bool other = look.found->count > 0;
    snprintf(detail, sizeof detail, "%s in %s (%s)%s%s", stamp, source,
             format_name(look.format), other ? ", which holds " : "",
             other ? look.found->stamps[0] : "");
    report_failure("No stamp ", detail);
  }
  return false;
}

namespace {

bool place_text(const char* text, size_t length, const char* work_path,
                const char* path) {
  FILE* work = create_file_like(work_path, "");
  if (work == nullptr) {
    report_failure("Failed to write ", path);
    return false;
  }
  return place(work, work_path, fwrite(text, 1, length, work) == length, path);
}

int find_name(const ImageSet& set, const char* name) {
  for (int i = 0; i < set.count; ++i) {
    if (strcmp(set.names[i], name) == 0) {
      return i;
    }
  }
  return -1;
}

bool write_line(FILE* file, const char* line) {
  return fputs(line, file) >= 0 && fputc('\n', file) != EOF;
}

// The record gains the names this run is about to put in place before any is
// there, so that a run killed halfway leaves nothing the next run does not
// know it made. A directory that has no record yet but a version.txt holds
// the set that names (made before the record was kept).
bool extend_record(const char* directory, const ImageSet& set, const char* work_path,
                   const char* record_path) {
  FILE* work = create_file_like(work_path, "");
  if (work == nullptr) {
    report_failure("Failed to write ", record_path);
    return false;
  }
  bool written = true;
  bool known[MAX_FURTHER_FILES + 1] = {};
  char line[LINE_CAPACITY];
  size_t length = 0;
  FILE* record = open_file(record_path, "rb");
  if (record != nullptr) {
    while (read_line(record, line, &length) == LINE_OK) {
      const int found = find_name(set, line);
      if (found >= 0) {
        known[found] = true;
      }
      written = write_line(work, line) && written;
    }
    fclose(record);
  } else {
    char previous_path[PATH_CAPACITY];
    char previous_stamp[LINE_CAPACITY];
    if (read_directory_stamp(directory, previous_stamp, previous_path) &&
        is_valid_stamp(previous_stamp)) {
      for (int i = 0; i < set.count; ++i) {
        snprintf(line, sizeof line, "%s%s", previous_stamp,
                 set.names[i] + set.stamp_length);
        written = write_line(work, line) && written;
      }
    }
  }
  for (int i = 0; i < set.count; ++i) {
    if (!known[i]) {
      written = write_line(work, set.names[i]) && written;
    }
  }
  return place(work, work_path, written, record_path);
}

bool is_own_name(const char* name) {
  return strcmp(name, STAMP_FILE_NAME) == 0 || strcmp(name, IMAGE_RECORD_NAME) == 0 ||
         strncmp(name, IMAGE_WORK_NAME, sizeof IMAGE_WORK_NAME - 1) == 0 ||
         strchr(name, '/') != nullptr || strchr(name, '\\') != nullptr || name[0] == '\0';
}

// Removes every file of the record that the current set does not hold: older
// sets, and those that a killed run left. Then the record names the set alone.
bool remove_older_sets(const ImageRequest& request, const ImageSet& set,
                       const char* work_path, const char* record_path) {
  FILE* record = open_file(record_path, "rb");
  if (record != nullptr) {
    char line[LINE_CAPACITY];
    size_t length = 0;
    char path[PATH_CAPACITY];
    while (read_line(record, line, &length) == LINE_OK) {
      if (find_name(set, line) >= 0 || is_own_name(line) ||
          !join_path(request.directory, line, path)) {
        continue;
      }
      if (request.verbose) {
        put_line(stdout, "remove: ", path);
      }
      remove_file(path);
    }
    fclose(record);
  }
  FILE* work = create_file_like(work_path, "");
  if (work == nullptr) {
    report_failure("Failed to write ", record_path);
    return false;
  }
  bool written = true;
  for (int i = 0; i < set.count; ++i) {
    written = write_line(work, set.names[i]) && written;
  }
  return place(work, work_path, written, record_path);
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
  return place(depfile->file, depfile->temporary, depfile->written, request.depfile);
}

// After a failure: a dependency file written anew is left as it was.
void drop_depfile(const ImageRequest& request, Depfile* depfile) {
  fclose(depfile->file);
  if (!request.depfile_append) {
    remove_file(depfile->temporary);
  }
}

// The work file of index `index`: one for each file of the set, and the last
// for version.txt and the record.
bool work_path_of(const char* directory, int index, char* path) {
  char name[sizeof IMAGE_WORK_NAME + 16];
  snprintf(name, sizeof name, "%s%d", IMAGE_WORK_NAME, index);
  return join_path(directory, name, path);
}

void remove_work_files(const char* directory) {
  char path[PATH_CAPACITY];
  for (int i = 0; i <= MAX_FURTHER_FILES + 1; ++i) {
    if (work_path_of(directory, i, path)) {
      remove_file(path);
    }
  }
}

// Every file of the set copied under a work name first, so that the older
// set gives way to the newer in a row of renames, with no copy between them.
bool stage_set(const ImageRequest& request, const ImageSet& set) {
  char work_path[PATH_CAPACITY];
  char path[PATH_CAPACITY];
  for (int i = 0; i < set.count; ++i) {
    work_path_of(request.directory, i, work_path);
    join_path(request.directory, set.names[i], path);
    if (!copy_whole_file(set.sources[i], work_path, path)) {
      remove_work_files(request.directory);
      return false;
    }
  }
  return true;
}

bool put_set_in_place(const ImageRequest& request, const ImageSet& set) {
  char work_path[PATH_CAPACITY];
  char path[PATH_CAPACITY];
  for (int i = 0; i < set.count; ++i) {
    work_path_of(request.directory, i, work_path);
    join_path(request.directory, set.names[i], path);
    if (request.verbose) {
      put_line(stdout, "put: ", path);
    }
    if (!replace_file(work_path, path)) {
      remove_work_files(request.directory);
      report_failure("Failed to write ", path);
      return false;
    }
  }
  return true;
}

// True when the directory's version.txt names `stamp` and every file of the
// set is there.
bool is_complete(const char* directory, const char* stamp, const ImageSet& set) {
  char path[PATH_CAPACITY];
  char named[LINE_CAPACITY];
  if (!read_directory_stamp(directory, named, path) || strcmp(named, stamp) != 0) {
    return false;
  }
  for (int i = 0; i < set.count; ++i) {
    if (!join_path(directory, set.names[i], path) || !is_regular_file(path)) {
      return false;
    }
  }
  return true;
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

void print_stamped(const ImageRequest& request, const ImageSet& set) {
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

bool join_path(const char* directory, const char* name, char* path) {
  const size_t length = strlen(directory);
  const bool separated =
      length == 0 || is_separator(directory[length - 1], HOST_PATH_STYLE);
  const int written = snprintf(
      path, PATH_CAPACITY, "%s%s%s", directory,
      separated ? "" : (HOST_PATH_STYLE == PATH_STYLE_WINDOWS ? "\\" : "/"), name);
  return written > 0 && static_cast<size_t>(written) < PATH_CAPACITY;
}

bool visit_set(const char* directory, const char* stamp,
               bool (*visit)(const char* path, void* context), void* context) {
  const size_t stamp_length = strlen(stamp);
  char path[PATH_CAPACITY];
  FILE* record =
      join_path(directory, IMAGE_RECORD_NAME, path) ? open_file(path, "rb") : nullptr;
  bool named = false;
  bool going = true;
  if (record != nullptr) {
    char line[LINE_CAPACITY];
    size_t length = 0;
    while (going && read_line(record, line, &length) == LINE_OK) {
      if (strncmp(line, stamp, stamp_length) != 0 || line[stamp_length] != '.' ||
          is_own_name(line)) {
        continue;
      }
      going = join_path(directory, line, path) && visit(path, context);
      named = true;
    }
    fclose(record);
  }
  if (!named) {
    char name[LINE_CAPACITY];
    const int written = snprintf(name, sizeof name, "%s%s", stamp, IMAGE_EXTENSION);
    going = written > 0 && static_cast<size_t>(written) < sizeof name &&
            join_path(directory, name, path) && visit(path, context);
  }
  return going;
}

bool read_directory_stamp(const char* directory, char* stamp, char* path) {
  FILE* file =
      join_path(directory, STAMP_FILE_NAME, path) ? open_file(path, "rb") : nullptr;
  if (file == nullptr) {
    return false;
  }
  const bool read = read_stamp(file, stamp);
  fclose(file);
  return read;
}

const char* file_extension(const char* path, PathStyle style) {
  const char* name = path + directory_length(path, strlen(path), style);
  const char* dot = strrchr(name, '.');
  if (dot == nullptr || dot == name || dot[1] == '\0') {
    return "";
  }
  return dot;
}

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
bool put_set(const ImageRequest& request, ImageSet* set, bool* put) {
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
  // Each file looked into before anything is written: a set refused leaves
  // the directory as it was.
  for (int i = 0; i < set->count && !request.no_check; ++i) {
    if (!holds_stamp(set->sources[i], stamp)) {
      return false;
    }
  }
  if (!make_directories(request.directory)) {
    report_failure("Failed to open ", request.directory);
    return false;
  }
  char work_path[PATH_CAPACITY];
  char record_path[PATH_CAPACITY];
  char stamp_path[PATH_CAPACITY];
  if (!work_path_of(request.directory, MAX_FURTHER_FILES + 1, work_path) ||
      !join_path(request.directory, IMAGE_RECORD_NAME, record_path) ||
      !join_path(request.directory, STAMP_FILE_NAME, stamp_path)) {
    report_failure("Path too long");
    return false;
  }
  const intptr_t lock = lock_directory(request.directory);
  if (lock < 0) {
    report_failure("Failed to open ", request.directory);
    return false;
  }
  // Work files that a killed run left are no part of any set.
  remove_work_files(request.directory);
  // version.txt last: until it is replaced it names the older set, whole.
  const bool placed = stage_set(request, *set) &&
                      extend_record(request.directory, *set, work_path, record_path) &&
                      put_set_in_place(request, *set) &&
                      place_text(stamp, strlen(stamp), work_path, stamp_path) &&
                      remove_older_sets(request, *set, work_path, record_path);
  unlock_directory(lock);
  return placed;
}

int run_one_set(const ImageRequest& request) {
  ImageSet set;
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
};
constexpr char NO_CHECK_LINE[] = "--no-check";

enum BlockRead { BLOCK_OK, BLOCK_END, BLOCK_FAILED };

// Reads the next block of the sets file `name`, reporting a fault itself.
BlockRead read_block(FILE* file, const char* name, SetBlock* block) {
  static char surplus[PATH_CAPACITY];
  block->count = 0;
  block->no_check = false;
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
  one.stamp_file = stamp_file;
  one.directory = block.lines[1];
  one.image = block.lines[2];
  one.further_count = block.count - 3;
  for (int i = 0; i < one.further_count; ++i) {
    one.further[i] = block.lines[3 + i];
  }
  ImageSet set;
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
