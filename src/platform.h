// What differs between Windows and POSIX hosts: which bytes separate the
// directories of a path, how a path reaches the file system, how a file is
// put in place of another, and how a byte is read fast. Each host compiles one
// of platform-posix.cc and platform-win32.cc.
#ifndef BUILDSTAMP_PLATFORM_H_
#define BUILDSTAMP_PLATFORM_H_

#include <cstdint>
#include <cstdio>

#include "common.h"

enum PathStyle {
  PATH_STYLE_POSIX,    // only the slash separates; a backslash is a file-name byte
  PATH_STYLE_WINDOWS,  // the slash and the backslash both separate
};

extern const PathStyle HOST_PATH_STYLE;

// What stands at a path that gen is about to write, links followed.
enum OutputKind {
  OUTPUT_MISSING,    // nothing, or nothing that could be looked at
  OUTPUT_FILE,       // a regular file the user may write
  OUTPUT_READ_ONLY,  // a regular file the user may not write
  OUTPUT_DIRECTORY,
  OUTPUT_SPECIAL,  // a device, a pipe or a socket: written in place, never replaced
};

// A replacement's name is the output's path and a short suffix.
constexpr size_t TEMPORARY_PATH_CAPACITY = PATH_CAPACITY + 32;

// fopen() for a path as the user gave it. On Windows the path goes through the
// wide API, so that UTF-8 names and paths longer than MAX_PATH open too.
FILE* open_file(const char* path, const char* mode);

// True when both paths exist and name the same file, however they are spelt.
bool same_file(const char* first, const char* second);

// True when two file names (no directory part) name the same entry of one
// directory: byte for byte on POSIX, ignoring case on Windows.
bool same_file_name(const char* first, const char* second);

// Puts into `followed` (PATH_CAPACITY bytes) the path of what a symbolic link
// at `path` names (a reparse point on Windows), through every link of a
// chain, or `path` itself where no link stands. A link to a regular file, or
// to nothing yet, gives that file's path, so that it is replaced or created
// beside itself; a link to anything else gives `path`, to be written through.
// False when the chain cannot be followed (a loop, a name too long).
bool follow_links(const char* path, char* followed);

OutputKind inspect_output(const char* path);

// The standard stream (stdout or stderr) that `path` names, as the process's
// own: /dev/stdout, /dev/fd/1, /proc/self/fd/1 and the like for stderr, or a
// symbolic link that leads to one of them. Null for any other path. Such a
// path is the stream the process already holds: opening it anew would
// truncate a file the stream appends to, or fail on a pipe another user made.
FILE* standard_stream_named(const char* path);

// Creates a new file, for writing in binary mode, beside `path` and under a
// name no other run uses, and puts that name into `temporary`
// (TEMPORARY_PATH_CAPACITY bytes). The new file has the permission bits (and,
// where allowed, the owner) of the regular file at `path`, or those a new file
// gets. Null when no such file can be created.
FILE* create_replacement(const char* path, char* temporary);

// Moves the regular file `from` to `to`, replacing a file already at `to` in
// the same step, so that a failed move never costs the file at `to` and a
// reader sees either file whole. On Windows a file held open by another
// program is waited for, about a second.
bool replace_file(const char* from, const char* to);

// Moves the regular file `from` to `to` only where no file has that name, in
// one step: of many runs that place a file under one name at once (other
// processes, other machines on a shared folder), exactly one succeeds, and
// the others find the name taken and leave it as it is.
enum NewFilePlace { NEW_FILE_PLACED, NEW_FILE_NAME_TAKEN, NEW_FILE_FAILED };
NewFilePlace place_new_file(const char* from, const char* to);

// Removes a file (a link itself, not what it names); never a directory.
bool remove_file(const char* path);

// Creates the directory `path` and any parents it lacks. True when `path` is
// a directory afterwards.
bool make_directories(const char* path);

// Creates `path`, or truncates the file there, for writing in binary mode,
// with the permission bits of the regular file `model` as the umask leaves
// them (so a copy of a program can run). Null when it cannot be opened.
FILE* create_file_like(const char* path, const char* model);

// As create_file_like, but only where no file has the name `path` yet: runs
// that work beside each other in one folder each get a file of their own.
FILE* create_new_file_like(const char* path, const char* model);

// Calls `visit` with the name of each entry of the directory `path` (not
// "." and ".."), in no set order, until it returns false. False when the
// directory cannot be read.
bool list_directory(const char* path, bool (*visit)(const char* name, void* context),
                    void* context);

// Makes `path` the working directory.
bool change_directory(const char* path);

// Gives `path` the current time, creating it empty if it does not exist.
bool touch_file(const char* path);

// A run of make starts a make below it for each goal it is given, and each of
// those runs the build's steps: puts into `key` (capacity bytes) a name of
// the outermost make of the unbroken line of makes, and the shells they run
// recipes in, above this process: its process id, the time it started and
// what sets one program the kernel starts apart from the next (in a fresh
// PID namespace every run's makes have the same ids, and may start within
// one clock tick), so that every make of one run gives one key and two runs
// never share one.
// False where there is no such make, or the host does not show a process's
// parent (only Linux does, through /proc).
bool name_make_run(char* key, size_t capacity);

// Waits until this process alone holds the lock of the directory `path`, so
// that two runs of the image command never work in one stamp directory at
// once (a build killed halfway may leave its jobs running beside the next
// build's). The lock goes with the process, however it ends. Returns a handle
// for unlock_directory, or -1 when the lock cannot be taken.
intptr_t lock_directory(const char* path);
void unlock_directory(intptr_t handle);

// Copies `from` (open at its start) into `to` (open for writing, nothing
// written yet) in the kernel, where the host can: COPY_DONE with `copied`
// the bytes written, COPY_FAILED on a read or write error (a full disk, a
// size limit), COPY_UNSUPPORTED where the host or the pair of file systems
// cannot, before any byte is written.
enum KernelCopy { COPY_DONE, COPY_FAILED, COPY_UNSUPPORTED };
KernelCopy copy_in_kernel(FILE* from, FILE* to, long long* copied);

// The size of the file open as `file`, as the file system tells it now.
bool stream_size(FILE* file, long long* size);

// Moves `file` to `offset` bytes from its start. fseek() takes a long, 32
// bits on Windows: a section table past 2 GiB, behind a large program's debug
// information, would be read from somewhere else.
bool seek_stream(FILE* file, uint64_t offset);

// Lets `milliseconds` pass.
void pause_for(int milliseconds);

// Where `needle` first stands in `haystack`, or null: the C library's fast
// search where it has one (glibc's memmem), a plain one elsewhere.
const void* find_bytes(const void* haystack, size_t haystack_length, const void* needle,
                       size_t needle_length);

#ifdef _WIN32
// The path as the wide file APIs take it at any length: made full against
// the current directories, with "\\?\" (or "\\?\UNC\" for a share) in
// front once it reaches MAX_PATH. `out` holds 32768 UTF-16 units. False when
// the path is no text in the process code page, or too long even so.
bool wide_path(const char* path, wchar_t* out);

// Whether a failed move's error code (GetLastError) is another program's hold
// on the file, which goes away: a virus scanner, an indexer, a flasher.
bool is_held_by_another_program(unsigned long error);
#endif

// getc without the stream's lock: the tool has one thread, and taking the lock
// for every byte costs more than the rest of reading a large file.
inline int read_byte(FILE* file) {
#ifdef _WIN32
  return _getc_nolock(file);
#else
  return getc_unlocked(file);
#endif
}

#endif  // BUILDSTAMP_PLATFORM_H_
