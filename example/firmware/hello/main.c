// Prints the version compiled into the firmware, then stops.
#include "board.h"

extern const char buildstamp_stamp[];  // from buildstamp_target()

int main(void) {
  board_print(buildstamp_stamp);
  board_print("\n");
  return 0;
}
