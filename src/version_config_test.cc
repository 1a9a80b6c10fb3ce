/*
 * Checks parse_config_line alone, without any file: first with a table of short lines and the key
 * and value each must give, then with lines as long as the buffers allow.
 */
#include "version_config.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ParseConfigLineTest, KeyAndValue) {
  const struct {
    // A std::string rather than a pointer, so that a case can carry a zero byte: the 13 bytes of
    // "project:AB\0CD" all reach the parser, which must stop after "AB".
    std::string line;
    const char* key;
    const char* value;
  } cases[] = {
      {"project:ABC", "project", "ABC"},
      {"version:1.0\r", "version", "1.0"},
      {" project : A B C ", "project", "ABC"},
      {"\tproject\t:\tA\tB\f", "project", "AB"},
      {"pro ject:X", "project", "X"},
      {"version:1.2:3", "version", "3"},
      {"version:1:2:3", "version", "3"},
      {"version:1:", "version", ""},
      {":X", "", "X"},
      {"project", "project", ""},
      {"", "", ""},
      {"   ", "", ""},
      {"version:1\v2", "version", "1\v2"},
      {"project:\xC3\xA9t\xE9", "project", "\xC3\xA9t\xE9"},
      {"\xEF\xBB\xBFproject:X", "\xEF\xBB\xBFproject", "X"},
      {std::string("project:AB\0CD", 13), "project", "AB"},
      {std::string("pro\0ject:X", 10), "pro", ""},
  };
  for (const auto& c : cases) {
    char key[LINE_CAPACITY];
    char value[LINE_CAPACITY];
    parse_config_line(c.line.data(), c.line.size(), key, value);
    EXPECT_STREQ(key, c.key) << c.line;
    EXPECT_STREQ(value, c.value) << c.line;
  }
}

TEST(ParseConfigLineTest, FullLineFitsTheBuffers) {
  // The 8 is the length of "project:", so the whole line comes to LINE_CAPACITY - 1 bytes.
  const std::string value(LINE_CAPACITY - 1 - 8, 'v');
  const std::string line = "project:" + value;
  char key[LINE_CAPACITY];
  char got[LINE_CAPACITY];
  parse_config_line(line.data(), line.size(), key, got);
  EXPECT_STREQ(key, "project");
  EXPECT_EQ(std::string(got), value);

  // With no colon the whole line goes into key, filling it up to the last byte, which takes the
  // terminating zero.
  const std::string all_key(LINE_CAPACITY - 1, 'k');
  parse_config_line(all_key.data(), all_key.size(), key, got);
  EXPECT_EQ(std::string(key), all_key);
  EXPECT_STREQ(got, "");
}

}  // namespace
