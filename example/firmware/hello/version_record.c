// The board's own version record, pointing at the stamp: the linker fills in
// its address, so a new stamp recompiles nothing here.
#include "board.h"

extern const char buildstamp_stamp[];
BOARD_PROGRAM_VERSION(buildstamp_stamp);
