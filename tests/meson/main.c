#include <stdio.h>

/* The project's own version.h, on the include path the project gives its
   targets ('.' first, as dav1d does): never buildstamp's. */
#include "version.h"

extern const char buildstamp_stamp[];
const char* decoder_stamp(void);

int main(void) {
  printf("%s, decoder %s, stamped %s\n", OWN_VERSION, decoder_stamp(), buildstamp_stamp);
  return 0;
}
