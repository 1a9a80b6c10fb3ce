/*
 * Prints one line for each built file, with its format and the stamps found in it, and turns the
 * results into an exit status. run_show passes a directory to show_directory, which picks the
 * files to look into from the directory's stamp and record, and passes other operands straight to
 * show_file, which prints the line. Each verdict travels back as a bool: a file that fails does
 * not stop the ones after it, but it makes the final status a failure.
 */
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
    // One stamp is required even when the expected one is listed: the expected stamp next to a
    // second, different one still fails.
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

// The set the directory's record names under the stamp of its version.txt;
// a directory made before the record was kept holds the image alone.
bool show_directory(const char* directory) {
  char stamp[LINE_CAPACITY];
  char path[PATH_CAPACITY];
  if (!read_directory_stamp(directory, stamp, path)) {
    report_failure("Failed to open ", path);
    return false;
  }
  const size_t stamp_length = strlen(stamp);
  char record_path[PATH_CAPACITY];
  FILE* record = join_path(directory, IMAGE_RECORD_NAME, record_path)
                     ? open_file(record_path, "rb")
                     : nullptr;
  bool holds = true;
  bool named = false;
  if (record != nullptr) {
    char line[LINE_CAPACITY];
    size_t length = 0;
    while (read_line(record, line, &length) == LINE_OK) {
      // The dot must follow the stamp at once: for stamp "A_V1", the line "A_V10.bin" has '0'
      // there and is skipped. A line with a slash or backslash is skipped too, so only names
      // directly in the directory are joined.
      if (strncmp(line, stamp, stamp_length) == 0 && line[stamp_length] == '.' &&
          strchr(line, '/') == nullptr && strchr(line, '\\') == nullptr &&
          join_path(directory, line, path)) {
        // show_file stands left of && so that it runs, and prints its line, even after an earlier
        // file has failed.
        holds = show_file(path, stamp) && holds;
        named = true;
      }
    }
    fclose(record);
  }
  // Without a record, or with one that names no file of this stamp, the image's name is built from
  // the stamp. snprintf returns the length it needed, so a name cut short is caught here.
  if (!named) {
    char name[LINE_CAPACITY];
    const int written = snprintf(name, sizeof name, "%s%s", stamp, IMAGE_EXTENSION);
    holds = written > 0 && static_cast<size_t>(written) < sizeof name &&
            join_path(directory, name, path) && show_file(path, stamp);
  }
  return holds;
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
