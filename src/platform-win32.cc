#include <windows.h>

#include "platform.h"

extern const PathStyle HOST_PATH_STYLE = PATH_STYLE_WINDOWS;

namespace {

bool file_identity(const char* path, BY_HANDLE_FILE_INFORMATION* info) {
  // No access rights are asked for: only the identity is read. Backup
  // semantics let the call open directories too.
  HANDLE file =
      CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  const bool known = GetFileInformationByHandle(file, info) != 0;
  CloseHandle(file);
  return known;
}

}  // namespace

bool same_file(const char* first, const char* second) {
  BY_HANDLE_FILE_INFORMATION a;
  BY_HANDLE_FILE_INFORMATION b;
  if (!file_identity(first, &a) || !file_identity(second, &b)) {
    return false;
  }
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool replace_file(const char* from, const char* to) {
  const DWORD attributes = GetFileAttributesA(from);
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  // The C runtime's rename() refuses an existing destination on Windows;
  // MoveFileEx replaces it, and copies when the move crosses volumes.
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0;
}
