/* A library shipped beside the programs, with a stamp of its own. */
extern const char buildstamp_stamp[];

const char* decoder_stamp(void) { return buildstamp_stamp; }
