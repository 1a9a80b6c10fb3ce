// The install command: a stamp directory's set put into an install
// directory under the program's name, <name>_<stamp><extension>, as releases
// of several programs ship them side by side.
#ifndef BUILDSTAMP_INSTALL_H_
#define BUILDSTAMP_INSTALL_H_

// Where Meson's install scripts find the install prefix under DESTDIR:
// relative paths are taken from there when it is set.
constexpr char MESON_PREFIX_VARIABLE[] = "MESON_INSTALL_DESTDIR_PREFIX";

// The operands after the command word: [--program <file>] [--no-check] [--]
// <stamp directory> <destination> <name>.
int run_install(int count, char** operands);

// The operands after the command word: [--] <stamp directory> <destination>
// <name>. Removes what install put into the destination for the set that the
// stamp directory's version.txt names, as `make uninstall` wants.
int run_uninstall(int count, char** operands);

#endif  // BUILDSTAMP_INSTALL_H_
