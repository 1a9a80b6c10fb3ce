/* A stand-in for a firmware image: it prints the stamp it was built with. */
#include <stdio.h>

#include "version.h"

int main(void) {
  printf("built as %s\n", CONFIG_VERSION);
  return 0;
}
