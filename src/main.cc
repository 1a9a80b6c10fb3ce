// The process entry: takes the options that stand before the command word,
// then picks the command that word names.
#include <cstdio>
#include <cstring>

#include "common.h"
#include "generate.h"
#include "generate_once.h"
#include "image.h"
#include "install.h"
#include "move.h"
#include "platform.h"
#include "show.h"
#include "sketch.h"

namespace {

constexpr char USAGE[] =
    "Usage: buildstamp [-q] [-C <dir>] [--once-per-make] <command> [<operands>]\n"
    "  gen [<header>]   writes the stamp of version.cfg and the time into the header\n"
    "                   (version.h) and version.txt\n"
    "  mv <image>       renames the image to <stamp>.bin in its directory\n"
    "  image [options] <stamp directory> <image> [<file>...]\n"
    "                   puts the image and the files beside it into the stamp\n"
    "                   directory as <stamp><extension>, each looked into for the stamp\n"
    "  show [--stamp <stamp>] <file or stamp directory>...\n"
    "                   names the stamps inside each file, or checks a stamp\n"
    "                   directory's set against its version.txt\n"
    "  install [--program <file>] [--no-check] <stamp directory> <destination> <name>\n"
    "                   installs the set as <name>_<stamp><extension>\n"
    "  uninstall [--program <file>] <stamp directory> <destination> <name>\n"
    "                   removes what install put there for the set\n"
    "  sketch gen <sketch directory> <build directory>\n"
    "  sketch image <build directory> <project name>\n"
    "                   an Arduino core's hooks: gen, then the sketch's set\n"
    "  --version        the tool's version\n"
    "See buildstamp(1).\n";

// "--version" and "--help" answer alone, whatever follows.
int answer(const char* text) {
  fputs(text, stdout);
  return fflush(stdout) == 0 ? STATUS_OK : STATUS_FAILURE;
}

// "-q" holds the progress lines back unless the command fails, as a build
// wants them; "-C <dir>" runs the command in <dir>, made first if missing, as
// make and ninja run in a directory, for builds that cannot change or make a
// directory without a shell; "--once-per-make" is for gen, above. They come
// before the word, so that what follows it is the command's alone. Returns
// how many operands they took, or -1 for an unknown option (nothing printed,
// as for an unknown word).
int take_options(int argc, char** argv, bool* once_per_make) {
  int i = 1;
  while (i < argc && argv[i][0] == '-') {
    if (strcmp(argv[i], "-q") == 0) {
      hold_progress();
      ++i;
    } else if (strcmp(argv[i], "--once-per-make") == 0) {
      *once_per_make = true;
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
  for (int i = 1; i < argc && argv[i][0] == '-'; ++i) {
    if (strcmp(argv[i], "--version") == 0) {
      return answer("buildstamp " BUILDSTAMP_TOOL_VERSION "\n");
    }
    if (strcmp(argv[i], "--help") == 0) {
      return answer(USAGE);
    }
    if (strcmp(argv[i], "-C") == 0) {
      ++i;
    }
  }
  bool once_per_make = false;
  const int options = take_options(argc, argv, &once_per_make);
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
    return run_gen_once(argc > 2 ? argv[2] : "version.h", once_per_make);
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
  if (strcmp(command, "show") == 0) {
    return run_show(argc - 2, argv + 2);
  }
  if (strcmp(command, "install") == 0) {
    return run_install(argc - 2, argv + 2);
  }
  if (strcmp(command, "uninstall") == 0) {
    return run_uninstall(argc - 2, argv + 2);
  }
  if (strcmp(command, "sketch") == 0) {
    return run_sketch(argc - 2, argv + 2);
  }
  return STATUS_FAILURE;
}

}  // namespace

int main(int argc, char** argv) {
  return run_command(argc, argv);
}
