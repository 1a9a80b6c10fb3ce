// The process entry: picks the command that the first operand names.
#include <cstring>

#include "common.h"
#include "generate.h"

namespace {

int run_command(int argc, char** argv) {
  if (argc < 2) {
    return STATUS_OK;
  }
  const char* command = argv[1];
  if (strcmp(command, "gen") == 0) {
    return run_gen(argc > 2 ? argv[2] : "version.h");
  }
  return STATUS_FAILURE;
}

}  // namespace

int main(int argc, char** argv) {
  return run_command(argc, argv);
}
