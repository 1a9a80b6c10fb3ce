#include <stdio.h>

/* Defined by buildstamp_target(). */
extern const char buildstamp_stamp[];

/* other also includes its header, named with HEADER, and checks that it
   holds the same stamp. */
#ifdef STAMP_HEADER
#include <string.h>
#include STAMP_HEADER
#endif

int main(void) {
#ifdef STAMP_HEADER
  if (strcmp(CONFIG_VERSION, buildstamp_stamp) != 0) {
    fputs("header and symbol differ", stdout);
    return 1;
  }
#endif
  fputs(GREETING, stdout);
  fputs(buildstamp_stamp, stdout);
  return 0;
}
