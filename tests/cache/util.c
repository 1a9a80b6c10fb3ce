/* Gives the zero that main returns as its exit status. */
int util(void) { return 0; }
