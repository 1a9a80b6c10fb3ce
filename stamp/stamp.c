/* buildstamp's stamp source, which the Meson recipe, the SCons tool and the
   Arduino hooks compile: the stamp as a symbol, buildstamp_stamp, kept in the
   image by the linker. Compiled from the directory of gen's version.h, so
   that no include directory of the project can put another header in its
   place. */
#include "version.h"

#ifdef __cplusplus
extern "C" {
#endif
#if defined(__GNUC__)
#define BUILDSTAMP_KEEP __attribute__((used))
#else
#define BUILDSTAMP_KEEP
#endif
/* Hidden outside Windows: a shared library's stamp is its own, never that of
   the program that loads it. */
#if defined(__GNUC__) && !defined(_WIN32) && !defined(__CYGWIN__)
__attribute__((visibility("hidden")))
#endif
extern const char buildstamp_stamp[];
BUILDSTAMP_KEEP const char buildstamp_stamp[] = CONFIG_VERSION;
#ifdef __cplusplus
}
#endif
