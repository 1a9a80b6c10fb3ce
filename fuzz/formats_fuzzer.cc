// Any file, in whatever format its first bytes claim: reading it never
// overruns (AddressSanitizer watches), every stamp listed by its shape has a
// stamp's shape, and the byte-for-byte search finds each of them in the same
// file, however records, blocks and windows cut it.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "check.h"
#include "common.h"
#include "formats.h"
#include "scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The working directory is the run's scratch directory (run.sh).
  const char* path = "input";
  FILE* file = fopen(path, "wb");
  check(file != nullptr && fwrite(data, 1, size, file) == size && fclose(file) == 0,
        "the input written");
  const FileLook shapes = look_into(path, path, nullptr, true);
  if (shapes.read != PROGRAM_READ) {
    return 0;
  }
  char stamps[MAX_STAMPS_FOUND][LINE_CAPACITY];
  const int count = shapes.found->count;
  for (int i = 0; i < count; ++i) {
    check(has_stamp_shape(shapes.found->stamps[i], strlen(shapes.found->stamps[i])),
          "a listed stamp has a stamp's shape");
    strcpy(stamps[i], shapes.found->stamps[i]);
  }
  for (int i = 0; i < count; ++i) {
    const FileLook exact = look_into(path, path, stamps[i], false);
    check(exact.read == PROGRAM_READ && exact.found->expected_found,
          "each listed stamp is found byte for byte");
  }
  return 0;
}
