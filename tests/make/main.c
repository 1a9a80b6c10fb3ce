/*
 * Prints "stamped " and the stamp with no line end, as fputs adds none.
 */
#include <stdio.h>

extern const char buildstamp_stamp[];

int main(void) {
  fputs("stamped ", stdout);
  fputs(buildstamp_stamp, stdout);
  return 0;
}
