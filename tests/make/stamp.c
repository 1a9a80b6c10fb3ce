/*
 * Compiles the header's CONFIG_VERSION into an array other sources can link to.
 */
#include "version.h"
const char build_stamp[] = CONFIG_VERSION;
