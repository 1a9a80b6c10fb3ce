/*
 * Checks how artifact_destination builds a path, with one table of exact results and one of
 * lengths around PATH_CAPACITY. The function takes the path style as an argument and works on
 * strings alone, so the rules of both systems are tested on whichever host runs this. No file or
 * state is shared between the tests.
 */
#include "move.h"

#include <gtest/gtest.h>

#include <string>

#include "common.h"

namespace {

const char STAMP[] = "ABC_V1.0.2_01090938";

TEST(ArtifactDestinationTest, BothConventions) {
  // Under POSIX a backslash or `C:` is part of the file name, so `dir\app.elf` has no directory to
  // keep. Under Windows only the last separator is rewritten, and `C:app.elf` gets none, since one
  // would move the result to the drive's root.
  const struct {
    const char* input;
    PathStyle style;
    const char* destination;
  } cases[] = {
      {"build/out/app.elf", PATH_STYLE_POSIX, "build/out/ABC_V1.0.2_01090938.bin"},
      {"/abs/app.elf", PATH_STYLE_POSIX, "/abs/ABC_V1.0.2_01090938.bin"},
      {"/app.elf", PATH_STYLE_POSIX, "/ABC_V1.0.2_01090938.bin"},
      {"app.elf", PATH_STYLE_POSIX, "ABC_V1.0.2_01090938.bin"},
      {"a/b\\c.elf", PATH_STYLE_POSIX, "a/ABC_V1.0.2_01090938.bin"},
      {"dir\\app.elf", PATH_STYLE_POSIX, "ABC_V1.0.2_01090938.bin"},
      {"C:app.elf", PATH_STYLE_POSIX, "ABC_V1.0.2_01090938.bin"},
      {"C:\\work\\out\\app.elf", PATH_STYLE_WINDOWS,
       "C:\\work\\out\\ABC_V1.0.2_01090938.bin"},
      {"build/out/app.elf", PATH_STYLE_WINDOWS, "build/out\\ABC_V1.0.2_01090938.bin"},
      {"a/b\\c.elf", PATH_STYLE_WINDOWS, "a/b\\ABC_V1.0.2_01090938.bin"},
      {"a\\b/c.elf", PATH_STYLE_WINDOWS, "a\\b\\ABC_V1.0.2_01090938.bin"},
      {"\\app.elf", PATH_STYLE_WINDOWS, "\\ABC_V1.0.2_01090938.bin"},
      {"app.elf", PATH_STYLE_WINDOWS, "ABC_V1.0.2_01090938.bin"},
      {"C:app.elf", PATH_STYLE_WINDOWS, "C:ABC_V1.0.2_01090938.bin"},
      {"C:\\app.elf", PATH_STYLE_WINDOWS, "C:\\ABC_V1.0.2_01090938.bin"},
  };
  for (const auto& c : cases) {
    char destination[PATH_CAPACITY];
    // Ends the test on a refusal, which leaves `destination` unspecified.
    ASSERT_TRUE(artifact_destination(c.input, STAMP, c.style, destination)) << c.input;
    EXPECT_STREQ(destination, c.destination) << c.input;
  }
}

TEST(ArtifactDestinationTest, RefusesWhatDoesNotFit) {
  const std::string dir(4000, 'd');
  const std::string stamp(LINE_CAPACITY - 1, 's');
  // The terminating zero needs a byte too: the last row comes to 3999 + 1 + 92 + 4 = 4096, one too
  // many.
  const struct {
    std::string input;
    std::string stamp;
    bool fits;
  } cases[] = {
      {std::string(PATH_CAPACITY - 1, 'a'), "s", true},  // the name is replaced
      {std::string(PATH_CAPACITY, 'a'), "s", false},     // the input itself is too long
      {dir + "/x", stamp, false},
      // 4095 bytes exactly: directory, separator, stamp and ".bin".
      {std::string(PATH_CAPACITY - 1 - 1 - 90 - 4, 'd') + "/x", std::string(90, 's'),
       true},
      {std::string(PATH_CAPACITY - 1 - 1 - 91 - 4, 'd') + "/x", std::string(92, 's'),
       false},
  };
  for (const auto& c : cases) {
    char destination[PATH_CAPACITY];
    // Either separator takes one byte, so the style must not change the verdict.
    for (PathStyle style : {PATH_STYLE_POSIX, PATH_STYLE_WINDOWS}) {
      const bool fits =
          artifact_destination(c.input.c_str(), c.stamp.c_str(), style, destination);
      EXPECT_EQ(fits, c.fits) << c.input.size() << " " << c.stamp.size();
      if (fits) {
        EXPECT_LT(std::string(destination).size(), PATH_CAPACITY);
      }
    }
  }
}

}  // namespace
