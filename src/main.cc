// The process entry: takes the options that stand before the command word,
// then picks the command that word names.
#include <cstring>

#include "common.h"
#include "generate.h"
#include "image.h"
#include "move.h"
#include "platform.h"

namespace {

// "-q" holds the progress lines back unless the command fails, as a build
// wants them; "-C <dir>" runs the command in <dir>, made first if missing, as
// make and ninja run in a directory, for builds that cannot change or make a
// directory without a shell. Both come before the word, so that what follows
// it is the command's alone. Returns how many operands they took, or -1 for
// an unknown option (nothing printed, as for an unknown word).
int take_options(int argc, char** argv) {
  int i = 1;
  while (i < argc && argv[i][0] == '-') {
    if (strcmp(argv[i], "-q") == 0) {
      hold_progress();
      ++i;
    } else if (strcmp(argv[i], "-C") == 0 && i + 1 < argc) {
      if (!make_directories(argv[i + 1]) || !change_directory(argv[i + 1])) {
        report_failure("Failed to open ", argv[i + 1]);
        return -1;
      }
      i += 2;
    } else {
      return -1;
    }
  }
  return i - 1;
}

int run_command(int argc, char** argv) {
  const int options = take_options(argc, argv);
  if (options < 0) {
    return STATUS_FAILURE;
  }
  argc -= options;
  argv += options;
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
  if (strcmp(command, "image") == 0) {
    ImageRequest request;
    if (!parse_image_operands(argc - 2, argv + 2, &request)) {
      return STATUS_FAILURE;
    }
    return run_image(request);
  }
  return STATUS_FAILURE;
}

}  // namespace

int main(int argc, char** argv) {
  return run_command(argc, argv);
}
