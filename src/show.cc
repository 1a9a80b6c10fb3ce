#include "show.h"

#include <cstdio>
#include <cstring>

#include "common.h"
#include "formats.h"
#include "image.h"
#include "move.h"
#include "platform.h"
#include "scan.h"

namespace {

// One line: "<path>: <format>: <stamps>", or what stands in their place.
// True when the file holds exactly one stamp, `expected` where given, or
// carries no program to look into.
bool show_file(const char* path, const char* expected) {
  const FileLook look = look_into(path, path, expected, true);
  const ProgramRead read = look.read;
  const ImageFormat format = look.format;
  const StampsFound& found = *look.found;
  if (read == PROGRAM_UNOPENED) {
    report_failure("Failed to open ", path);
    return false;
  }
  put_text(stdout, path);
  put_text(stdout, ": ");
  put_text(stdout, format_name(format));
  put_text(stdout, ": ");
  bool holds = false;
  if (read == PROGRAM_MALFORMED) {
    char at[64];
    snprintf(at, sizeof at, "malformed at %s %lu",
             format == FORMAT_UF2 ? "block" : "line",
             static_cast<unsigned long>(look.where));
    put_text(stdout, at);
  } else if (format == FORMAT_NO_PROGRAM) {
    put_text(stdout, "not checked");
    holds = true;
  } else if (found.count == 0) {
    put_text(stdout, "no stamp");
  } else {
    for (int i = 0; i < found.count; ++i) {
      put_text(stdout, i > 0 ? " " : "");
      put_text(stdout, found.stamps[i]);
    }
    if (found.more) {
      put_text(stdout, " ...");
    }
    holds = found.count == 1 && !found.more &&
            (expected == nullptr || strcmp(found.stamps[0], expected) == 0);
  }
  if (!holds && expected != nullptr && read != PROGRAM_MALFORMED) {
    put_text(stdout, ", expected ");
    put_text(stdout, expected);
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

bool show_set_file(const char* path, void* context) {
  SetShown* shown = static_cast<SetShown*>(context);
  shown->holds = show_file(path, shown->stamp) && shown->holds;
  return true;
}

bool show_directory(const char* directory) {
  char stamp[LINE_CAPACITY];
  char path[PATH_CAPACITY];
  if (!read_directory_stamp(directory, stamp, path)) {
    report_failure("Failed to open ", path);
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
  bool holds = true;
  for (int i = 0; i < count; ++i) {
    const bool one = inspect_output(operands[i]) == OUTPUT_DIRECTORY
                         ? show_directory(operands[i])
                         : show_file(operands[i], nullptr);
    holds = one && holds;
  }
  return holds ? STATUS_OK : STATUS_FAILURE;
}
