// The one stamp source, as C: the sketch command writes it into Arduino
// builds, and the build installs it as share/buildstamp/stamp.c (and in the
// Meson recipe) for the integrations that compile it themselves, the CMake
// helpers among them.
#ifndef BUILDSTAMP_STAMP_SOURCE_H_
#define BUILDSTAMP_STAMP_SOURCE_H_

// The C text stands as the file the build installs.
// clang-format off
constexpr char STAMP_SOURCE[] = R"buildstamp(/* buildstamp's stamp source, which the CMake helpers, the Meson recipe, the
   SCons tool and the Arduino hooks compile: the stamp as a symbol,
   buildstamp_stamp, kept in the image by the linker. Compiled from the
   directory of gen's version.h (the CMake helpers' copy names it by its
   path), so that no include directory of the project can put another header
   in its place. */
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
)buildstamp";
// clang-format on

#endif  // BUILDSTAMP_STAMP_SOURCE_H_
