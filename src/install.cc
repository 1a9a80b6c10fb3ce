#include "install.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common.h"
#include "formats.h"
#include "move.h"
#include "output.h"
#include "path.h"
#include "platform.h"
#include "set.h"

namespace {

// Each file is copied under this name beside its place first, then renamed
// into it: a run cut short leaves no part of a file under an installed name.
constexpr char WORK_SUFFIX[] = ".buildstamp-new";

struct InstallRequest {
  // The installed program, which stands for the set's <stamp>.bin: the
  // program as the build system installs it (its build tree's search path
  // replaced, stripped) rather than as it was linked.
  const char* program;
  bool no_check;
  const char* directory;
  const char* destination;
  const char* name;
  bool unknown_option;  // said so already
};

// What one run installs: for each file of the set, where it comes from, the
// path it is installed at, and its work file beside that.
struct Installation {
  const InstallRequest* request;
  const char* stamp;
  char destination[PATH_CAPACITY];
  char program[PATH_CAPACITY];
  char sources[MAX_SET_FILES][PATH_CAPACITY];
  char paths[MAX_SET_FILES][PATH_CAPACITY];
  char works[MAX_SET_FILES][PATH_CAPACITY];
  int count;
  // Which of them is the installed program, or -1.
  int program_index;
  // The set was put in place without the look for the stamp, on request.
  bool unchecked;
  // The names are wanted to remove what they name: a file of the set that is
  // gone does not matter.
  bool uninstalling;
  // What the run did with each name: placed the file under it, found the
  // same bytes there already and left them, or (uninstalling) removed it.
  bool placed[MAX_SET_FILES];
  bool unchanged[MAX_SET_FILES];
};

// False, with nothing said, where the operands are not three: the caller
// gives its usage.
bool parse_install_operands(int count, char** operands, InstallRequest* request) {
  *request = InstallRequest{};
  int i = 0;
  for (; i < count && operands[i][0] == '-'; ++i) {
    const char* option = operands[i];
    if (strcmp(option, "--") == 0) {
      ++i;
      break;
    }
    if (strcmp(option, "--no-check") == 0) {
      request->no_check = true;
    } else if (strcmp(option, "--program") == 0 && i + 1 < count) {
      request->program = operands[++i];
    } else {
      report_failure("Unknown option or missing value: ", option);
      request->unknown_option = true;
      return false;
    }
  }
  if (count - i != 3) {
    return false;
  }
  request->directory = operands[i];
  request->destination = operands[i + 1];
  request->name = operands[i + 2];
  return true;
}

bool copy_path(const char* path, char* into) {
  const int written = snprintf(into, PATH_CAPACITY, "%s", path);
  return written >= 0 && static_cast<size_t>(written) < PATH_CAPACITY;
}

// A relative path counts from the install prefix under DESTDIR where Meson
// runs the command as an install script, which is given no other way to
// learn it; elsewhere, from the working directory, as any path.
bool under_install_prefix(const char* path, char* resolved) {
  const char* prefix = getenv(MESON_PREFIX_VARIABLE);
  if (prefix == nullptr || prefix[0] == '\0' || is_absolute_path(path, HOST_PATH_STYLE)) {
    return copy_path(path, resolved);
  }
  return join_path(prefix, path, resolved);
}

// Adds one file of the set, `path` in the stamp directory (<stamp><ext>),
// as <name>_<stamp><ext> in the destination.
bool add_file(const SetFile& file, void* context) {
  Installation* installation = static_cast<Installation*>(context);
  const char* path = file.path;
  if (file.missing && !installation->uninstalling) {
    report_failure("Failed to open ", path);
    return false;
  }
  installation->unchecked = installation->unchecked || file.unchecked;
  if (installation->count == MAX_SET_FILES) {
    report_failure("Too many files: at most 16 beside the image");
    return false;
  }
  const int i = installation->count;
  const char* extension = file_extension(path, HOST_PATH_STYLE);
  const bool program = installation->request->program != nullptr &&
                       strcmp(extension, IMAGE_EXTENSION) == 0;
  char name[LINE_CAPACITY];
  char work_name[LINE_CAPACITY + sizeof WORK_SUFFIX + 1];
  const int written = snprintf(name, sizeof name, "%s_%s%s", installation->request->name,
                               installation->stamp, extension);
  snprintf(work_name, sizeof work_name, ".%s%s", name, WORK_SUFFIX);
  if (written < 0 || static_cast<size_t>(written) >= sizeof name ||
      !copy_path(program ? installation->program : path, installation->sources[i]) ||
      !join_path(installation->destination, name, installation->paths[i]) ||
      !join_path(installation->destination, work_name, installation->works[i])) {
    report_failure("Path too long");
    return false;
  }
  if (program) {
    installation->program_index = i;
  }
  ++installation->count;
  return true;
}

void remove_works(const Installation& installation, int count) {
  for (int i = 0; i < count; ++i) {
    remove_file(installation.works[i]);
  }
}

// Takes back what a failed run placed, and its work files: no other run
// replaces a name, so each name placed still holds this run's bytes.
void take_back(const Installation& installation) {
  for (int i = 0; i < installation.count; ++i) {
    remove_file(installation.placed[i] ? installation.paths[i] : installation.works[i]);
  }
}

// A name another run (or an earlier install) holds already: the same bytes
// are this install done before, and stay as they are; other bytes are
// another build's, which no install replaces.
bool found_in_place(Installation* installation, int i) {
  const char* path = installation->paths[i];
  if (inspect_output(path) == OUTPUT_FILE || inspect_output(path) == OUTPUT_READ_ONLY) {
    if (same_contents(path, installation->sources[i])) {
      installation->unchanged[i] = true;
      remove_file(installation->works[i]);
      return true;
    }
    char detail[2 * PATH_CAPACITY + 16];
    snprintf(detail, sizeof detail, "%s (not %s)", path, installation->sources[i]);
    report_failure("Installed already with other bytes: ", detail);
    return false;
  }
  // Another kind of file in the way (a directory) is no installed name.
  report_failure("Failed to write ", path);
  return false;
}

// Installs that run at once into one folder each copy into a work file of
// their own: the first free of the work name and that name with a number.
constexpr int WORK_NAMES_TRIED = 100;

bool copy_to_own_work_file(Installation* installation, int i) {
  char* work_path = installation->works[i];
  const size_t length = strlen(work_path);
  for (int number = 0; number < WORK_NAMES_TRIED; ++number) {
    if (number > 0 && snprintf(work_path + length, PATH_CAPACITY - length, "%d",
                               number) >= static_cast<int>(PATH_CAPACITY - length)) {
      break;
    }
    FILE* work = create_new_file_like(work_path, installation->sources[i]);
    if (work != nullptr) {
      return copy_whole_file_into(installation->sources[i], work, work_path,
                                  installation->paths[i]);
    }
  }
  work_path[length] = '\0';
  report_failure("Failed to write ", installation->paths[i]);
  return false;
}

// Every file copied under its work name first, then each moved to its name
// where that is free, in one step, so that a file that cannot be read or
// written stops the run before any file is installed, and of installs that
// run at once into one folder only one places its bytes under a name: the
// others find it taken. A run that fails takes back what it placed.
bool install_files(Installation* installation) {
  for (int i = 0; i < installation->count; ++i) {
    if (!copy_to_own_work_file(installation, i)) {
      remove_works(*installation, i);
      return false;
    }
  }
  for (int i = 0; i < installation->count; ++i) {
    const NewFilePlace place =
        place_new_file(installation->works[i], installation->paths[i]);
    installation->placed[i] = place == NEW_FILE_PLACED;
    const bool done = place == NEW_FILE_PLACED ||
                      (place == NEW_FILE_NAME_TAKEN && found_in_place(installation, i));
    if (!done) {
      if (place == NEW_FILE_FAILED) {
        report_failure("Failed to write ", installation->paths[i]);
      }
      remove_file(installation->works[i]);
      for (int j = i + 1; j < installation->count; ++j) {
        remove_file(installation->works[j]);
      }
      installation->count = i;
      take_back(*installation);
      return false;
    }
  }
  return true;
}

// A release folder keeps no record of how its sets were made: the names of
// files installed from a set put unstamped on purpose (or installed with the
// look left out) are listed in a hidden file of the folder, so that show
// takes them as unstamped by request wherever they are installed.
constexpr size_t UNCHECKED_CAPACITY = 1 << 16;

bool note_unchecked(const Installation& installation) {
  char list[PATH_CAPACITY];
  if (!join_path(installation.destination, INSTALLED_UNCHECKED_NAME, list)) {
    return false;
  }
  static char text[UNCHECKED_CAPACITY];
  size_t length = 0;
  // A list not there yet is empty; one that does not fit is not added to.
  if (!read_small_file(list, text, sizeof text, &length) &&
      inspect_output(list) != OUTPUT_MISSING) {
    return false;
  }
  const size_t before = length;
  for (int i = 0; i < installation.count; ++i) {
    const char* path = installation.paths[i];
    const char* name = path + directory_length(path, strlen(path), HOST_PATH_STYLE);
    char line[LINE_CAPACITY + 2];
    const int written = snprintf(line, sizeof line, "%s\n", name);
    if (written < 0 || static_cast<size_t>(written) >= sizeof line ||
        line_listed(text, name)) {
      continue;
    }
    if (length + static_cast<size_t>(written) >= sizeof text) {
      return false;
    }
    memcpy(text + length, line, static_cast<size_t>(written) + 1);
    length += static_cast<size_t>(written);
  }
  return length == before || write_whole_file(list, text, length);
}

// "<word> <first path> <extension>...": the files of the set that `which`
// marks; nothing where it marks none.
void print_files(const Installation& installation, const bool* which, const char* word) {
  bool first = true;
  for (int i = 0; i < installation.count; ++i) {
    if (!which[i]) {
      continue;
    }
    if (first) {
      put_text(stdout, word);
      put_text(stdout, installation.paths[i]);
    } else {
      put_text(stdout, " ");
      put_text(stdout, file_extension(installation.paths[i], HOST_PATH_STYLE));
    }
    first = false;
  }
  if (!first) {
    end_line(stdout);
  }
}

// A file that cannot be read stops the run before anything is written.
bool can_read(const char* path) {
  FILE* file = is_regular_file(path) ? open_file(path, "rb") : nullptr;
  if (file == nullptr) {
    report_failure("Failed to open ", path);
    return false;
  }
  fclose(file);
  return true;
}

// A stamped name promises one file: installed again, it may get the same
// bytes (a reinstall), never others (a second board's build of the same
// minute, a set file changed since).
bool keeps_installed_names(const Installation& installation) {
  for (int i = 0; i < installation.count; ++i) {
    const char* path = installation.paths[i];
    // Another kind of file in the way (a directory) is no installed name:
    // putting the file in its place fails, as any write there would.
    const OutputKind kind = inspect_output(path);
    if ((kind == OUTPUT_FILE || kind == OUTPUT_READ_ONLY) &&
        !same_contents(path, installation.sources[i])) {
      char detail[2 * PATH_CAPACITY + 16];
      snprintf(detail, sizeof detail, "%s (not %s)", path, installation.sources[i]);
      report_failure("Installed already with other bytes: ", detail);
      return false;
    }
  }
  return true;
}

// Every file holds the stamp its installed name will carry, unless the set
// was put in place unstamped on request or the check is left out.
bool holds_stamps(const InstallRequest& request, const Installation& installation) {
  if (request.no_check || installation.unchecked) {
    return true;
  }
  for (int i = 0; i < installation.count; ++i) {
    if (!holds_stamp(installation.sources[i], installation.stamp)) {
      return false;
    }
  }
  return true;
}

// The set that the stamp directory's version.txt names, read while no image
// run changes it.
bool read_set(const InstallRequest& request, char* stamp, Installation* installation) {
  char path[PATH_CAPACITY];
  if (!read_directory_stamp(request.directory, stamp, path)) {
    report_failure("Failed to open ", path);
    return false;
  }
  if (!is_valid_stamp(stamp)) {
    report_failure("Invalid stamp in ", path);
    return false;
  }
  return visit_set(request.directory, stamp, add_file, installation);
}

}  // namespace

