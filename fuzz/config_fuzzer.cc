// Any bytes as "version.cfg": the reader must agree with a plain model of the
// format and never pass its buffers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "check.h"
#include "version_config.h"

namespace {

struct Fields {
  std::string project;
  std::string version;
};

bool is_dropped(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// The format written the obvious way, with no buffers to get wrong.
Fields model(const std::string& text) {
  Fields fields;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    if (end - start > LINE_CAPACITY - 1) {
      break;  // a line too long ends the reading
    }
    std::string line = text.substr(start, end - start);
    line = line.substr(0, line.find('\0'));
    std::string key;
    std::string value;
    bool in_value = false;
    for (char c : line) {
      if (is_dropped(c)) {
        continue;
      }
      if (c == ':') {
        in_value = true;
        value.clear();
        continue;
      }
      (in_value ? value : key) += c;
    }
    if (key == "project") {
      fields.project = value;
    } else if (key == "version") {
      fields.version = value;
    }
    start = end + 1;
  }
  return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  FILE* file = tmpfile();
  check(file != nullptr, "tmpfile");
  fwrite(text.data(), 1, text.size(), file);
  rewind(file);
  VersionConfig config;
  const bool read = read_config_stream(file, &config);
  fclose(file);
  check(read, "a readable file reads");
  const Fields expected = model(text);
  check(config.project == expected.project, "project as the model says");
  check(config.version == expected.version, "version as the model says");
  return 0;
}
