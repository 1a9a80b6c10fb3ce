#include <stdio.h>

/* Defined by buildstamp_target(); no source of the program includes the
   header. */
extern const char buildstamp_stamp[];

int main(void) {
  fputs(GREETING, stdout);
  fputs(buildstamp_stamp, stdout);
  return 0;
}