int run_install(int count, char** operands) {
  InstallRequest request;
  if (!parse_install_operands(count, operands, &request)) {
    if (!request.unknown_option) {
      report_failure(
          "Usage: buildstamp install [--program <file>] [--no-check] <stamp directory> "
          "<destination> <name>");
    }
    return STATUS_FAILURE;
  }
  static Installation installation;
  installation = Installation{};
  installation.request = &request;
  installation.program_index = -1;
  if (!under_install_prefix(request.destination, installation.destination) ||
      (request.program != nullptr &&
       !under_install_prefix(request.program, installation.program))) {
    report_failure("Path too long");
    return STATUS_FAILURE;
  }
  char stamp[LINE_CAPACITY];
  installation.stamp = stamp;
  const intptr_t lock = lock_directory(request.directory);
  if (lock < 0) {
    report_failure("Failed to open ", request.directory);
    return STATUS_FAILURE;
  }
  // The set's files were looked into when they were put in place, but may
  // have been written over since, and the installed program is another
  // file: each is looked into again before anything is written.
  bool installed = read_set(request, stamp, &installation);
  for (int i = 0; installed && i < installation.count; ++i) {
    installed = can_read(installation.sources[i]);
  }
  installed = installed && holds_stamps(request, installation) &&
              keeps_installed_names(installation);
  if (installed && !make_directories(installation.destination)) {
    report_failure("Failed to open ", installation.destination);
    installed = false;
  }
  installed = installed && install_files(&installation);
  unlock_directory(lock);
  if (!installed) {
    return STATUS_FAILURE;
  }
  if (request.no_check || installation.unchecked) {
    note_unchecked(installation);
  }
  print_files(installation, installation.placed, "installed: ");
  print_files(installation, installation.unchanged, "installed already: ");
  return STATUS_OK;
}

