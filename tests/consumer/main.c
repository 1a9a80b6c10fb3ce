#include <stdio.h>

#include "version.h"

int main(void) {
  fputs(CONFIG_VERSION, stdout);
  return 0;
}
