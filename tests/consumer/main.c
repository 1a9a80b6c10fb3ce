#include <stdio.h>

#include "version.h"

int main(void) {
  fputs(GREETING CONFIG_VERSION, stdout);
  return 0;
}
