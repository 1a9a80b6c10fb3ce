// The board's own version record, fed from the stamped header.
#include "board.h"
#include "version.h"

BOARD_PROGRAM_VERSION(CONFIG_VERSION);
