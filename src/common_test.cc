/*
 * Checks how read_line splits a file and which status it gives for each piece. Each case's bytes
 * go into a temporary file, read_all collects every result up to and including the first that is
 * not LINE_OK, and the test compares that list with the expected one.
 */
#include "common.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct ReadResult {
  LineRead read;
  std::string line;
};

// Reads `content` line by line until the first failed read, which is kept too.
std::vector<ReadResult> read_all(const std::string& content) {
  FILE* file = tmpfile();
  EXPECT_NE(file, nullptr);
  fwrite(content.data(), 1, content.size(), file);
  rewind(file);
  std::vector<ReadResult> results;
  char line[LINE_CAPACITY];
  size_t length = 0;
  LineRead read;
  do {
    read = read_line(file, line, &length);
    // Built from the reported length, so a zero byte inside a line is kept rather than ending the
    // string.
    results.push_back({read, std::string(line, length)});
  } while (read == LINE_OK);
  fclose(file);
  return results;
}

// The cases with `max` mark the limit: 1023 bytes are a whole line, with or without a line feed,
// while one more byte gives LINE_TOO_LONG and ends the reading before "z".
TEST(ReadLineTest, SplitsAtLineFeedsOnly) {
  const std::string max(LINE_CAPACITY - 1, 'x');
  const struct {
    std::string content;
    std::vector<ReadResult> expected;
  } cases[] = {
      {"", {{LINE_END, ""}}},
      {"a\nb", {{LINE_OK, "a"}, {LINE_OK, "b"}, {LINE_END, ""}}},
      {"a\n", {{LINE_OK, "a"}, {LINE_END, ""}}},
      {"\n\n", {{LINE_OK, ""}, {LINE_OK, ""}, {LINE_END, ""}}},
      {"a\r\nb\r\n", {{LINE_OK, "a\r"}, {LINE_OK, "b\r"}, {LINE_END, ""}}},
      {std::string("a\0b\n", 4), {{LINE_OK, std::string("a\0b", 3)}, {LINE_END, ""}}},
      {max + "\nz", {{LINE_OK, max}, {LINE_OK, "z"}, {LINE_END, ""}}},
      {max, {{LINE_OK, max}, {LINE_END, ""}}},
      {max + "yz\nz", {{LINE_TOO_LONG, max}}},
  };
  for (const auto& c : cases) {
    const std::vector<ReadResult> got = read_all(c.content);
    // An assertion rather than an expectation: it stops the test before the loop could index past
    // the shorter list.
    ASSERT_EQ(got.size(), c.expected.size()) << c.content.substr(0, 20);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].read, c.expected[i].read) << c.content.substr(0, 20) << " #" << i;
      EXPECT_EQ(got[i].line, c.expected[i].line) << c.content.substr(0, 20) << " #" << i;
    }
  }
}

}  // namespace
