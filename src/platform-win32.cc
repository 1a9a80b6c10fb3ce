#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform.h"

extern const PathStyle HOST_PATH_STYLE = PATH_STYLE_WINDOWS;

namespace {

// The longest path the wide file APIs take, in UTF-16 units with the zero.
constexpr DWORD WIDE_PATH_CAPACITY = 32768;

// How long a move waits for another program to let go of a file.
constexpr int MOVE_ATTEMPTS = 21;
constexpr DWORD MOVE_PAUSE_MS = 50;

bool starts_with(const wchar_t* text, const wchar_t* prefix) {
  return wcsncmp(text, prefix, wcslen(prefix)) == 0;
}

bool file_identity(const wchar_t* path, BY_HANDLE_FILE_INFORMATION* info) {
  // No access rights are asked for: only the identity is read. Backup
  // semantics let the call open directories too.
  HANDLE file =
      CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  const bool known = GetFileInformationByHandle(file, info) != 0;
  CloseHandle(file);
  return known;
}

}  // namespace

bool is_held_by_another_program(unsigned long error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_LOCK_VIOLATION;
}

// Turns a path as the user gave it into one that the wide APIs open at any
// length. The narrow string is in the process code page (UTF-8 under the
// tool's manifest). Making it full resolves "/", "..", "C:app.elf" and
// "\out\app.elf" against the current directories as the narrow APIs would;
// only then may "\\?\" go in front, since it turns that resolving off. A path
// that already is a device or verbatim path is taken as it stands.
bool wide_path(const char* path, wchar_t* out) {
  wchar_t given[WIDE_PATH_CAPACITY];
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, given,
                          WIDE_PATH_CAPACITY) == 0) {
    return false;
  }
  if (starts_with(given, L"\\\\?\\") || starts_with(given, L"\\\\.\\")) {
    wcscpy(out, given);
    return true;
  }
  // Room is kept in front of the full path for the longest prefix.
  const wchar_t* prefix = L"";
  const size_t room = 8;
  wchar_t* full = out + room;
  const DWORD length = GetFullPathNameW(given, WIDE_PATH_CAPACITY - room, full, nullptr);
  if (length == 0 || length >= WIDE_PATH_CAPACITY - room) {
    return false;
  }
  size_t skip = 0;
  if (length >= MAX_PATH && !starts_with(full, L"\\\\.\\") &&
      !starts_with(full, L"\\\\?\\")) {
    if (starts_with(full, L"\\\\")) {
      prefix = L"\\\\?\\UNC";  // \\server\share becomes \\?\UNC\server\share
      skip = 1;
    } else {
      prefix = L"\\\\?\\";
    }
  }
  const size_t prefix_length = wcslen(prefix);
  wmemmove(out + prefix_length, full + skip, length - skip + 1);
  wmemcpy(out, prefix, prefix_length);
  return true;
}

FILE* open_file(const char* path, const char* mode) {
  wchar_t wide[WIDE_PATH_CAPACITY];
  wchar_t wide_mode[8];
  if (!wide_path(path, wide) ||
      MultiByteToWideChar(CP_ACP, 0, mode, -1, wide_mode, 8) == 0) {
    return nullptr;
  }
  return _wfopen(wide, wide_mode);
}

bool same_file(const char* first, const char* second) {
  wchar_t path[WIDE_PATH_CAPACITY];
  BY_HANDLE_FILE_INFORMATION a;
  BY_HANDLE_FILE_INFORMATION b;
  if (!wide_path(first, path) || !file_identity(path, &a) || !wide_path(second, path) ||
      !file_identity(path, &b)) {
    return false;
  }
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool same_file_name(const char* first, const char* second) {
  return _stricmp(first, second) == 0;
}

bool follow_links(const char* path, char* followed) {
  const size_t length = strlen(path);
  if (length >= PATH_CAPACITY) {
    return false;
  }
  memcpy(followed, path, length + 1);
  wchar_t wide[WIDE_PATH_CAPACITY];
  if (!wide_path(path, wide)) {
    return true;
  }
  const DWORD attributes = GetFileAttributesW(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return true;
  }
  // Opening the path follows every link to the file itself, whose final
  // path the handle then gives; a link to nothing yet stays as it is, and is
  // written through.
  HANDLE file =
      CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return true;
  }
  wchar_t final_path[WIDE_PATH_CAPACITY];
  const DWORD final_length = GetFinalPathNameByHandleW(
      file, final_path, WIDE_PATH_CAPACITY, FILE_NAME_NORMALIZED);
  CloseHandle(file);
  return final_length > 0 && final_length < WIDE_PATH_CAPACITY &&
         WideCharToMultiByte(CP_ACP, 0, final_path, -1, followed, PATH_CAPACITY, nullptr,
                             nullptr) > 0;
}

