/* A program that prints the stamp of the header it includes, with no symbol
   of the helper's. */
#include <stdio.h>

#include "version.h"

int main(void) {
  fputs(CONFIG_VERSION, stdout);
  return 0;
}
