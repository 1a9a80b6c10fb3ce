// A program that never names its stamp: it is in the image all the same.
#include "board.h"

int main(void) {
  board_print("quiet\n");
  return 0;
}
