// gen once per run of make: the "--once-per-make" form of gen, for builds
// that start a make per goal or a gen per stamped target side by side.
#ifndef BUILDSTAMP_GENERATE_ONCE_H_
#define BUILDSTAMP_GENERATE_ONCE_H_

// gen of `header`; with `once_per_make`, only where this run of make (told by
// the outermost make, where the platform shows it) has not stamped in the
// working directory yet and gen's files are there.
int run_gen_once(const char* header, bool once_per_make);

#endif  // BUILDSTAMP_GENERATE_ONCE_H_
