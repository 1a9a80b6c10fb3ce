/*
 * Reads lines into bounded buffers and sends console text down one path that can hold progress
 * back. Text for the standard output passes through write_text, which writes it at once or, after
 * hold_progress(), appends it to a static buffer. That buffer goes out when a failure is reported
 * or when it fills up; otherwise its text is never shown.
 */
#include "common.h"

#include <cstring>

#include "platform.h"

LineRead read_line_of(FILE* file, char* line, size_t capacity, size_t* length) {
  size_t stored = 0;
  int c = read_byte(file);
  while (c != EOF && c != '\n') {
    // Tested only when a further byte has arrived, so a line of exactly `capacity` - 1 bytes still
    // counts as whole. The byte that shows the line is too long is consumed and lost.
    if (stored == capacity - 1) {
      line[stored] = '\0';
      *length = stored;
      return LINE_TOO_LONG;
    }
    line[stored++] = static_cast<char>(c);
    c = read_byte(file);
  }
  line[stored] = '\0';
  *length = stored;
  // Comes before the test for the end: a stream failing on its first byte also stores nothing and
  // would pass for an empty file.
  if (c == EOF && ferror(file)) {
    return LINE_ERROR;
  }
  if (c == EOF && stored == 0) {
    return LINE_END;
  }
  return LINE_OK;
}

namespace {

// The progress held back by hold_progress(): a few lines, each at most a
// line's capacity and a label. Should it ever fill up, what it holds goes out
// early rather than be lost.
char held[8 * LINE_CAPACITY];
size_t held_length = 0;
bool holding = false;

void release_progress() {
  fwrite(held, 1, held_length, stdout);
  fflush(stdout);
  held_length = 0;
}

void write_text(FILE* stream, const char* text) {
  if (stream != stdout || !holding) {
    fputs(text, stream);
    return;
  }
  const size_t length = strlen(text);
  // Earlier text goes out first, so the order holds even for a text larger than the whole buffer,
  // which is then written directly.
  if (held_length + length > sizeof held) {
    release_progress();
  }
  if (length > sizeof held) {
    fputs(text, stream);
    return;
  }
  memcpy(held + held_length, text, length);
  held_length += length;
}

}  // namespace

void hold_progress() {
  holding = true;
}

void end_line(FILE* stream) {
  write_text(stream, "\n");
  if (stream != stdout || !holding) {
    fflush(stream);
  }
}

void put_text(FILE* stream, const char* text) {
  write_text(stream, text);
}

void put_line(FILE* stream, const char* text, const char* detail) {
  write_text(stream, text);
  write_text(stream, detail);
  end_line(stream);
}

void report_failure(const char* text, const char* detail, MessageEnd end) {
  if (holding) {
    release_progress();
  }
  fputs(text, stderr);
  fputs(detail, stderr);
  if (end == WITH_LINE_END) {
    end_line(stderr);
  }
}

bool read_named_file(const char* name, bool (*read)(FILE* file, void* into), void* into) {
  FILE* file = open_file(name, "rb");
  const bool done = file != nullptr && read(file, into);
  if (file != nullptr) {
    fclose(file);
  }
  if (!done) {
    report_failure("Failed to open ", name);
  }
  return done;
}
