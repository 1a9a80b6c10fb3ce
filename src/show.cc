#include "show.h"

#include <cstdio>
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

// A file's name carries a stamp as image names it, <stamp><extension>, or as
// install does, <name>_<stamp><extension>; a name may read both ways, as a
// project may hold '_'. Gives the reading that `held` (may be null) is, or
// else the one with the project of `held`, or else the whole name, in `named`
// (LINE_CAPACITY bytes); false when the name carries no stamp.
bool stamp_of_name(const char* path, const char* held, char* named) {
  const char* name = path + directory_length(path, strlen(path), HOST_PATH_STYLE);
  const char* extension = file_extension(name, HOST_PATH_STYLE);
  const size_t end =
      extension[0] != '\0' ? static_cast<size_t>(extension - name) : strlen(name);
  bool carries = false;
  for (size_t start = 0; start < end; ++start) {
    if ((start > 0 && name[start - 1] != '_') || end - start >= LINE_CAPACITY ||
        !has_stamp_shape(name + start, end - start)) {
      continue;
    }
    const size_t length = end - start;
    const bool is_held = held != nullptr && strlen(held) == length &&
                         strncmp(held, name + start, length) == 0;
    const bool same_project = held != nullptr &&
                              project_length(held) == project_length(name + start) &&
                              strncmp(held, name + start, project_length(held)) == 0;
    if (!carries || is_held || same_project) {
      memcpy(named, name + start, length);
      named[length] = '\0';
    }
    carries = true;
    if (is_held) {
      break;
    }
  }
  return carries;
}

// One line: "<path>: <format>: <stamps>", or what stands in their place.
// True when the file holds exactly one stamp, `expected` where given, and
// the one its name carries where it carries one; or carries no program to
// look into; or is of a set put unstamped on request.
bool show_file(const char* path, const char* expected, bool unchecked) {
  const FileLook look = look_into(path, path, expected, true);
  const ImageFormat format = look.format;
  const StampsFound& found = *look.found;
  if (look.read == PROGRAM_UNOPENED) {
    report_failure("Failed to open ", path);
    return false;
  }
  put_text(stdout, path);
  put_text(stdout, ": ");
  put_text(stdout, format_name(format));
  put_text(stdout, ": ");
  bool holds = false;
  char named[LINE_CAPACITY];
  const bool name_carries =
      expected == nullptr &&
      stamp_of_name(path, found.count > 0 ? found.stamps[0] : nullptr, named);
  if (unchecked) {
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
                         : "no stamp");
  } else {
    for (int i = 0; i < found.count; ++i) {
      put_text(stdout, i > 0 ? " " : "");
      put_text(stdout, found.stamps[i]);
    }
    if (found.more) {
      put_text(stdout, " ...");
    }
    const char* wanted =
        expected != nullptr ? expected : (name_carries ? named : nullptr);
    holds = found.count == 1 && !found.more &&
            (wanted == nullptr || strcmp(found.stamps[0], wanted) == 0);
  }
  if (!holds && look.read != PROGRAM_MALFORMED) {
    if (expected != nullptr) {
      put_text(stdout, ", expected ");
      put_text(stdout, expected);
    } else if (name_carries) {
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
  if (file.missing) {
    put_text(stdout, file.path);
    put_text(stdout, ": missing");
    end_line(stdout);
    shown->holds = false;
    return true;
  }
  shown->holds = show_file(file.path, shown->stamp, file.unchecked) && shown->holds;
  return true;
}

bool any_name(const char* /*name*/, void* /*context*/) {
  return true;
}

// A stamp directory holds a version.txt and never gen's version.cfg: a
// directory that can be read and lacks the one, or holds the other (gen's
// own, whose sets lie in the directories below it), is none.
bool show_directory(const char* directory) {
  char stamp[LINE_CAPACITY];
  char path[PATH_CAPACITY];
  char config[PATH_CAPACITY];
  const bool gens = join_path(directory, CONFIG_FILE_NAME, config) &&
                    inspect_output(config) != OUTPUT_MISSING;
  if (gens || !read_directory_stamp(directory, stamp, path)) {
    if (gens || list_directory(directory, any_name, nullptr)) {
      report_failure("Not a stamp directory: ", directory);
    } else {
      report_failure("Failed to open ", path);
    }
    return false;
  }
  SetShown shown = {stamp, true};
  return visit_set(directory, stamp, show_set_file, &shown) && shown.holds;
}

}  // namespace

int run_show(int count, char** operands) {
  if (count == 0) {
    report_failure("Usage: buildstamp show <file or stamp directory>...");
    return STATUS_FAILURE;
  }
  // Every operand is shown, and the worst of them decides.
  bool holds = true;
  for (int i = 0; i < count; ++i) {
    const bool one = inspect_output(operands[i]) == OUTPUT_DIRECTORY
                         ? show_directory(operands[i])
                         : show_file(operands[i], nullptr, false);
    holds = one && holds;
  }
  return holds ? STATUS_OK : STATUS_FAILURE;
}
