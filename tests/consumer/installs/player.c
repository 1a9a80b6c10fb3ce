/*
 * Prints the stamp that decoder_stamp() returns, without referring to buildstamp_stamp itself.
 */
#include <stdio.h>

const char* decoder_stamp(void);

int main(void) {
  printf("player with %s\n", decoder_stamp());
  return 0;
}
