#include "scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "generate.h"

namespace {

TEST(HasStampShapeTest, EachCodeAtTheEndsOfItsRange) {
  const struct {
    const char* text;
    bool shaped;
  } cases[] = {
      {"ABC_V1.0.2_01090938", true},
      {"A_V1_01010000", true},   // the shortest: day 01, hour 00, minute 00
      {"A_V1_0C312359", true},   // December 31st, 23:59
      {"A_V1_Z1010000", true},   // 2055
      {"A_V1_91010000", true},   // 2029
      {"A_V1_A1010000", true},   // 2030
      {"A_V1_00010000", false},  // month 0
      {"A_V1_0D010000", false},  // month 13
      {"A_V1_01000000", false},  // day 00
      {"A_V1_01320000", false},  // day 32
      {"A_V1_01012400", false},  // hour 24
      {"A_V1_01010060", false},  // minute 60
      {"A_V1_a1010000", false},  // no year is lower case
      {"A_V1_0101000", false},   // seven characters of date and time
      {"AV1_01090938", false},   // no _V
      {"A_V_01090938", false},   // no version
      {"_V1_01090938", false},   // no project
      {"A_V1-01090938", false},  // no '_' before the date
      {"A B_V1_01090938", false},
      {"My-Board+2_V1.0-rc_1_01090938", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_stamp_shape(c.text, strlen(c.text)), c.shaped) << c.text;
  }
}

// Every stamp gen can make has the shape that show looks for: both read the
// same year and month codes.
TEST(HasStampShapeTest, EveryYearAndMonthGenMakes) {
  VersionConfig config = {};
  strcpy(config.project, "P");
  strcpy(config.version, "1");
  for (int year = 2020; year <= 2055; ++year) {
    for (int month = 1; month <= 12; ++month) {
      struct tm local = {};
      local.tm_year = year - 1900;
      local.tm_mon = month - 1;
      local.tm_mday =
          month == 2 ? 28 : 31 - (month == 4 || month == 6 || month == 9 || month == 11);
      local.tm_hour = 23;
      local.tm_min = 59;
      char stamp[LINE_CAPACITY];
      const size_t length = make_build_stamp(config, local, stamp);
      EXPECT_TRUE(has_stamp_shape(stamp, length)) << stamp;
    }
  }
}

struct Scan {
  StampScanner scanner;
  StampsFound found;
};

// Feeds `bytes` in pieces of `piece` bytes (the whole at once for 0).
const StampsFound& scan(const std::string& bytes, const char* expected, bool by_shape,
                        size_t piece) {
  static Scan s;
  scanner_begin(&s.scanner, expected, by_shape, &s.found);
  const size_t step = piece == 0 ? bytes.size() : piece;
  for (size_t at = 0; at < bytes.size(); at += step) {
    const size_t count = bytes.size() - at < step ? bytes.size() - at : step;
    scanner_feed(&s.scanner, reinterpret_cast<const unsigned char*>(bytes.data() + at),
                 count);
  }
  scanner_break(&s.scanner);
  return s.found;
}

std::string wide(const std::string& text) {
  std::string out;
  for (const char c : text) {
    out += c;
    out += '\0';
  }
  return out;
}

const char STAMP[] = "ABC_V1.0.2_01090938";

TEST(ScannerTest, AStampAcrossTheWindowsEdgeIsFoundWhateverThePieces) {
  const size_t window = SCAN_WINDOW - SCAN_KEEP;
  for (const size_t before :
       {window - 5, window - 19, window, SCAN_WINDOW - 3, 2 * window - 7}) {
    const std::string bytes = std::string(before, '\0') + STAMP + std::string(100, '\0');
    for (const size_t piece : {size_t{0}, size_t{4096}, size_t{7}, size_t{65536}}) {
      EXPECT_TRUE(scan(bytes, STAMP, false, piece).expected_found)
          << "before " << before << ", pieces of " << piece;
      const StampsFound& shapes = scan(bytes, nullptr, true, piece);
      ASSERT_EQ(shapes.count, 1) << "before " << before << ", pieces of " << piece;
      EXPECT_STREQ(shapes.stamps[0], STAMP);
    }
  }
}

TEST(ScannerTest, Utf16AcrossTheEdgeAndABreakBetweenRuns) {
  const size_t window = SCAN_WINDOW - SCAN_KEEP;
  const std::string bytes = std::string(window - 11, '\0') + wide(STAMP);
  EXPECT_TRUE(scan(bytes, STAMP, false, 4096).expected_found);
  EXPECT_EQ(scan(bytes, nullptr, true, 4096).count, 1);

  // Two runs of bytes at addresses that do not follow on: a stamp split
  // between them is no stamp.
  static Scan s;
  scanner_begin(&s.scanner, STAMP, true, &s.found);
  scanner_feed(&s.scanner, reinterpret_cast<const unsigned char*>(STAMP), 9);
  scanner_break(&s.scanner);
  scanner_feed(&s.scanner, reinterpret_cast<const unsigned char*>(STAMP + 9),
               strlen(STAMP) - 9);
  scanner_break(&s.scanner);
  EXPECT_FALSE(s.found.expected_found);
  EXPECT_EQ(s.found.count, 0);
}

TEST(ScannerTest, ListsDistinctStampsUpToItsCapacity) {
  std::string bytes;
  for (int i = 0; i < MAX_STAMPS_FOUND + 2; ++i) {
    bytes += std::string("\0P_V1_0109090", 13) + static_cast<char>('0' + i) + '\0';
    bytes += std::string("P_V1_0109090") + static_cast<char>('0' + i) + '\0';
  }
  const StampsFound& found = scan(bytes, nullptr, true, 0);
  EXPECT_EQ(found.count, MAX_STAMPS_FOUND);
  EXPECT_TRUE(found.more);
  EXPECT_STREQ(found.stamps[0], "P_V1_01090900");
  EXPECT_STREQ(found.stamps[1], "P_V1_01090901");
}

// `bytes` with the byte at `at` made 1.
std::string with_high_byte(std::string bytes, size_t at) {
  bytes[at] = '\1';
  return bytes;
}

// A run of stamp characters is one reading, whole, however many "_V" it
// holds; a run longer than any stamp, or UTF-16 whose high bytes are not
// zero, is none.
TEST(ScannerTest, EachRunOfStampCharactersIsOneReading) {
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> readings;
  } cases[] = {
      {"a project holding _V",
       std::string("\0FW_VARIANT_V2_01090938\0", 24),
       {"FW_VARIANT_V2_01090938"}},
      {"two stamps apart",
       "P_V1_01090938 Q_V2_01090939",
       {"P_V1_01090938", "Q_V2_01090939"}},
      {"two stamps run together",
       "P_V1_01090938_V2_01090939",
       {"P_V1_01090938_V2_01090939"}},
      {"a stamp inside a longer run", "P_V1_01090938x", {}},
      {"a run of 1024 characters", std::string(1012, 'A') + "_V1_01090938", {}},
      {"the longest stamp gen makes",
       std::string(1011, 'A') + "_V1_01090938",
       {std::string(1011, 'A') + "_V1_01090938"}},
      {"UTF-16 with a high byte", with_high_byte(wide("P_V1_01090938"), 7), {}},
      {"UTF-16", wide("P_V1_01090938"), {"P_V1_01090938"}},
  };
  for (const auto& c : cases) {
    for (const size_t piece : {size_t{0}, size_t{5}}) {
      SCOPED_TRACE(testing::Message() << c.what << ", pieces of " << piece);
      const StampsFound& found = scan(c.bytes, nullptr, true, piece);
      std::vector<std::string> readings;
      for (int i = 0; i < found.count; ++i) {
        readings.push_back(found.stamps[i]);
      }
      EXPECT_EQ(readings, c.readings);
    }
  }
}

