// Prints what Windows reads from an executable's version resource, as
// Explorer's properties and inventory tools read it: the fixed version numbers,
// then each string of the U.S. English, UTF-16 table, one "name=value" a line.
//
//   version_info FILE
#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

// The length -1 makes the conversion run through the terminating zero, so bytes is ready for
// fputs. Text that needs more than 1024 bytes makes the call return 0, and "?" is printed instead.
void print_utf8(const wchar_t* text) {
  char bytes[1024];
  int length =
      WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, nullptr, nullptr);
  fputs(length > 0 ? bytes : "?", stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    fputs("usage: version_info FILE\n", stderr);
    return 2;
  }
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
  if (size == 0) {
    fprintf(stderr, "no version resource (error %lu)\n", GetLastError());
    return 1;
  }
  // VerQueryValueW returns pointers into this block, so it must outlive fixed and every value read
  // below.
  std::vector<char> data(size);
  if (!GetFileVersionInfoW(argv[1], 0, size, data.data())) {
    fprintf(stderr, "GetFileVersionInfoW failed (error %lu)\n", GetLastError());
    return 1;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length)) {
    fputs("no fixed file information\n", stderr);
    return 1;
  }
  // Each DWORD packs two 16-bit numbers, the high half first: 0x00010002 prints as 1.2.
  printf("FILEVERSION=%lu.%lu.%lu.%lu\n", fixed->dwFileVersionMS >> 16,
         fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16,
         fixed->dwFileVersionLS & 0xFFFF);
  printf("PRODUCTVERSION=%lu.%lu.%lu.%lu\n", fixed->dwProductVersionMS >> 16,
         fixed->dwProductVersionMS & 0xFFFF, fixed->dwProductVersionLS >> 16,
         fixed->dwProductVersionLS & 0xFFFF);
  printf("FILETYPE=%lu\n", fixed->dwFileType);
  const wchar_t* names[] = {L"CompanyName",  L"FileDescription", L"FileVersion",
                            L"InternalName", L"LegalCopyright",  L"OriginalFilename",
                            L"ProductName",  L"ProductVersion"};
  for (const wchar_t* name : names) {
    wchar_t query[128];
    // The table is fixed in the query, so strings held only under another language or code page
    // come out as missing.
    swprintf(query, 128, L"\\StringFileInfo\\040904B0\\%ls", name);
    wchar_t* value = nullptr;
    print_utf8(name);
    fputc('=', stdout);
    // A string the resource lacks leaves "name=" with nothing after it; the loop goes on and the
    // exit status stays 0.
    if (VerQueryValueW(data.data(), query, reinterpret_cast<void**>(&value), &length) &&
        length > 0) {
      print_utf8(value);
    }
    fputc('\n', stdout);
  }
  return 0;
}
