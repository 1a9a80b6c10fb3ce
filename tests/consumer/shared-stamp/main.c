/*
 * Prints the buildstamp_stamp that the program itself links to, without asking library_stamp().
 */
#include <stdio.h>

extern const char buildstamp_stamp[];

int main(void) {
  puts(buildstamp_stamp);
  return 0;
}
