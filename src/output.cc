#include "output.h"

#include <cstdio>
#include <cstring>

#include "common.h"
#include "platform.h"

namespace {

// Copies every byte; false on a short write or a read error. `copied`
// counts what was written.
bool copy_bytes(FILE* from, FILE* to, long long* copied) {
  char block[1 << 16];
  size_t read;
  *copied = 0;
  while ((read = fread(block, 1, sizeof block, from)) > 0) {
    const size_t written = fwrite(block, 1, read, to);
    *copied += static_cast<long long>(written);
    if (written != read) {
      return false;
    }
  }
  return !ferror(from) && !ferror(to);
}

bool write_and_close(FILE* file, const char* bytes, size_t length) {
  const bool written = fwrite(bytes, 1, length, file) == length;
  // The close flushes the buffer, so it is where a full disk usually shows.
  const bool closed = fclose(file) == 0;
  return written && closed;
}

// Truncates and writes: only for what cannot be replaced (a device such as
// /dev/stdout), or a writable file in a directory that takes no new file.
// Failures name `shown`, the path as the user gave it.
bool write_in_place(const char* path, const char* shown, const char* bytes,
                    size_t length) {
  FILE* file = open_file(path, "wb");
  if (file == nullptr) {
    report_failure("Failed to open ", shown);
    return false;
  }
  if (!write_and_close(file, bytes, length)) {
    report_failure("Failed to write ", shown);
    return false;
  }
  return true;
}

enum Replacement {
  REPLACED,
  NOT_WRITTEN,  // reported; nothing changed
  NOT_PLACED,   // not reported; nothing changed
};

// Writes the bytes into a new file beside `path` and renames it over `path`.
// Whatever fails, the new file is gone and `path` is as it was.
Replacement replace_with_new_file(const char* path, const char* shown, const char* bytes,
                                  size_t length) {
  char temporary[TEMPORARY_PATH_CAPACITY];
  FILE* file = create_replacement(path, temporary);
  if (file == nullptr) {
    return NOT_PLACED;
  }
  if (!write_and_close(file, bytes, length)) {
    remove_file(temporary);
    report_failure("Failed to write ", shown);
    return NOT_WRITTEN;
  }
  if (!replace_file(temporary, path)) {
    remove_file(temporary);
    return NOT_PLACED;
  }
  return REPLACED;
}

}  // namespace

bool file_holds(const char* path, const char* bytes, size_t length) {
  FILE* file = open_file(path, "rb");
  if (file == nullptr) {
    return false;
  }
  char block[4096];
  size_t offset = 0;
  bool same = true;
  for (size_t read; same && (read = fread(block, 1, sizeof block, file)) > 0;
       offset += read) {
    same = read <= length - offset && memcmp(block, bytes + offset, read) == 0;
  }
  fclose(file);
  return same && offset == length;
}

// Puts `length` bytes at `path` whole or not at all: they go into a new file
// beside it, which then replaces the old one in one step. A full disk, a kill
// or a second run never leaves an empty or cut file, and a compiler reading
// the file meanwhile sees the old bytes or the new. A file that already holds
// the bytes is left alone, so that its time does not make the build recompile
// what includes it. The open and the write fail with different messages so
// that a full disk is not mistaken for a bad path.
bool write_whole_file(const char* given, const char* bytes, size_t length) {
  // The process's own standard output or error: the bytes follow what the
  // stream holds already, as `cmd >> log` and a pipe expect, even when the
  // progress lines are held back.
  FILE* stream = standard_stream_named(given);
  if (stream != nullptr) {
    const bool written = fwrite(bytes, 1, length, stream) == length;
    if (fflush(stream) != 0 || !written) {
      report_failure("Failed to write ", given);
      return false;
    }
    return true;
  }
  // A link stays, and the file it names gets the bytes, as a shell
  // redirection would give them; replacing the link would cut it, and
  // whatever else reads through it, off that file.
  char path[PATH_CAPACITY];
  if (!follow_links(given, path)) {
    report_failure("Failed to open ", given);
    return false;
  }
  const OutputKind kind = inspect_output(path);
  if ((kind == OUTPUT_FILE || kind == OUTPUT_READ_ONLY) &&
      file_holds(path, bytes, length)) {
    return true;
  }
  if (kind == OUTPUT_DIRECTORY || kind == OUTPUT_READ_ONLY) {
    // A read-only output is the user's decision, not replaced behind its back.
    report_failure("Failed to open ", given);
    return false;
  }
  if (kind == OUTPUT_SPECIAL) {
    return write_in_place(path, given, bytes, length);
  }
  const Replacement replacement = replace_with_new_file(path, given, bytes, length);
  if (replacement == NOT_PLACED && kind == OUTPUT_FILE) {
    // The directory takes no new file, or (sticky) refuses the rename, but
    // the user may write the file: it is rewritten in place as it always
    // was, without the one-step promise.
    return write_in_place(path, given, bytes, length);
  }
  if (replacement == NOT_PLACED) {
    report_failure("Failed to open ", given);
  }
  return replacement == REPLACED;
}

