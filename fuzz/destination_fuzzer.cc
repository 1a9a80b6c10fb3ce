// Any image path and stamp, in both path conventions: the destination is the
// directory part, the host's separator, the stamp and ".bin", or refused when
// it would not fit; the buffer is never passed (AddressSanitizer watches it).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "check.h"
#include "common.h"
#include "move.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) {
    return 0;
  }
  // style byte, two bytes of padding length, path NUL stamp. The padding puts
  // paths near the limits within reach of small inputs: coverage alone does
  // not lead the fuzzer to lengths.
  const PathStyle style = (data[0] & 1) != 0 ? PATH_STYLE_WINDOWS : PATH_STYLE_POSIX;
  const size_t padding =
      (data[1] | static_cast<size_t>(data[2]) << 8) % (PATH_CAPACITY + 100);
  const std::string input(reinterpret_cast<const char*>(data + 3), size - 3);
  const size_t split = input.find('\0');
  const std::string path = std::string(padding, 'd') + input.substr(0, split);
  std::string stamp = split == std::string::npos ? "" : input.substr(split + 1);
  stamp = stamp.substr(0, stamp.find('\0')).substr(0, LINE_CAPACITY - 1);

  const std::string separators = style == PATH_STYLE_WINDOWS ? "/\\" : "/";
  const size_t last = path.find_last_of(separators);
  std::string expected;
  if (last != std::string::npos) {
    expected = path.substr(0, last) + (style == PATH_STYLE_WINDOWS ? "\\" : "/");
  } else if (style == PATH_STYLE_WINDOWS && path.size() >= 2 && path[1] == ':') {
    expected = path.substr(0, 2);
  }
  expected += stamp + ".bin";
  const bool fits = path.size() < PATH_CAPACITY && expected.size() < PATH_CAPACITY;

  char destination[PATH_CAPACITY];
  const bool made = artifact_destination(path.c_str(), stamp.c_str(), style, destination);
  check(made == fits, "refused exactly when too long");
  if (made) {
    check(std::string(destination) == expected, "destination as expected");
  }
  return 0;
}
