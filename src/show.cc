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
bool show_directory(const char* directory, const char* named) {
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
  SetShown shown = {named != nullptr ? named : stamp, true};
  return visit_set(directory, stamp, show_set_file, &shown) && shown.holds;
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
