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
};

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
      return false;
    }
  }
  if (count - i != 3) {
    report_failure(
        "Usage: buildstamp install [--program <file>] [--no-check] <stamp directory> "
        "<destination> <name>");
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

// Every file copied under its work name first, then each renamed into
// place, so that a file that cannot be read or written stops the run before
// any file is installed.
bool install_files(const Installation& installation) {
  for (int i = 0; i < installation.count; ++i) {
    if (!copy_whole_file(installation.sources[i], installation.works[i],
                         installation.paths[i])) {
      remove_works(installation, i);
      return false;
    }
  }
  for (int i = 0; i < installation.count; ++i) {
    if (!replace_file(installation.works[i], installation.paths[i])) {
      report_failure("Failed to write ", installation.paths[i]);
      remove_works(installation, installation.count);
      return false;
    }
  }
  return true;
}

void print_installed(const Installation& installation, bool removed) {
  if (removed) {
    put_text(stdout, "uninstalled: ");
  } else {
    put_text(stdout, "installed: ");
  }
  put_text(stdout, installation.paths[0]);
  for (int i = 1; i < installation.count; ++i) {
    put_text(stdout, " ");
    put_text(stdout, file_extension(installation.paths[i], HOST_PATH_STYLE));
  }
  end_line(stdout);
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
  installed = installed && install_files(installation);
  unlock_directory(lock);
  if (!installed) {
    return STATUS_FAILURE;
  }
  print_installed(installation, false);
  return STATUS_OK;
}

int run_uninstall(int count, char** operands) {
  int i = count > 0 && strcmp(operands[0], "--") == 0 ? 1 : 0;
  if (count - i != 3 || operands[i][0] == '-') {
    report_failure("Usage: buildstamp uninstall <stamp directory> <destination> <name>");
    return STATUS_FAILURE;
  }
  InstallRequest request = {};
  request.directory = operands[i];
  request.destination = operands[i + 1];
  request.name = operands[i + 2];
  static Installation installation;
  installation = Installation{};
  installation.request = &request;
  installation.program_index = -1;
  installation.uninstalling = true;
  if (!under_install_prefix(request.destination, installation.destination)) {
    report_failure("Path too long");
    return STATUS_FAILURE;
  }
  char stamp[LINE_CAPACITY];
  installation.stamp = stamp;
  if (!read_set(request, stamp, &installation)) {
    return STATUS_FAILURE;
  }
  // Only the names install gives this set: older stamps' files there may be
  // releases kept on purpose.
  for (int j = 0; j < installation.count; ++j) {
    const char* path = installation.paths[j];
    if (inspect_output(path) != OUTPUT_MISSING && !remove_file(path)) {
      report_failure("Failed to write ", path);
      return STATUS_FAILURE;
    }
  }
  print_installed(installation, true);
  return STATUS_OK;
}