TEST(ScannerTest, TheExpectedStampWithBytesNoShapeAllows) {
  const char odd[] = "A:B_V1_01090938";
  const StampsFound& found = scan(std::string("xx") + odd + "yy", odd, true, 0);
  EXPECT_TRUE(found.expected_found);
  ASSERT_EQ(found.count, 1);
  EXPECT_STREQ(found.stamps[0], odd);
}

// Code bytes before a stamp are read into its project; what the caller knows
// of the stamp (a set's record, the file's name) settles where it starts.
TEST(SettleReadingsTest, AReadingEndingWithAKnownStampIsThatStamp) {
  const struct {
    std::string bytes;
    std::vector<const char*> references;
    std::vector<const char*> settled;
    bool uncertain;
  } cases[] = {
      // The end of a Thumb function ("bx lr") before the stamp.
      {std::string("\0\x46\x70\x47", 4) + STAMP + '\0', {STAMP}, {STAMP}, false},
      {std::string("\0\x46\x70\x47", 4) + STAMP + '\0',
       {},
       {"FpGABC_V1.0.2_01090938"},
       true},
      // The longest known stamp it ends with: a project that holds '_'.
      {std::string("\0xMY_ABC_V1.0.2_01090938", 25),
       {STAMP, "MY_ABC_V1.0.2_01090938"},
       {"MY_ABC_V1.0.2_01090938"},
       false},
      // Another stamp is not settled into the known one, and stays apart.
      {std::string("\0Fp") + STAMP + '\0' + "ABC_V1.0.2_01090937",
       {STAMP},
       {STAMP, "ABC_V1.0.2_01090937"},
       true},
  };
  for (const auto& c : cases) {
    StampsFound found = scan(c.bytes, nullptr, true, 0);
    EXPECT_EQ(settle_readings(&found, c.references.data(),
                              static_cast<int>(c.references.size())),
              c.uncertain)
        << c.bytes;
    ASSERT_EQ(found.count, static_cast<int>(c.settled.size())) << c.bytes;
    for (size_t i = 0; i < c.settled.size(); ++i) {
      EXPECT_STREQ(found.stamps[i], c.settled[i]) << c.bytes;
    }
  }
}

}  // namespace
