#include "scan.h"

#include <cstring>

#include "platform.h"

namespace {

bool is_stamp_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '.' || c == '_' || c == '-' || c == '+';
}

bool in_range(const char* two, int low, int high) {
  if (two[0] < '0' || two[0] > '9' || two[1] < '0' || two[1] > '9') {
    return false;
  }
  const int value = (two[0] - '0') * 10 + (two[1] - '0');
  return value >= low && value <= high;
}

// The date and time code: year 2020 to 2055, month, day, hour, minute.
bool is_time_code(const char* code) {
  const char year = code[0];
  const char month = code[1];
  return ((year >= '0' && year <= '9') || (year >= 'A' && year <= 'Z')) &&
         ((month >= '1' && month <= '9') || (month >= 'A' && month <= 'C')) &&
         in_range(code + 2, 1, 31) && in_range(code + 4, 0, 23) &&
         in_range(code + 6, 0, 59);
}

void add_found(StampsFound* found, const char* stamp) {
  for (int i = 0; i < found->count; ++i) {
    if (strcmp(found->stamps[i], stamp) == 0) {
      return;
    }
  }
  if (found->count == MAX_STAMPS_FOUND) {
    found->more = true;
    return;
  }
  strcpy(found->stamps[found->count++], stamp);
}

// Whether the window holds a character of a stamp at `i`, a character every
// `stride` bytes (2 for UTF-16LE, whose high bytes must be zero).
bool char_at(const StampScanner* scanner, size_t i, size_t stride) {
  return i + stride <= scanner->length && is_stamp_char(scanner->window[i]) &&
         (stride == 1 || scanner->window[i + 1] == 0);
}

// Lists the run of stamp characters around the "_V" at `at` if it has a
// stamp's shape, and gives where the run ends: a later "_V" inside it is the
// same run, so each byte is walked over once, however the file is made. A run
// that touches the window's end waits for the next window unless `last`; one
// that starts at its very front, while the window continues older bytes,
// began before it and is too long to be a stamp.
size_t list_run(StampScanner* scanner, size_t at, size_t stride, bool last) {
  size_t start = at;
  while (start >= stride && char_at(scanner, start - stride, stride)) {
    start -= stride;
  }
  size_t end = at + 2 * stride;
  while (char_at(scanner, end, stride)) {
    end += stride;
  }
  const size_t count = (end - start) / stride;
  if ((end + stride > scanner->length && !last) ||
      (scanner->continued && start < stride) || count >= LINE_CAPACITY) {
    return end;
  }
  char text[LINE_CAPACITY];
  for (size_t i = 0; i < count; ++i) {
    text[i] = static_cast<char>(scanner->window[start + i * stride]);
  }
  text[count] = '\0';
  if (has_stamp_shape(text, count)) {
    add_found(scanner->found, text);
  }
  return end;
}

// Every "_V" of the window, in ASCII and in UTF-16LE, in one pass: an
// underscore is rare enough in a program that memchr finds each fast.
void list_by_shape(StampScanner* scanner, bool last) {
  const unsigned char* w = scanner->window;
  const size_t length = scanner->length;
  const unsigned char* at = w;
  while ((at = static_cast<const unsigned char*>(
              memchr(at, '_', length - static_cast<size_t>(at - w)))) != nullptr) {
    const size_t i = static_cast<size_t>(at - w);
    size_t next = i + 1;
    if (i + 1 < length && w[i + 1] == 'V') {
      next = list_run(scanner, i, 1, last);
    } else if (i + 3 < length && w[i + 1] == 0 && w[i + 2] == 'V' && w[i + 3] == 0) {
      next = list_run(scanner, i, 2, last);
    }
    if (next >= length) {
      break;
    }
    at = w + next;
  }
}

void search_window(StampScanner* scanner, bool last) {
  if (scanner->expected != nullptr && !scanner->found->expected_found &&
      (find_bytes(scanner->window, scanner->length, scanner->expected,
                  scanner->expected_length) != nullptr ||
       find_bytes(scanner->window, scanner->length, scanner->expected_wide,
                  2 * scanner->expected_length) != nullptr)) {
    scanner->found->expected_found = true;
    // Listed too where its shape is not a stamp's (a project of other bytes).
    if (scanner->by_shape) {
      add_found(scanner->found, scanner->expected);
    }
  }
  if (scanner->by_shape) {
    list_by_shape(scanner, last);
  }
}

}  // namespace

bool has_stamp_shape(const char* text, size_t length) {
  // The shortest: a project and a version of one character each.
  if (length < 1 + 2 + 1 + 1 + 8 || text[length - 9] != '_' ||
      !is_time_code(text + length - 8)) {
    return false;
  }
  for (size_t i = 0; i < length; ++i) {
    if (!is_stamp_char(static_cast<unsigned char>(text[i]))) {
      return false;
    }
  }
  // The first "_V" ends the project; a version follows it.
  for (size_t v = 1; v + 2 < length - 9; ++v) {
    if (text[v] == '_' && text[v + 1] == 'V') {
      return true;
    }
  }
  return false;
}

void scanner_begin(StampScanner* scanner, const char* expected, bool by_shape,
                   StampsFound* found) {
  scanner->expected = expected;
  scanner->expected_length = expected != nullptr ? strlen(expected) : 0;
  for (size_t i = 0; i < scanner->expected_length; ++i) {
    scanner->expected_wide[2 * i] = expected[i];
    scanner->expected_wide[2 * i + 1] = '\0';
  }
  scanner->by_shape = by_shape;
  scanner->found = found;
  scanner->length = 0;
  scanner->continued = false;
  found->expected_found = false;
  found->count = 0;
  found->more = false;
}

void scanner_feed(StampScanner* scanner, const unsigned char* bytes, size_t count) {
  while (count > 0) {
    const size_t room = SCAN_WINDOW - scanner->length;
    const size_t taken = count < room ? count : room;
    memcpy(scanner->window + scanner->length, bytes, taken);
    scanner->length += taken;
    bytes += taken;
    count -= taken;
    if (scanner->length == SCAN_WINDOW) {
      search_window(scanner, false);
      memmove(scanner->window, scanner->window + SCAN_WINDOW - SCAN_KEEP, SCAN_KEEP);
      scanner->length = SCAN_KEEP;
      scanner->continued = true;
    }
  }
}

void scanner_break(StampScanner* scanner) {
  if (scanner->length > 0) {
    search_window(scanner, true);
  }
  scanner->length = 0;
  scanner->continued = false;
}

bool settle_readings(StampsFound* found, const char* const* references, int count) {
  bool unsettled = false;
  int kept = 0;
  for (int i = 0; i < found->count; ++i) {
    const char* reading = found->stamps[i];
    const size_t length = strlen(reading);
    const char* taken = nullptr;
    for (int r = 0; r < count; ++r) {
      const size_t reference = strlen(references[r]);
      if (reference <= length &&
          strcmp(reading + length - reference, references[r]) == 0 &&
          (taken == nullptr || reference > strlen(taken))) {
        taken = references[r];
      }
    }
    unsettled = unsettled || taken == nullptr;
    char settled[LINE_CAPACITY];
    strcpy(settled, taken != nullptr ? taken : reading);
    bool seen = false;
    for (int k = 0; k < kept; ++k) {
      seen = seen || strcmp(found->stamps[k], settled) == 0;
    }
    if (!seen) {
      strcpy(found->stamps[kept++], settled);
    }
  }
  found->count = kept;
  return unsettled;
}

bool scanner_done(const StampScanner* scanner) {
  return !scanner->by_shape && scanner->found->expected_found;
}