bool is_regular_file(const char* path) {
  const OutputKind kind = inspect_output(path);
  return kind == OUTPUT_FILE || kind == OUTPUT_READ_ONLY;
}

namespace {

bool copy_between(FILE* from, const char* source, FILE* work, const char* work_path,
                  const char* path);

}  // namespace

bool copy_whole_file(const char* source, const char* work_path, const char* path) {
  FILE* from = open_file(source, "rb");
  if (from == nullptr) {
    report_failure("Failed to open ", source);
    return false;
  }
  FILE* work = create_file_like(work_path, source);
  if (work == nullptr) {
    fclose(from);
    report_failure("Failed to write ", path);
    return false;
  }
  return copy_between(from, source, work, work_path, path);
}

bool copy_whole_file_into(const char* source, FILE* work, const char* work_path,
                          const char* path) {
  FILE* from = open_file(source, "rb");
  if (from == nullptr) {
    fclose(work);
    remove_file(work_path);
    report_failure("Failed to open ", source);
    return false;
  }
  return copy_between(from, source, work, work_path, path);
}

namespace {

bool copy_between(FILE* from, const char* source, FILE* work, const char* work_path,
                  const char* path) {
  // A copy is whole only if every byte reached the file (a size limit or a
  // full disk cuts it, and the flush at the close may be what fails) and the
  // source kept its size meanwhile (a link still writing it).
  long long before = -1;
  long long after = -2;
  long long length = 0;
  const bool sized = stream_size(from, &before);
  // In the kernel where it can (no byte through this process), else block
  // by block.
  const KernelCopy kernel = copy_in_kernel(from, work, &length);
  const bool copied =
      kernel == COPY_UNSUPPORTED ? copy_bytes(from, work, &length) : kernel == COPY_DONE;
  const bool kept =
      sized && stream_size(from, &after) && before == after && length == after;
  fclose(from);
  // Closed whatever the flush says: a flush that fails must not leave the
  // stream open.
  const bool flushed = fflush(work) == 0;
  const bool closed = fclose(work) == 0 && flushed;
  if (!copied || !closed) {
    remove_file(work_path);
    report_failure("Failed to write ", path);
    return false;
  }
  if (!kept) {
    remove_file(work_path);
    report_failure("Changed while copied: ", source);
    return false;
  }
  return true;
}

}  // namespace

bool place_file(FILE* work, const char* work_path, bool written, const char* path) {
  const bool closed = fclose(work) == 0;
  if (!written || !closed || !replace_file(work_path, path)) {
    remove_file(work_path);
    report_failure("Failed to write ", path);
    return false;
  }
  return true;
}

bool same_contents(const char* first, const char* second) {
  FILE* a = open_file(first, "rb");
  FILE* b = a != nullptr ? open_file(second, "rb") : nullptr;
  bool same = b != nullptr;
  static char block_a[1 << 16];
  static char block_b[1 << 16];
  while (same) {
    const size_t read_a = fread(block_a, 1, sizeof block_a, a);
    const size_t read_b = fread(block_b, 1, sizeof block_b, b);
    same = read_a == read_b && memcmp(block_a, block_b, read_a) == 0;
    if (read_a == 0) {
      break;
    }
  }
  same = same && !ferror(a) && !ferror(b);
  if (a != nullptr) {
    fclose(a);
  }
  if (b != nullptr) {
    fclose(b);
  }
  return same;
}

bool read_small_file(const char* path, char* text, size_t capacity, size_t* length) {
  FILE* file = open_file(path, "rb");
  *length = 0;
  text[0] = '\0';
  if (file == nullptr) {
    return false;
  }
  *length = fread(text, 1, capacity - 1, file);
  const bool whole = !ferror(file) && fgetc(file) == EOF;
  fclose(file);
  text[*length] = '\0';
  return whole;
}
