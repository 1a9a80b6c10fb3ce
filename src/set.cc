#include "set.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "move.h"
#include "output.h"
#include "path.h"
#include "platform.h"
#include "scan.h"

namespace {

// The record's line that says the set of a stamp was put without the look
// for it. No stamp holds a blank, so no file name of a set starts this way.
constexpr char UNCHECKED_MARK[] = "--no-check ";

bool is_unchecked_mark(const char* line, const char* stamp) {
  return strncmp(line, UNCHECKED_MARK, sizeof UNCHECKED_MARK - 1) == 0 &&
         (stamp == nullptr || strcmp(line + sizeof UNCHECKED_MARK - 1, stamp) == 0);
}

bool place_text(const char* text, size_t length, const char* work_path,
                const char* path) {
  // Put in place again in the same minute, version.txt names the stamp
  // already: a rename of the same bytes would tell a reader nothing new.
  if (file_holds(path, text, length)) {
    return true;
  }
  FILE* work = create_file_like(work_path, "");
  if (work == nullptr) {
    report_failure("Failed to write ", path);
    return false;
  }
  return place_file(work, work_path, fwrite(text, 1, length, work) == length, path);
}

int find_name(const StampSet& set, const char* name) {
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

// The set's names, and its mark where it is unchecked.
bool write_set(FILE* work, const char* stamp, const StampSet& set, const bool* known) {
  bool written = true;
  for (int i = 0; i < set.count; ++i) {
    if (known == nullptr || !known[i]) {
      written = write_line(work, set.names[i]) && written;
    }
  }
  if (set.unchecked) {
    written = fputs(UNCHECKED_MARK, work) >= 0 && write_line(work, stamp) && written;
  }
  return written;
}

// The record gains the names this run is about to put in place before any is
// there, so that a run killed halfway leaves nothing the next run does not
// know it made. A directory that has no record yet but a version.txt holds
// the set that names (made before the record was kept).
bool extend_record(const char* directory, const char* stamp, const StampSet& set,
                   const char* work_path, const char* record_path) {
  bool known[MAX_SET_FILES] = {};
  char line[LINE_CAPACITY];
  size_t length = 0;
  FILE* record = open_file(record_path, "rb");
  // A record that names the set already, as the run before it in the same
  // minute left it, is left as it is.
  bool marked = false;
  if (record != nullptr) {
    while (read_line(record, line, &length) == LINE_OK) {
      const int found = find_name(set, line);
      if (found >= 0) {
        known[found] = true;
      }
      marked = marked || is_unchecked_mark(line, stamp);
    }
    bool changed = marked != set.unchecked;
    for (int i = 0; i < set.count; ++i) {
      changed = changed || !known[i];
    }
    if (!changed) {
      fclose(record);
      return true;
    }
    rewind(record);
  }
  FILE* work = create_file_like(work_path, "");
  if (work == nullptr) {
    if (record != nullptr) {
      fclose(record);
    }
    report_failure("Failed to write ", record_path);
    return false;
  }
  bool written = true;
  if (record != nullptr) {
    while (read_line(record, line, &length) == LINE_OK) {
      // This run's own mark, if any, is written anew below.
      if (!is_unchecked_mark(line, stamp)) {
        written = write_line(work, line) && written;
      }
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
  written = write_set(work, stamp, set, known) && written;
  return place_file(work, work_path, written, record_path);
}

bool is_own_name(const char* name) {
  return strcmp(name, STAMP_FILE_NAME) == 0 || strcmp(name, IMAGE_RECORD_NAME) == 0 ||
         strncmp(name, IMAGE_WORK_NAME, sizeof IMAGE_WORK_NAME - 1) == 0 ||
         is_unchecked_mark(name, nullptr) || strchr(name, '/') != nullptr ||
         strchr(name, '\\') != nullptr || name[0] == '\0';
}

// Removes every file of the record that the current set does not hold: older
// sets, and those that a killed run left. Then the record names the set alone.
bool remove_older_sets(const char* directory, const char* stamp, const StampSet& set,
                       bool verbose, const char* work_path, const char* record_path) {
  FILE* record = open_file(record_path, "rb");
  // The record is written anew only where it names more than the set, or not
  // the set's mark as it stands.
  bool changed = record == nullptr;
  int lines = 0;
  bool marked = false;
  if (record != nullptr) {
    char line[LINE_CAPACITY];
    size_t length = 0;
    char path[PATH_CAPACITY];
    while (read_line(record, line, &length) == LINE_OK) {
      ++lines;
      marked = marked || is_unchecked_mark(line, stamp);
      if (find_name(set, line) >= 0 || is_own_name(line) ||
          !join_path(directory, line, path)) {
        continue;
      }
      changed = true;
      if (verbose) {
        put_line(stdout, "remove: ", path);
      }
      remove_file(path);
    }
    fclose(record);
  }
  if (!changed && marked == set.unchecked && lines == set.count + (marked ? 1 : 0)) {
    return true;
  }
  FILE* work = create_file_like(work_path, "");
  if (work == nullptr) {
    report_failure("Failed to write ", record_path);
    return false;
  }
  return place_file(work, work_path, write_set(work, stamp, set, nullptr), record_path);
}

// The work file of index `index`: one for each file of the set, and the last
// for version.txt and the record.
bool work_path_of(const char* directory, int index, char* path) {
  char name[sizeof IMAGE_WORK_NAME + 16];
  snprintf(name, sizeof name, "%s%d", IMAGE_WORK_NAME, index);
  return join_path(directory, name, path);
}

// A work file's name: the work name and a number, as work_path_of gives it.
bool is_work_name(const char* name) {
  const size_t prefix = sizeof IMAGE_WORK_NAME - 1;
  if (strncmp(name, IMAGE_WORK_NAME, prefix) != 0 || name[prefix] == '\0') {
    return false;
  }
  for (const char* c = name + prefix; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') {
      return false;
    }
  }
  return true;
}

bool remove_if_work_file(const char* name, void* directory) {
  char path[PATH_CAPACITY];
  if (is_work_name(name) && join_path(static_cast<const char*>(directory), name, path)) {
    remove_file(path);
  }
  return true;
}

// One look at the directory, where a removal of every possible name would
// cost a system call each, in every run.
void remove_work_files(const char* directory) {
  list_directory(directory, remove_if_work_file, const_cast<char*>(directory));
}

// Every file of the set copied under a work name first, so that the older
// set gives way to the newer in a row of renames, with no copy between them.
bool stage_set(const char* directory, const StampSet& set) {
  char work_path[PATH_CAPACITY];
  char path[PATH_CAPACITY];
  for (int i = 0; i < set.count; ++i) {
    work_path_of(directory, i, work_path);
    join_path(directory, set.names[i], path);
    if (!copy_whole_file(set.sources[i], work_path, path)) {
      remove_work_files(directory);
      return false;
    }
  }
  return true;
}

bool rename_set(const char* directory, const StampSet& set, bool verbose) {
  char work_path[PATH_CAPACITY];
  char path[PATH_CAPACITY];
  for (int i = 0; i < set.count; ++i) {
    work_path_of(directory, i, work_path);
    join_path(directory, set.names[i], path);
    if (verbose) {
      put_line(stdout, "put: ", path);
    }
    if (!replace_file(work_path, path)) {
      remove_work_files(directory);
      report_failure("Failed to write ", path);
      return false;
    }
  }
  return true;
}

}  // namespace

bool put_set_in_place(const char* directory, const char* stamp, const StampSet& set,
                      bool verbose) {
  char work_path[PATH_CAPACITY];
  char record_path[PATH_CAPACITY];
  char stamp_path[PATH_CAPACITY];
  if (!work_path_of(directory, MAX_SET_FILES, work_path) ||
      !join_path(directory, IMAGE_RECORD_NAME, record_path) ||
      !join_path(directory, STAMP_FILE_NAME, stamp_path)) {
    report_failure("Path too long");
    return false;
  }
  const intptr_t lock = lock_directory(directory);
  if (lock < 0) {
    report_failure("Failed to open ", directory);
    return false;
  }
  // Work files that a killed run left are no part of any set; only the lock
  // tells them from the files of a run still at work.
  remove_work_files(directory);
  // version.txt last: until it is replaced it names the older set, whole.
  const bool placed =
      stage_set(directory, set) &&
      extend_record(directory, stamp, set, work_path, record_path) &&
      rename_set(directory, set, verbose) &&
      place_text(stamp, strlen(stamp), work_path, stamp_path) &&
      remove_older_sets(directory, stamp, set, verbose, work_path, record_path);
  unlock_directory(lock);
  return placed;
}

bool is_complete(const char* directory, const char* stamp, const StampSet& set) {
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

namespace {

// What a directory without a record holds of sets: the names of the stamp's
// files, and the extensions of other stamps' files.
constexpr int MAX_LISTED = 2 * MAX_SET_FILES;
constexpr size_t EXTENSION_CAPACITY = 64;
struct Listing {
  const char* stamp;
  size_t stamp_length;
  char names[MAX_LISTED][LINE_CAPACITY];
  int count;
  char others[MAX_LISTED][EXTENSION_CAPACITY];
  int other_count;
};

bool list_set_name(const char* name, void* context) {
  Listing* listing = static_cast<Listing*>(context);
  const char* extension = file_extension(name, HOST_PATH_STYLE);
  if (extension[0] == '\0' || is_own_name(name)) {
    return true;
  }
  const size_t base = static_cast<size_t>(extension - name);
  if (base == listing->stamp_length && strncmp(name, listing->stamp, base) == 0) {
    if (listing->count < MAX_LISTED) {
      snprintf(listing->names[listing->count++], LINE_CAPACITY, "%s", name);
    }
  } else if (has_stamp_shape(name, base) && strlen(extension) < EXTENSION_CAPACITY &&
             listing->other_count < MAX_LISTED) {
    snprintf(listing->others[listing->other_count++], EXTENSION_CAPACITY, "%s",
             extension);
  }
  return true;
}

int by_name(const void* a, const void* b) {
  return strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

bool listed(const Listing& listing, const char* extension) {
  for (int i = 0; i < listing.count; ++i) {
    if (strcmp(listing.names[i] + listing.stamp_length, extension) == 0) {
      return true;
    }
  }
  return false;
}

bool visit_name(const char* directory, const char* name, SetFile file,
                bool (*visit)(const SetFile& file, void* context), void* context) {
  char path[PATH_CAPACITY];
  if (!join_path(directory, name, path)) {
    report_failure("Path too long");
    return false;
  }
  file.path = path;
  return visit(file, context);
}

bool visit_listing(const char* directory, const char* stamp,
                   bool (*visit)(const SetFile& file, void* context), void* context) {
  static Listing listing;
  listing.stamp = stamp;
  listing.stamp_length = strlen(stamp);
  listing.count = 0;
  listing.other_count = 0;
  if (!list_directory(directory, list_set_name, &listing)) {
    report_failure("Failed to open ", directory);
    return false;
  }
  qsort(listing.names, static_cast<size_t>(listing.count), sizeof listing.names[0],
        by_name);
  qsort(listing.others, static_cast<size_t>(listing.other_count),
        sizeof listing.others[0], by_name);
  char name[LINE_CAPACITY];
  // Every set holds the image.
  if (!listed(listing, IMAGE_EXTENSION)) {
    snprintf(name, sizeof name, "%s%s", stamp, IMAGE_EXTENSION);
    if (!visit_name(directory, name, SetFile{nullptr, false, true}, visit, context)) {
      return false;
    }
  }
  for (int i = 0; i < listing.count; ++i) {
    if (!visit_name(directory, listing.names[i], SetFile{nullptr, false, false}, visit,
                    context)) {
      return false;
    }
  }
  for (int i = 0; i < listing.other_count; ++i) {
    const char* extension = listing.others[i];
    const bool repeated = i > 0 && strcmp(extension, listing.others[i - 1]) == 0;
    if (repeated || listed(listing, extension) ||
        strcmp(extension, IMAGE_EXTENSION) == 0) {
      continue;
    }
    snprintf(name, sizeof name, "%s%s", stamp, extension);
    if (!visit_name(directory, name, SetFile{nullptr, false, true}, visit, context)) {
      return false;
    }
  }
  return true;
}

bool is_named_in_set(const char* line, const char* stamp, size_t stamp_length) {
  return strncmp(line, stamp, stamp_length) == 0 && line[stamp_length] == '.' &&
         !is_own_name(line);
}

}  // namespace

bool visit_set(const char* directory, const char* stamp,
               bool (*visit)(const SetFile& file, void* context), void* context) {
  const size_t stamp_length = strlen(stamp);
  char path[PATH_CAPACITY];
  FILE* record =
      join_path(directory, IMAGE_RECORD_NAME, path) ? open_file(path, "rb") : nullptr;
  if (record == nullptr) {
    return visit_listing(directory, stamp, visit, context);
  }
  // The mark may stand after the names: a first pass finds it.
  SetFile file = {nullptr, false, false};
  bool named = false;
  char line[LINE_CAPACITY];
  size_t length = 0;
  while (read_line(record, line, &length) == LINE_OK) {
    file.unchecked = file.unchecked || is_unchecked_mark(line, stamp);
    named = named || is_named_in_set(line, stamp, stamp_length);
  }
  rewind(record);
  bool going = true;
  while (going && read_line(record, line, &length) == LINE_OK) {
    if (is_named_in_set(line, stamp, stamp_length)) {
      going = visit_name(directory, line, file, visit, context);
    }
  }
  fclose(record);
  if (going && !named) {
    // A record that names no file of this stamp (version.txt written by
    // hand): the image is the set.
    snprintf(line, sizeof line, "%s%s", stamp, IMAGE_EXTENSION);
    going = join_path(directory, line, path) &&
            visit_name(directory, line, SetFile{nullptr, false, !is_regular_file(path)},
                       visit, context);
  }
  return going;
}

bool line_listed(const char* text, const char* name) {
  const size_t length = strlen(name);
  for (const char* line = text; *line != '\0';) {
    const char* end = strchr(line, '\n');
    const size_t size = end != nullptr ? static_cast<size_t>(end - line) : strlen(line);
    if (size == length && strncmp(line, name, length) == 0) {
      return true;
    }
    line += size + (end != nullptr ? 1 : 0);
  }
  return false;
}

bool installed_unchecked(const char* path) {
  const size_t directory = directory_length(path, strlen(path), HOST_PATH_STYLE);
  char folder[PATH_CAPACITY];
  char list[PATH_CAPACITY];
  if (directory >= sizeof folder) {
    return false;
  }
  memcpy(folder, path, directory);
  folder[directory] = '\0';
  if (!join_path(directory > 0 ? folder : ".", INSTALLED_UNCHECKED_NAME, list)) {
    return false;
  }
  static char text[1 << 16];
  size_t length = 0;
  return read_small_file(list, text, sizeof text, &length) &&
         line_listed(text, path + directory);
}
