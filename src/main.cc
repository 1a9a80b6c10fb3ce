// The process entry: picks the command that the first operand names.
#include <cstring>

#include "common.h"
#include "generate.h"
#include "move.h"

namespace {

int run_command(int argc, char** argv) {
  if (argc < 2) {
    return STATUS_OK;
  }
  const char* command = argv[1];
  if (strcmp(command, "gen") == 0) {
    return run_gen(argc > 2 ? argv[2] : "version.h");
  }
  if (strcmp(command, "mv") == 0) {
    if (argc > 2) {
      return run_mv(argv[2]);
    }
    // The misspelling is the tool's documented interface, which build
    // scripts match: keep it.
    report_failure("Pleave give the input file", "", WITHOUT_LINE_END);
    return STATUS_FAILURE;
  }
  return STATUS_FAILURE;
}

}  // namespace

int main(int argc, char** argv) {
  return run_command(argc, argv);
}
