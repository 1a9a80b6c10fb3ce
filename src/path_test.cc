/*
 * Checks is_absolute_path against a table of paths in both styles, whichever host runs it.
 */
#include "path.h"

#include <gtest/gtest.h>

namespace {

TEST(IsAbsolutePathTest, BothConventions) {
  // "C:\share" and "\share" stand under both styles with opposite answers. "1:share" fails the
  // letter check, and "C" ends where the colon would be.
  const struct {
    const char* path;
    PathStyle style;
    bool absolute;
  } cases[] = {
      {"/usr/share", PATH_STYLE_POSIX, true},
      {"share/images", PATH_STYLE_POSIX, false},
      {"./bin", PATH_STYLE_POSIX, false},
      {"", PATH_STYLE_POSIX, false},
      {"\\share", PATH_STYLE_POSIX, false},
      {"C:\\share", PATH_STYLE_POSIX, false},
      {"C:\\share", PATH_STYLE_WINDOWS, true},
      {"c:/share", PATH_STYLE_WINDOWS, true},
      {"C:share", PATH_STYLE_WINDOWS, true},
      {"\\share", PATH_STYLE_WINDOWS, true},
      {"/share", PATH_STYLE_WINDOWS, true},
      {"share\\images", PATH_STYLE_WINDOWS, false},
      {"1:share", PATH_STYLE_WINDOWS, false},
      {"C", PATH_STYLE_WINDOWS, false},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ lets the remaining rows run after a failure; the path tells which row failed.
    EXPECT_EQ(is_absolute_path(c.path, c.style), c.absolute) << c.path;
  }
}

}  // namespace
