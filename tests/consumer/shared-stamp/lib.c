/* Returns the address of the stamp through a function, which callers can reach even where the
   symbol itself has hidden visibility. */
extern const char buildstamp_stamp[];

const char *library_stamp(void) { return buildstamp_stamp; }
