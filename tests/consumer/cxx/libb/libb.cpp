// Returns the same symbol as liba_stamp, from a second library.
extern "C" const char buildstamp_stamp[];

extern "C" const char* libb_stamp() {
  return buildstamp_stamp;
}
