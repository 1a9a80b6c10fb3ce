#include "show.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common.h"
#include "formats.h"
#include "path.h"
#include "platform.h"
#include "scan.h"
#include "set.h"

namespace {

// The length of a stamp's project: up to its first "_V".
size_t project_length(const char* stamp) {
  const char* v = strstr(stamp, "_V");
  return v != nullptr ? static_cast<size_t>(v - stamp) : strlen(stamp);
}

bool is_letter_or_digit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The stamps a file's name may carry: every text of a stamp's shape in it
// that starts where the name does or after a character that is no letter or
// digit, whatever follows it. So an installed name, <name>_<stamp><ext>, reads
// both ways where a project holds '_', and "(1)", ".bak", "_signed",
// "-board" or ".pico2" around a stamp hide nothing.
constexpr int MAX_NAME_READINGS = 16;
struct NameReadings {
  char stamps[MAX_NAME_READINGS][LINE_CAPACITY];
  const char* pointers[MAX_NAME_READINGS];
  size_t starts[MAX_NAME_READINGS];
  size_t ends[MAX_NAME_READINGS];
  int count;
};

void read_name(const char* path, NameReadings* readings) {
  const char* name = path + directory_length(path, strlen(path), HOST_PATH_STYLE);
  const size_t length = strlen(name);
  readings->count = 0;
  for (size_t end = 9; end <= length; ++end) {
    if (name[end - 9] != '_') {
      continue;
    }
    for (size_t start = 0; start + 9 < end; ++start) {
      if ((start > 0 && is_letter_or_digit(name[start - 1])) ||
          end - start >= LINE_CAPACITY || !has_stamp_shape(name + start, end - start) ||
          readings->count == MAX_NAME_READINGS) {
        continue;
      }
      char* stamp = readings->stamps[readings->count];
      memcpy(stamp, name + start, end - start);
      stamp[end - start] = '\0';
      readings->pointers[readings->count] = stamp;
      readings->starts[readings->count] = start;
      readings->ends[readings->count++] = end;
    }
  }
}

// Where the name disagrees with `held` (null: the file holds no one stamp),
// the reading to name: at the first place of the name that does not read as
// `held`, the one with the project of `held`, or else the longest. Null where
// every place reads as `held`.
const char* name_against(const NameReadings& readings, const char* held) {
  for (int i = 0; i < readings.count;) {
    int group_end = i;
    bool agrees = false;
    const char* shown = readings.stamps[i];
    for (; group_end < readings.count && readings.ends[group_end] == readings.ends[i];
         ++group_end) {
      const char* reading = readings.stamps[group_end];
      agrees = agrees || (held != nullptr && strcmp(reading, held) == 0);
      if (held != nullptr && project_length(held) == project_length(reading) &&
          strncmp(held, reading, project_length(held)) == 0) {
        shown = reading;
      }
    }
    if (!agrees) {
      return shown;
    }
    i = group_end;
  }
  return nullptr;
}

// One line: "<path>: <format>: <stamps>", or what stands in their place.
// True when the file holds exactly one stamp, `expected` where given, and
// the one its name carries where it carries one; or carries no program to
// look into; or is of a set put unstamped on request.
bool show_file(const char* path, const char* expected, bool unchecked) {
  const FileLook look = look_into(path, path, expected, true);
  const ImageFormat format = look.format;
  if (look.read == PROGRAM_UNOPENED) {
    report_failure("Failed to open ", path);
    return false;
  }
  static NameReadings readings;
  read_name(path, &readings);
  // What tells where a stamp in the bytes starts: the one expected, or else
  // the ones the name carries.
  const char* const* references = expected != nullptr ? &expected : readings.pointers;
  const int reference_count = expected != nullptr ? 1 : readings.count;
  static StampsFound found;
  found = *look.found;
  const bool uncertain = settle_readings(&found, references, reference_count);
  put_text(stdout, path);
  put_text(stdout, ": ");
  put_text(stdout, format_name(format));
  put_text(stdout, ": ");
  bool holds = false;
  const bool one = found.count == 1 && !found.more;
  const char* named = expected == nullptr
                          ? name_against(readings, one ? found.stamps[0] : nullptr)
                          : nullptr;
  if (unchecked || (expected == nullptr && found.count == 0 &&
                    look.read == PROGRAM_READ && installed_unchecked(path))) {
    put_text(stdout, "unstamped by request");
    holds = true;
  } else if (look.read == PROGRAM_MALFORMED) {
    // The message's words after the format: "at line 2", "headers".
    char at[64];
    put_text(stdout, "malformed ");
    put_text(stdout, where_malformed(look, nullptr, at, sizeof at) +
                         strlen(format_name(format)) + 1);
  } else if (format == FORMAT_NO_PROGRAM) {
    put_text(stdout, "not checked");
    holds = true;
  } else if (found.count == 0) {
    put_text(stdout, look.outside_loaded
                         ? "no stamp in the loaded bytes; one in debug information"
                     : is_empty_file(path) ? "no stamp, an empty file"
                                           : "no stamp");
  } else {
    for (int i = 0; i < found.count; ++i) {
      put_text(stdout, i > 0 ? " " : "");
      put_text(stdout, found.stamps[i]);
    }
    if (found.more) {
      put_text(stdout, " ...");
    }
    holds = one && (expected == nullptr ? named == nullptr
                                        : strcmp(found.stamps[0], expected) == 0);
    // Nothing said where the stamp starts: the reading may hold bytes of
    // what stands before it.
    if (uncertain && reference_count == 0) {
      put_text(stdout,
               found.count > 1 ? ", their starts uncertain" : ", start uncertain");
    }
  }
  if (!holds && look.read != PROGRAM_MALFORMED) {
    if (expected != nullptr) {
      put_text(stdout, ", expected ");
      put_text(stdout, expected);
    } else if (named != nullptr) {
      put_text(stdout, ", named for ");
      put_text(stdout, named);
    }
  }
  end_line(stdout);
  return holds;
}

// Each file of the set that the directory's version.txt names, against
// that stamp.
struct SetShown {
  const char* stamp;
  bool holds;
};

bool show_set_file(const SetFile& file, void* context) {
  SetShown* shown = static_cast<SetShown*>(context);
  // A file the record names but that is gone is lost as a copy's is.
  if (file.missing || inspect_output(file.path) == OUTPUT_MISSING) {
    put_text(stdout, file.path);
    put_text(stdout, ": missing");
    end_line(stdout);
    shown->holds = false;
    return true;
  }
  shown->holds = show_file(file.path, shown->stamp, file.unchecked) && shown->holds;
  return true;
}

// A folder of installed sets: the files named <name>_<stamp><extension> (or
// <stamp><extension>, a copy of a stamp directory's files), with no record.
// Each file's name is held against its bytes; each set of a name lacks none
// of the extensions an older set of that name has.
constexpr int MAX_FOLDER_FILES = 4096;
constexpr size_t FOLDER_NAME_CAPACITY = 256;

struct FolderFile {
  char name[FOLDER_NAME_CAPACITY];
  size_t stamp_start;  // the stamp in the name: the name of the set before it,
  size_t stamp_end;    // the file's extension after it
};

struct Folder {
  const char* path;
  FolderFile files[MAX_FOLDER_FILES];
  int count;
  bool too_many;
};

// Where the name's stamp starts: the reading the bytes hold, where they hold
// one; else the shortest, as a project seldom holds '_'.
void place_stamp(const char* path, const NameReadings& readings, FolderFile* file) {
  const FileLook look = look_into(path, path, nullptr, true);
  static StampsFound found;
  found = *look.found;
  settle_readings(&found, readings.pointers, readings.count);
  int chosen = readings.count - 1;
  for (int i = 0; i < readings.count; ++i) {
    if (readings.ends[i] == readings.ends[readings.count - 1] && found.count == 1 &&
        strcmp(found.stamps[0], readings.stamps[i]) == 0) {
      chosen = i;
    }
  }
  file->stamp_start = readings.starts[chosen];
  file->stamp_end = readings.ends[chosen];
}

bool collect_file(const char* name, void* context) {
  Folder* folder = static_cast<Folder*>(context);
  char path[PATH_CAPACITY];
  // Hidden files are the tool's own (a record, a work file) or nobody's set.
  if (name[0] == '.' || !join_path(folder->path, name, path) ||
      inspect_output(path) == OUTPUT_DIRECTORY) {
    return true;
  }
  static NameReadings readings;
  read_name(name, &readings);
  if (readings.count == 0) {
    return true;  // no file of a set: notes, checksums
  }
  if (folder->count == MAX_FOLDER_FILES || strlen(name) >= FOLDER_NAME_CAPACITY) {
    folder->too_many = true;
    return true;
  }
  FolderFile* file = &folder->files[folder->count++];
  strcpy(file->name, name);
  place_stamp(path, readings, file);
  return true;
}

// Sets by their name, each name's stamps the newest first (the time code
// sorts as the time does), each set's files by extension.
int compare_files(const void* a, const void* b) {
  const FolderFile* x = static_cast<const FolderFile*>(a);
  const FolderFile* y = static_cast<const FolderFile*>(b);
  const size_t prefix = x->stamp_start < y->stamp_start ? x->stamp_start : y->stamp_start;
  int order = strncmp(x->name, y->name, prefix);
  if (order == 0 && x->stamp_start != y->stamp_start) {
    order = x->stamp_start < y->stamp_start ? -1 : 1;
  }
  if (order == 0) {
    order = -strncmp(x->name + x->stamp_end - 8, y->name + y->stamp_end - 8, 8);
  }
  if (order == 0) {
    order = strcmp(x->name, y->name);
  }
  return order;
}

bool same_set(const FolderFile& x, const FolderFile& y) {
  return x.stamp_end == y.stamp_end && strncmp(x.name, y.name, x.stamp_end) == 0;
}

bool same_name(const FolderFile& x, const FolderFile& y) {
  return x.stamp_start == y.stamp_start && strncmp(x.name, y.name, x.stamp_start) == 0;
}

// The set of files [first, end) lacks an extension that a file of an older
// set of its name (those after it, to `name_end`) has: each such is missing.
bool show_missing(const Folder& folder, int first, int end, int name_end) {
  bool whole = true;
  for (int i = end; i < name_end; ++i) {
    const char* extension = folder.files[i].name + folder.files[i].stamp_end;
    bool have = false;
    for (int j = first; j < end && !have; ++j) {
      have = strcmp(folder.files[j].name + folder.files[j].stamp_end, extension) == 0;
    }
    for (int j = end; j < i && !have; ++j) {  // said once, for the first older set
      have = strcmp(folder.files[j].name + folder.files[j].stamp_end, extension) == 0;
    }
    if (have) {
      continue;
    }
    char name[FOLDER_NAME_CAPACITY + LINE_CAPACITY];
    char path[PATH_CAPACITY];
    snprintf(name, sizeof name, "%.*s%s", static_cast<int>(folder.files[first].stamp_end),
             folder.files[first].name, extension);
    if (join_path(folder.path, name, path)) {
      put_text(stdout, path);
      put_text(stdout, ": missing");
      end_line(stdout);
    }
    whole = false;
  }
  return whole;
}

// FOLDER_UNREAD where it cannot be listed, FOLDER_EMPTY where it holds no file
// of a set.
enum FolderShown { FOLDER_SHOWN, FOLDER_EMPTY, FOLDER_UNREAD };
FolderShown show_folder(const char* directory, bool* holds) {
  static Folder folder;
  folder.path = directory;
  folder.count = 0;
  folder.too_many = false;
  if (!list_directory(directory, collect_file, &folder)) {
    return FOLDER_UNREAD;
  }
  if (folder.count == 0) {
    return FOLDER_EMPTY;
  }
  qsort(folder.files, static_cast<size_t>(folder.count), sizeof folder.files[0],
        compare_files);
  bool whole = !folder.too_many;
  if (folder.too_many) {
    report_failure("Too many files: ", directory);
  }
  for (int first = 0; first < folder.count;) {
    int end = first;
    char path[PATH_CAPACITY];
    for (; end < folder.count && same_set(folder.files[end], folder.files[first]);
         ++end) {
      whole = join_path(directory, folder.files[end].name, path) &&
              show_file(path, nullptr, false) && whole;
    }
    int name_end = end;
    while (name_end < folder.count &&
           same_name(folder.files[name_end], folder.files[first])) {
      ++name_end;
    }
    whole = show_missing(folder, first, end, name_end) && whole;
    first = end;
  }
  *holds = whole;
  return FOLDER_SHOWN;
}

// gen's directory: the set of each stamp directory below it, in name order.
constexpr int MAX_SETS_BELOW = 1024;
struct SetsBelow {
  const char* path;
  char names[MAX_SETS_BELOW][FOLDER_NAME_CAPACITY];
  int count;
};

bool collect_set(const char* name, void* context) {
  SetsBelow* sets = static_cast<SetsBelow*>(context);
  char path[PATH_CAPACITY];
  char stamp_file[PATH_CAPACITY];
  if (name[0] != '.' && sets->count < MAX_SETS_BELOW &&
      strlen(name) < FOLDER_NAME_CAPACITY && join_path(sets->path, name, path) &&
      inspect_output(path) == OUTPUT_DIRECTORY &&
      join_path(path, "version.txt", stamp_file) &&
      inspect_output(stamp_file) != OUTPUT_MISSING) {
    strcpy(sets->names[sets->count++], name);
  }
  return true;
}

int compare_names(const void* a, const void* b) {
  return strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

bool show_directory(const char* directory, const char* named);

// False where no stamp directory lies below.
bool show_sets_below(const char* directory, const char* named, bool* holds) {
  static SetsBelow sets;
  sets.path = directory;
  sets.count = 0;
  if (!list_directory(directory, collect_set, &sets) || sets.count == 0) {
    return false;
  }
  qsort(sets.names, static_cast<size_t>(sets.count), sizeof sets.names[0], compare_names);
  bool all = true;
  for (int i = 0; i < sets.count; ++i) {
    char path[PATH_CAPACITY];
    all = join_path(directory, sets.names[i], path) && show_directory(path, named) && all;
  }
  *holds = all;
  return true;
}

// A stamp directory holds a version.txt; gen's directory (with gen's
// version.cfg) holds the stamp directories of its sets; a release folder
// holds installed sets. Any other directory, or one with none of them, is no
// stamp directory.
bool show_directory(const char* directory, const char* named) {
  char stamp[LINE_CAPACITY];
  char path[PATH_CAPACITY];
  char config[PATH_CAPACITY];
  const bool gens = join_path(directory, CONFIG_FILE_NAME, config) &&
                    inspect_output(config) != OUTPUT_MISSING;
  bool holds = false;
  if (gens) {
    if (show_sets_below(directory, named, &holds)) {
      return holds;
    }
  } else if (read_directory_stamp(directory, stamp, path)) {
    SetShown shown = {named != nullptr ? named : stamp, true};
    return visit_set(directory, stamp, show_set_file, &shown) && shown.holds;
  } else {
    const FolderShown folder = inspect_output(path) != OUTPUT_MISSING
                                   ? FOLDER_UNREAD
                                   : show_folder(directory, &holds);
    if (folder == FOLDER_SHOWN) {
      return holds;
    }
    if (folder == FOLDER_UNREAD) {
      report_failure("Failed to open ", path);
      return false;
    }
  }
  report_failure("Not a stamp directory: ", directory);
  return false;
}

}  // namespace

int run_show(int count, char** operands) {
  // "--stamp <stamp>" names the stamp every operand must hold, where nothing
  // else tells it or where a release is checked against the one it ships.
  const char* named = nullptr;
  if (count >= 2 && strcmp(operands[0], "--stamp") == 0) {
    named = operands[1];
    count -= 2;
    operands += 2;
  }
  if (count == 0) {
    report_failure(
        "Usage: buildstamp show [--stamp <stamp>] <file or stamp directory>...");
    return STATUS_FAILURE;
  }
  // Every operand is shown, and the worst of them decides.
  bool holds = true;
  for (int i = 0; i < count; ++i) {
    const bool one = inspect_output(operands[i]) == OUTPUT_DIRECTORY
                         ? show_directory(operands[i], named)
                         : show_file(operands[i], named, false);
    holds = one && holds;
  }
  return holds ? STATUS_OK : STATUS_FAILURE;
}
