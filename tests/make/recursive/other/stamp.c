// The one source that includes the stamped header.
#include "version.h"

extern const char buildstamp_stamp[];
const char buildstamp_stamp[] = CONFIG_VERSION;
