/* The one source that includes the stamped header: a new stamp recompiles
   this file alone. */
#ifndef STAMP_HEADER
#define STAMP_HEADER "version.h"
#endif
#include STAMP_HEADER

const char build_stamp[] = CONFIG_VERSION;
