// The show command: the stamps inside built files, and whether a stamp
// directory's set holds the stamp its version.txt names.
#ifndef BUILDSTAMP_SHOW_H_
#define BUILDSTAMP_SHOW_H_

// Names, for each file operand, its format and the stamps it holds; for a
// stamp directory, each file of its set against the directory's stamp.
// Succeeds when every file read holds exactly one stamp (the directory's,
// for a set).
int run_show(int count, char** operands);

#endif  // BUILDSTAMP_SHOW_H_
