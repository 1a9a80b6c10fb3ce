// The harnesses assert properties, not only the absence of crashes: a broken
// one aborts, which libFuzzer reports as a finding.
#ifndef BUILDSTAMP_FUZZ_CHECK_H_
#define BUILDSTAMP_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

inline void check(bool holds, const char* what) {
  if (!holds) {
    fprintf(stderr, "property broken: %s\n", what);
    abort();
  }
}

#endif  // BUILDSTAMP_FUZZ_CHECK_H_
