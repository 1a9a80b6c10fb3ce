/*
 * Prints the linked-in stamp from C++, followed by a newline.
 */
#include <cstdio>

extern "C" const char buildstamp_stamp[];

int main() {
  std::puts(buildstamp_stamp);
  return 0;
}