FILE* standard_stream_named(const char* /*path*/) {
  // Windows names no standard stream by a path of its own: CONOUT$ is the
  // console, whatever the stream was redirected to.
  return nullptr;
}

OutputKind inspect_output(const char* path) {
  wchar_t wide[WIDE_PATH_CAPACITY];
  if (!wide_path(path, wide)) {
    return OUTPUT_MISSING;
  }
  // NUL, CON and the like resolve to device paths.
  if (starts_with(wide, L"\\\\.\\")) {
    return OUTPUT_SPECIAL;
  }
  const DWORD attributes = GetFileAttributesW(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return OUTPUT_MISSING;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return OUTPUT_SPECIAL;  // a link follow_links could not follow
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return OUTPUT_DIRECTORY;
  }
  return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? OUTPUT_READ_ONLY : OUTPUT_FILE;
}

FILE* create_replacement(const char* path, char* temporary) {
  const size_t length = strlen(path);
  if (length == 0) {
    return nullptr;
  }
  // The process id keeps two runs apart, the counter names already taken.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const int written = snprintf(temporary, TEMPORARY_PATH_CAPACITY, "%s.tmp%lu-%u", path,
                                 static_cast<unsigned long>(_getpid()), attempt);
    wchar_t wide[WIDE_PATH_CAPACITY];
    if (written < 0 || static_cast<size_t>(written) >= TEMPORARY_PATH_CAPACITY ||
        !wide_path(temporary, wide)) {
      return nullptr;
    }
    const int fd =
        _wopen(wide, _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
      FILE* file = _fdopen(fd, "wb");
      if (file == nullptr) {
        _close(fd);
        remove_file(temporary);
      }
      return file;
    }
    if (errno != EEXIST) {
      return nullptr;
    }
  }
  return nullptr;
}

bool remove_file(const char* path) {
  wchar_t wide[WIDE_PATH_CAPACITY];
  return wide_path(path, wide) && DeleteFileW(wide) != 0;
}

bool make_directories(const char* path) {
  const size_t length = strlen(path);
  if (length == 0 || length >= PATH_CAPACITY) {
    return false;
  }
  char partial[PATH_CAPACITY];
  memcpy(partial, path, length + 1);
  wchar_t wide[WIDE_PATH_CAPACITY];
  // Each parent in turn; a drive, a share or a directory that exists already
  // fails here and is judged by the last step alone.
  for (size_t i = 1; i <= length; ++i) {
    if (i < length && partial[i] != '/' && partial[i] != '\\') {
      continue;
    }
    const char separator = partial[i];
    partial[i] = '\0';
    if (wide_path(partial, wide)) {
      CreateDirectoryW(wide, nullptr);
    }
    partial[i] = separator;
  }
  return inspect_output(path) == OUTPUT_DIRECTORY;
}

FILE* create_file_like(const char* path, const char* /*model*/) {
  // Windows has no permission bits to carry over: whether a file runs is
  // told by its name.
  return open_file(path, "wb");
}

FILE* create_new_file_like(const char* path, const char* /*model*/) {
  wchar_t wide[WIDE_PATH_CAPACITY];
  if (!wide_path(path, wide)) {
    return nullptr;
  }
  const int fd = _wopen(wide, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                        _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    return nullptr;
  }
  FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) {
    _close(fd);
  }
  return file;
}

bool list_directory(const char* path, bool (*visit)(const char* name, void* context),
                    void* context) {
  char pattern[PATH_CAPACITY];
  const size_t length = strlen(path);
  const bool separated =
      length > 0 && (path[length - 1] == '\\' || path[length - 1] == '/');
  wchar_t wide[WIDE_PATH_CAPACITY];
  if (snprintf(pattern, sizeof pattern, "%s%s*", path, separated ? "" : "\\") >=
          static_cast<int>(sizeof pattern) ||
      !wide_path(pattern, wide)) {
    return false;
  }
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(wide, &found);
  if (search == INVALID_HANDLE_VALUE) {
    return false;
  }
  bool going = true;
  do {
    char name[LINE_CAPACITY];
    if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0 ||
        WideCharToMultiByte(CP_ACP, 0, found.cFileName, -1, name, sizeof name, nullptr,
                            nullptr) == 0) {
      continue;
    }
    going = visit(name, context);
  } while (going && FindNextFileW(search, &found) != 0);
  const bool read = !going || GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(search);
  return read;
}

