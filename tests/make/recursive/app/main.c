// Prints the stamp compiled in, on the host or over the board's semihosting.
#ifdef BOARD
#include "board.h"
#define print board_print
#else
#include <stdio.h>
static void print(const char* text) { fputs(text, stdout); }
#endif

extern const char buildstamp_stamp[];

int main(void) {
  print("app ");
  print(buildstamp_stamp);
  print("\n");
  return 0;
}
