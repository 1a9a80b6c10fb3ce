// The gen command: from "version.cfg" and the clock to the version header and
// "version.txt".
#ifndef BUILDSTAMP_GENERATE_H_
#define BUILDSTAMP_GENERATE_H_

#include <cstddef>
#include <ctime>

#include "common.h"
#include "version_config.h"

// Room for the header's fixed text and a stamp whose every byte takes a
// four-byte octal escape.
constexpr size_t HEADER_CAPACITY = 4 * LINE_CAPACITY + 64;

// One byte for the year: 2020..2029 give '0'..'9', 2030 'A', and so on.
char year_char(int year);
// One byte for the month (1..12): '1'..'9', then 'A', 'B', 'C'.
char month_char(int month);

// Writes "<project>_V<version>_<year><month><DD><hh><mm>" into `stamp`
// (LINE_CAPACITY bytes), cut to 1023 bytes. Returns the stored length.
size_t make_build_stamp(const VersionConfig& config, const struct tm& local, char* stamp);

// Formats the three LF-ended lines of the version header into `header`
// (HEADER_CAPACITY bytes), the stamp as an escaped string literal that every
// compiler reads back as the same bytes. Returns their length.
size_t format_version_header(const char* stamp, char* header);

// Each writes its file and reports a failure itself.
bool write_version_header(const char* header_path, const char* stamp);
bool write_stamp_file(const char* stamp);

int run_gen(const char* header_path);

#endif  // BUILDSTAMP_GENERATE_H_