KernelCopy copy_in_kernel(FILE* /*from*/, FILE* /*to*/, long long* copied) {
  *copied = 0;
  return COPY_UNSUPPORTED;
}

bool change_directory(const char* path) {
  wchar_t wide[WIDE_PATH_CAPACITY];
  return wide_path(path, wide) && SetCurrentDirectoryW(wide) != 0;
}

bool name_make_run(char* /*key*/, size_t /*capacity*/) {
  return false;
}

bool touch_file(const char* path) {
  wchar_t wide[WIDE_PATH_CAPACITY];
  if (!wide_path(path, wide)) {
    return false;
  }
  HANDLE file = CreateFileW(wide, FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const bool touched = SetFileTime(file, nullptr, nullptr, &now) != 0;
  CloseHandle(file);
  return touched;
}

bool replace_file(const char* from, const char* to) {
  wchar_t source[WIDE_PATH_CAPACITY];
  wchar_t destination[WIDE_PATH_CAPACITY];
  if (!wide_path(from, source) || !wide_path(to, destination)) {
    return false;
  }
  const DWORD attributes = GetFileAttributesW(source);
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  // The C runtime's rename() refuses an existing destination on Windows;
  // MoveFileEx replaces it. Both names lie in one directory, so the move is
  // never a copy, which would not be one step.
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(source, destination, MOVEFILE_REPLACE_EXISTING) != 0) {
      return true;
    }
    if (attempt == MOVE_ATTEMPTS || !is_held_by_another_program(GetLastError())) {
      return false;
    }
    Sleep(MOVE_PAUSE_MS);
  }
}

NewFilePlace place_new_file(const char* from, const char* to) {
  wchar_t source[WIDE_PATH_CAPACITY];
  wchar_t destination[WIDE_PATH_CAPACITY];
  if (!wide_path(from, source) || !wide_path(to, destination)) {
    return NEW_FILE_FAILED;
  }
  // Without MOVEFILE_REPLACE_EXISTING the move fails where the name is
  // taken, on a local disk and on a share alike.
  if (MoveFileExW(source, destination, 0) != 0) {
    return NEW_FILE_PLACED;
  }
  const DWORD error = GetLastError();
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? NEW_FILE_NAME_TAKEN
                                                                     : NEW_FILE_FAILED;
}

const void* find_bytes(const void* haystack, size_t haystack_length, const void* needle,
                       size_t needle_length) {
  if (needle_length == 0) {
    return haystack;
  }
  const unsigned char* at = static_cast<const unsigned char*>(haystack);
  const unsigned char* end = at + haystack_length;
  const unsigned char first = *static_cast<const unsigned char*>(needle);
  while (static_cast<size_t>(end - at) >= needle_length) {
    at = static_cast<const unsigned char*>(
        memchr(at, first, static_cast<size_t>(end - at) - needle_length + 1));
    if (at == nullptr) {
      return nullptr;
    }
    if (memcmp(at, needle, needle_length) == 0) {
      return at;
    }
    ++at;
  }
  return nullptr;
}

bool stream_size(FILE* file, long long* size) {
  struct _stati64 status;
  if (_fstati64(_fileno(file), &status) != 0) {
    return false;
  }
  *size = static_cast<long long>(status.st_size);
  return true;
}

// An offset past what __int64 holds comes out negative, which _fseeki64
// refuses.
bool seek_stream(FILE* file, uint64_t offset) {
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

void pause_for(int milliseconds) {
  Sleep(static_cast<DWORD>(milliseconds));
}

// A directory's handle cannot be locked on Windows: a file of the tool's own
// in it, opened by one process at a time, stands for the lock.
intptr_t lock_directory(const char* path) {
  char lock[PATH_CAPACITY];
  const int written = snprintf(lock, sizeof lock, "%s\\.buildstamp-lock", path);
  wchar_t wide[WIDE_PATH_CAPACITY];
  if (written < 0 || static_cast<size_t>(written) >= sizeof lock ||
      !wide_path(lock, wide)) {
    return -1;
  }
  for (;;) {
    const HANDLE file = CreateFileW(wide, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      return reinterpret_cast<intptr_t>(file);
    }
    if (GetLastError() != ERROR_SHARING_VIOLATION) {
      return -1;
    }
    Sleep(50);
  }
}

void unlock_directory(intptr_t handle) {
  CloseHandle(reinterpret_cast<HANDLE>(handle));
}
