#include "generate_once.h"

#include <cstdio>
#include <cstring>

#include "common.h"
#include "generate.h"
#include "platform.h"

namespace {

// Where gen, run with "--once-per-make", notes the run of make it stamped for.
constexpr char MAKE_RUN_RECORD[] = ".buildstamp-make";
constexpr size_t MAKE_RUN_KEY_CAPACITY = 128;

// Whether gen stamped already in this run of make, in this directory, and
// its files are still there. `key` gets the run's name, empty where it has
// none.
bool stamped_in_this_make_run(const char* header, char* key, size_t capacity) {
  if (!name_make_run(key, capacity)) {
    key[0] = '\0';
    return false;
  }
  char recorded[MAKE_RUN_KEY_CAPACITY] = "";
  FILE* record = open_file(MAKE_RUN_RECORD, "rb");
  if (record == nullptr) {
    return false;
  }
  const size_t length = fread(recorded, 1, sizeof recorded - 1, record);
  fclose(record);
  recorded[length] = '\0';
  return strcmp(recorded, key) == 0 && inspect_output(header) == OUTPUT_FILE &&
         inspect_output("version.txt") == OUTPUT_FILE;
}

// A record that cannot be written costs only a second gen in the run.
void remember_make_run(const char* key) {
  FILE* record = open_file(MAKE_RUN_RECORD, "wb");
  if (record != nullptr) {
    fputs(key, record);
    fclose(record);
  }
}

// gen, once per run of make with "--once-per-make": a run given several goals
// starts a make for each (CMake's Makefiles do), and each would run gen, so
// that a minute turning between them gave the run's programs two stamps.
// Each stamped target of a Makefiles build runs it in its own step, side by
// side under -j: the directory's lock makes the others wait for the first
// one's record rather than stamp beside it.
}  // namespace

int run_gen_once(const char* header, bool once_per_make) {
  if (!once_per_make) {
    return run_gen(header);
  }
  // Without the lock (a file system that refuses it) the record alone
  // serves, as it did before the steps ran side by side.
  const intptr_t lock = lock_directory(".");
  char key[MAKE_RUN_KEY_CAPACITY] = "";
  int status = STATUS_OK;
  if (!stamped_in_this_make_run(header, key, sizeof key)) {
    status = run_gen(header);
    if (status == STATUS_OK && key[0] != '\0') {
      remember_make_run(key);
    }
  }
  if (lock != -1) {
    unlock_directory(lock);
  }
  return status;
}
