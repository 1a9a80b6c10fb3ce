/* The project's own version header. */
#define OWN_VERSION "own 1"
