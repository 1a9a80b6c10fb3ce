/* Returns a constant 1 and refers to no stamp. */
int codec(void) { return 1; }
