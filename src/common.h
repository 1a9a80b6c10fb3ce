// Capacities, the status convention and the two helpers every command shares:
// reading one line of a file and ending a console line.
#ifndef BUILDSTAMP_COMMON_H_
#define BUILDSTAMP_COMMON_H_

#include <cstddef>
#include <cstdio>

// Every line, key, value, field and stamp buffer: 1023 bytes of text and a zero.
constexpr size_t LINE_CAPACITY = 1024;
// The move command's path buffer: 4095 bytes of path and a zero.
constexpr size_t PATH_CAPACITY = 4096;

// What gen reads, and where it leaves the stamp for mv: both in the working
// directory.
constexpr char CONFIG_FILE_NAME[] = "version.cfg";
constexpr char STAMP_FILE_NAME[] = "version.txt";
// What follows the stamp in the image's name.
constexpr char IMAGE_EXTENSION[] = ".bin";

constexpr int STATUS_OK = 0;
constexpr int STATUS_FAILURE = -1;

enum LineRead {
  LINE_OK,        // a line was stored, its line feed (if any) consumed
  LINE_END,       // no byte left in the file
  LINE_TOO_LONG,  // 1023 bytes stored and the line goes on
  LINE_ERROR,     // the stream reported a read error (a directory, an I/O fault)
};

// Reads bytes up to a line feed (consumed, not stored) or the end of the file,
// storing at most `capacity` - 1 of them followed by a zero. `line` always
// holds what was stored, also when the read fails; `length` counts those bytes,
// which may include zero bytes.
LineRead read_line_of(FILE* file, char* line, size_t capacity, size_t* length);

// read_line_of with LINE_CAPACITY bytes.
inline LineRead read_line(FILE* file, char* line, size_t* length) {
  return read_line_of(file, line, LINE_CAPACITY, length);
}

// A console line end: a newline, then a flush so that the line is visible
// before anything the other stream writes next.
void end_line(FILE* stream);

// Writes `text` and `detail`, then ends the line.
void put_line(FILE* stream, const char* text, const char* detail);

// Writes `text` with no line end, as the start of a line put_line ends.
void put_text(FILE* stream, const char* text);

// From now on, what this run writes to the standard output is held back and
// shown only if a failure is reported: a build shows the tool's progress only
// when it has something to explain.
void hold_progress();

// How a failure message ends: with a console line end, or, for the few
// messages whose missing line end is the tool's documented interface (scripts
// match them exactly), without one.
enum MessageEnd { WITH_LINE_END, WITHOUT_LINE_END };

// The one way a failure is told: `text` and `detail` on the error stream,
// after any progress held back.
void report_failure(const char* text, const char* detail = "",
                    MessageEnd end = WITH_LINE_END);

// Opens the file `name` of the working directory for reading in binary mode,
// lets `read` take what it needs into `into`, and closes it. A file that cannot
// be opened, or that `read` cannot read (a directory, say), is reported as
// "Failed to open <name>": it is as unusable as a missing one and must not
// pass for an empty one.
bool read_named_file(const char* name, bool (*read)(FILE* file, void* into), void* into);

#endif  // BUILDSTAMP_COMMON_H_
