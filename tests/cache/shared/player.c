/*
 * Prints the stamp and the codec number on one line; both are resolved at link time, so no version
 * header is included.
 */
#include <stdio.h>

extern const char buildstamp_stamp[];
int codec_version(void);

int main(void) {
  printf("player %s, codec %d\n", buildstamp_stamp, codec_version());
  return 0;
}
