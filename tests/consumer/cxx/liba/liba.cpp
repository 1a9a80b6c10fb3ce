// Returns the linked-in stamp's address through a function with C linkage.
extern "C" const char buildstamp_stamp[];

extern "C" const char* liba_stamp() {
  return buildstamp_stamp;
}
