/*
 * Turns the CONFIG_VERSION macro into a symbol, so sources that only declare it need no
 * recompiling for a new stamp.
 */
#include "version.h"
/* In C a file-scope const has external linkage, so other sources can link to this without an
   extern here. */
const char buildstamp_stamp[] = CONFIG_VERSION;
