/*
 * Prints the stamp three times: directly, then through each library's function.
 */
#include <cstdio>

extern "C" const char buildstamp_stamp[];
extern "C" const char* liba_stamp();
extern "C" const char* libb_stamp();

int main() {
  std::printf("%s %s %s\n", buildstamp_stamp, liba_stamp(), libb_stamp());
  return 0;
}
