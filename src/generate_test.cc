/*
 * Checks the pure formatting steps of the gen command: the year and month codes, the stamp built
 * from them, and the header text that quotes the stamp. Expected results are spelt out as
 * literals, and the two helpers build the inputs, so no clock, configuration file or output file
 * is touched. The tests share no state and can run in any order.
 */
#include "generate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Takes calendar values and shifts them to what struct tm holds: years since 1900, months from 0.
// The 59 seconds must never show in a stamp or round its minute up.
struct tm local_time(int year, int month, int day, int hour, int minute) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = 59;
  return t;
}

// Copies size() + 1 bytes to bring the NUL along, so each string must fit its field with it; the
// longest here has 1023 bytes.
VersionConfig config(const std::string& project, const std::string& version) {
  VersionConfig c;
  memcpy(c.project, project.c_str(), project.size() + 1);
  memcpy(c.version, version.c_str(), version.size() + 1);
  return c;
}

// Both sides of the step from digits to letters, and the last letter: 2055 gives 0x37 + 35 = 0x5A,
// 'Z'.
TEST(YearCharTest, Codes) {
  const struct {
    int year;
    char code;
  } cases[] = {
      {2020, '0'}, {2029, '9'}, {2030, 'A'}, {2031, 'B'}, {2055, 'Z'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(year_char(c.year), c.code) << c.year;
  }
}

TEST(MonthCharTest, Codes) {
  const char expected[] = "123456789ABC";
  for (int month = 1; month <= 12; ++month) {
    EXPECT_EQ(month_char(month), expected[month - 1]) << month;
  }
}

TEST(MakeBuildStampTest, Formats) {
  const struct {
    std::string project;
    std::string version;
    struct tm when;
    std::string stamp;
  } cases[] = {
      {"ABC", "1.0.2", local_time(2020, 1, 9, 9, 38), "ABC_V1.0.2_01090938"},
      {"ABC", "1.0.2", local_time(2031, 12, 31, 23, 59), "ABC_V1.0.2_BC312359"},
      {"ABC", "1.0.2", local_time(2030, 10, 1, 0, 5), "ABC_V1.0.2_AA010005"},
      {"a\"b", "x\\y", local_time(2026, 12, 13, 18, 0), "a\"b_Vx\\y_6C131800"},
  };
  for (const auto& c : cases) {
    char stamp[LINE_CAPACITY];
    const size_t length = make_build_stamp(config(c.project, c.version), c.when, stamp);
    EXPECT_EQ(std::string(stamp), c.stamp);
    EXPECT_EQ(length, c.stamp.size());
  }
}

TEST(MakeBuildStampTest, CutsAt1023Bytes) {
  const std::string project(1023, 'p');
  const std::string version(1023, 'v');
  char stamp[LINE_CAPACITY];
  const size_t length =
      make_build_stamp(config(project, version), local_time(2020, 1, 9, 9, 38), stamp);
  // The whole text would take 1023 + 2 + 1023 + 1 + 8 = 2057 bytes; the stored length must come
  // back, not that.
  EXPECT_EQ(length, 1023u);
  EXPECT_EQ(std::string(stamp), project);

  // Cut in the middle of the time code.
  const std::string near(1023 - 4, 'p');
  make_build_stamp(config(near, "1"), local_time(2020, 1, 9, 9, 38), stamp);
  EXPECT_EQ(std::string(stamp), near + "_V1_");
}

TEST(FormatVersionHeaderTest, EscapesWhatACompilerWouldReadOtherwise) {
  const struct {
    const char* stamp;
    const char* literal;
  } cases[] = {
      {"ABC_V1.0.2_01090938", "ABC_V1.0.2_01090938"},
      {"a\"b\\c", "a\\\"b\\\\c"},
      // Trigraphs: each question mark is escaped, so none can start one.
      {"A?\?=B_V1?\?/_x", "A\\?\\?=B_V1\\?\\?/_x"},
      // UTF-8 bytes become octal escapes; a digit after one is not taken in.
      {"Gr\xC3\xBC\xC3\x9F"
       "e1",
       "Gr\\303\\274\\303\\237e1"},
      {"\x80\xFF", "\\200\\377"},
      // Control bytes, DEL included, are escaped too; other ASCII stays.
      {"\v\t'~\x1F\x7F\x01 ", "\\013\\011'~\\037\\177\\001 "},
      {"", ""},
  };
  for (const auto& c : cases) {
    char header[HEADER_CAPACITY];
    const size_t length = format_version_header(c.stamp, header);
    // The formatter ends its text with no NUL, so the returned length must bound the string.
    EXPECT_EQ(
        std::string(header, length),
        std::string("#pragma once\n\n#define CONFIG_VERSION \"") + c.literal + "\"\n");
  }
}

}  // namespace
