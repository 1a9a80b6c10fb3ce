#include "common.h"

#include "platform.h"

LineRead read_line(FILE* file, char* line, size_t* length) {
  size_t stored = 0;
  int c = read_byte(file);
  while (c != EOF && c != '\n') {
    if (stored == LINE_CAPACITY - 1) {
      line[stored] = '\0';
      *length = stored;
      return LINE_TOO_LONG;
    }
    line[stored++] = static_cast<char>(c);
    c = read_byte(file);
  }
  line[stored] = '\0';
  *length = stored;
  if (c == EOF && ferror(file)) {
    return LINE_ERROR;
  }
  if (c == EOF && stored == 0) {
    return LINE_END;
  }
  return LINE_OK;
}

void end_line(FILE* stream) {
  fputc('\n', stream);
  fflush(stream);
}

void put_line(FILE* stream, const char* text, const char* detail) {
  fputs(text, stream);
  fputs(detail, stream);
  end_line(stream);
}

void report_failure(const char* text, const char* detail, MessageEnd end) {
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
