/* A stand-in for a firmware image: it prints the stamp it was built with. */
#include <stdio.h>

/* From stamp.c, the one source that includes the stamped header: a new stamp
   recompiles that file alone. */
extern const char build_stamp[];

int main(void) {
  printf("built as %s\n", build_stamp);
  return 0;
}
