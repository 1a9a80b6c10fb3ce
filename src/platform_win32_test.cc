/*
 * Checks how wide_path spells a path for the wide APIs and which error codes
 * is_held_by_another_program takes for a passing hold. Both tests walk tables of literal cases; no
 * file is opened or moved.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cwchar>
#include <string>

#include "platform.h"

namespace {

// The static buffer is overwritten by the next call, so the result is returned as a copy. A failed
// conversion is reported but does not stop the test.
std::wstring widened(const char* path) {
  static wchar_t out[32768];
  EXPECT_TRUE(wide_path(path, out)) << path;
  return out;
}

TEST(WidePathTest, LongPathsGetTheVerbatimPrefix) {
  // 3 * 121 + 7 = 370 characters, past MAX_PATH (260) under any root.
  const std::string deep = std::string(120, 'd') + "\\" + std::string(120, 'e') + "\\" +
                           std::string(120, 'f') + "\\app.elf";
  // Widening char by char holds only while the text is ASCII.
  const std::wstring wdeep(deep.begin(), deep.end());
  const struct {
    std::string path;
    std::wstring wide;
  } cases[] = {
      {"C:\\work\\app.elf", L"C:\\work\\app.elf"},
      {"C:/work/out/../app.elf", L"C:\\work\\app.elf"},
      {"C:\\" + deep, L"\\\\?\\C:\\" + wdeep},
      {"C:/" + deep, L"\\\\?\\C:\\" + wdeep},
      {"\\\\server\\share\\" + deep, L"\\\\?\\UNC\\server\\share\\" + wdeep},
      {"\\\\?\\C:\\work\\app.elf", L"\\\\?\\C:\\work\\app.elf"},
      {"\\\\.\\NUL", L"\\\\.\\NUL"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(widened(c.path.c_str()), c.wide) << c.path;
  }
}

// What a virus scanner or a flasher holding a file open gives: the move waits
// for it. Anything else fails at once.
TEST(HeldFileTest, WaitsOnlyForAnotherProgramsHold) {
  const struct {
    unsigned long error;
    bool waited;
  } cases[] = {
      {ERROR_SHARING_VIOLATION, true}, {ERROR_ACCESS_DENIED, true},
      {ERROR_LOCK_VIOLATION, true},    {ERROR_FILE_NOT_FOUND, false},
      {ERROR_PATH_NOT_FOUND, false},   {ERROR_ALREADY_EXISTS, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_held_by_another_program(c.error), c.waited) << c.error;
  }
}

}  // namespace
