/* The library's own stamp, which buildstamp_target(decoder) compiles in. */
extern const char buildstamp_stamp[];

const char* decoder_stamp(void) { return buildstamp_stamp; }
