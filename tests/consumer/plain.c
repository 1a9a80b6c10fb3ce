/* A program that never includes the stamped header. */
#include <stdio.h>

int main(void) {
  fputs("plain", stdout);
  return 0;
}
