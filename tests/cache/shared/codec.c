/* Returns the constant 3, which player.c prints as the codec number. */
int codec_version(void) { return 3; }