namespace {

// The installed file at `i` is the one the set's file (or the installed
// program) gave it. The program may be uninstalled first, as automake's
// uninstall may run before this: then a file there that holds the set's
// stamp is the one installed for it.
bool holds_what_was_installed(const Installation& installation, int i) {
  if (same_contents(installation.paths[i], installation.sources[i])) {
    return true;
  }
  return i == installation.program_index &&
         inspect_output(installation.sources[i]) == OUTPUT_MISSING &&
         look_into(installation.paths[i], installation.paths[i], installation.stamp,
                   false)
             .found->expected_found;
}

}  // namespace

int run_uninstall(int count, char** operands) {
  InstallRequest request;
  if (!parse_install_operands(count, operands, &request)) {
    if (!request.unknown_option) {
      report_failure(
          "Usage: buildstamp uninstall [--program <file>] <stamp directory> "
          "<destination> "
          "<name>");
    }
    return STATUS_FAILURE;
  }
  static Installation installation;
  installation = Installation{};
  installation.request = &request;
  installation.program_index = -1;
  installation.uninstalling = true;
  if (!under_install_prefix(request.destination, installation.destination) ||
      (request.program != nullptr &&
       !under_install_prefix(request.program, installation.program))) {
    report_failure("Path too long");
    return STATUS_FAILURE;
  }
  char stamp[LINE_CAPACITY];
  installation.stamp = stamp;
  if (!read_set(request, stamp, &installation)) {
    return STATUS_FAILURE;
  }
  // Only the names install gives this set, and only where they hold the
  // set's bytes: older stamps' files there may be releases kept on purpose,
  // and other bytes under the name are another build's.
  bool* removed = installation.placed;
  for (int j = 0; j < installation.count; ++j) {
    const char* path = installation.paths[j];
    const OutputKind kind = inspect_output(path);
    if (kind == OUTPUT_MISSING) {
      continue;
    }
    if ((kind != OUTPUT_FILE && kind != OUTPUT_READ_ONLY) ||
        !holds_what_was_installed(installation, j)) {
      put_text(stdout, "kept: ");
      put_text(stdout, path);
      put_text(stdout, ", which holds other bytes than ");
      put_text(stdout, installation.sources[j]);
      end_line(stdout);
      continue;
    }
    if (!remove_file(path)) {
      report_failure("Failed to write ", path);
      return STATUS_FAILURE;
    }
    removed[j] = true;
  }
  print_files(installation, removed, "uninstalled: ");
  return STATUS_OK;
}
