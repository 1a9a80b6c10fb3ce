/*
 * Prints the linked-in stamp, preceded by the header's when STAMP_HEADER is defined.
 */
#include <stdio.h>

extern const char buildstamp_stamp[];
int util(void);

#ifdef STAMP_HEADER
#include STAMP_HEADER
#endif

int main(void) {
#ifdef STAMP_HEADER
  fputs(CONFIG_VERSION " ", stdout);
#endif
  puts(buildstamp_stamp);
  return util();
}
