/*
 * Prints "stamped " and then the stamp, which another source defines.
 */
#include <stdio.h>

extern const char build_stamp[];

int main(void) {
  fputs("stamped ", stdout);
  fputs(build_stamp, stdout);
  return 0;
}
