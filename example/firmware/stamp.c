// The one source that includes the stamped header, so that a new stamp
// recompiles this file alone and the rest of the firmware refers to the symbol.
#include "version.h"

const char build_stamp[] = CONFIG_VERSION;
