#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform.h"

extern const PathStyle HOST_PATH_STYLE = PATH_STYLE_POSIX;

FILE* open_file(const char* path, const char* mode) {
  return fopen(path, mode);
}

bool same_file(const char* first, const char* second) {
  struct stat a;
  struct stat b;
  if (stat(first, &a) != 0 || stat(second, &b) != 0) {
    return false;
  }
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool same_file_name(const char* first, const char* second) {
  return strcmp(first, second) == 0;
}

namespace {

bool copy_path(const char* path, char* out) {
  const size_t length = strlen(path);
  if (length >= PATH_CAPACITY) {
    return false;
  }
  memcpy(out, path, length + 1);
  return true;
}

// One step along a link that names nothing yet: its text, taken relative to
// the link's own directory.
bool step_along(char* path) {
  char text[PATH_CAPACITY];
  const ssize_t length = readlink(path, text, sizeof text);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof text) {
    return false;
  }
  text[length] = '\0';
  if (text[0] == '/') {
    return copy_path(text, path);
  }
  char* slash = strrchr(path, '/');
  const size_t directory = slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
  if (directory + static_cast<size_t>(length) >= PATH_CAPACITY) {
    return false;
  }
  memcpy(path + directory, text, static_cast<size_t>(length) + 1);
  return true;
}

}  // namespace

bool follow_links(const char* path, char* followed) {
  if (!copy_path(path, followed)) {
    return false;
  }
  // The kernel's own limit of links in one chain.
  for (int step = 0; step < 40; ++step) {
    struct stat status;
    if (lstat(followed, &status) != 0 || !S_ISLNK(status.st_mode)) {
      return true;
    }
    if (stat(followed, &status) == 0) {
      if (!S_ISREG(status.st_mode)) {
        // A device or a pipe, reached through the link: /dev/stdout names
        // /proc/self/fd/1, whose link text is no path.
        return copy_path(path, followed);
      }
      char real[PATH_MAX];
      return realpath(followed, real) != nullptr && copy_path(real, followed);
    }
    if (!step_along(followed)) {
      return false;
    }
  }
  return false;
}

FILE* standard_stream_named(const char* path) {
  static const char* const names[][3] = {
      {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"},
      {"/dev/stderr", "/dev/fd/2", "/proc/self/fd/2"},
  };
  char followed[PATH_CAPACITY];
  if (!copy_path(path, followed)) {
    return nullptr;
  }
  for (int step = 0; step < 40; ++step) {
    for (int stream = 0; stream < 2; ++stream) {
      for (const char* name : names[stream]) {
        if (strcmp(followed, name) == 0) {
          return stream == 0 ? stdout : stderr;
        }
      }
    }
    struct stat status;
    if (lstat(followed, &status) != 0 || !S_ISLNK(status.st_mode) ||
        !step_along(followed)) {
      return nullptr;
    }
  }
  return nullptr;
}

OutputKind inspect_output(const char* path) {
  struct stat status;
  if (stat(path, &status) != 0) {
    return OUTPUT_MISSING;
  }
  if (S_ISDIR(status.st_mode)) {
    return OUTPUT_DIRECTORY;
  }
  if (!S_ISREG(status.st_mode)) {
    return OUTPUT_SPECIAL;
  }
  return access(path, W_OK) == 0 ? OUTPUT_FILE : OUTPUT_READ_ONLY;
}

FILE* create_replacement(const char* path, char* temporary) {
  const char suffix[] = ".tmpXXXXXX";
  const size_t length = strlen(path);
  if (length == 0 || length + sizeof suffix > TEMPORARY_PATH_CAPACITY) {
    return nullptr;
  }
  memcpy(temporary, path, length);
  memcpy(temporary + length, suffix, sizeof suffix);
  const int fd = mkstemp(temporary);
  if (fd < 0) {
    return nullptr;
  }
  // mkstemp makes the file private; the output keeps the bits it had, and a
  // new one gets what the umask leaves of 0666, as fopen would give it.
  struct stat status;
  mode_t mode = 0;
  if (lstat(path, &status) == 0 && S_ISREG(status.st_mode)) {
    mode = status.st_mode & 07777;
    // Root replacing another user's file hands it back to that user.
    if (fchown(fd, status.st_uid, status.st_gid) != 0) {
      // Not permitted for an ordinary user, who owns what it writes anyway.
    }
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  FILE* file = fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : nullptr;
  if (file == nullptr) {
    close(fd);
    remove(temporary);
  }
  return file;
}

bool replace_file(const char* from, const char* to) {
  // rename() would move a whole directory just as well; an image is a file.
  struct stat source;
  if (stat(from, &source) != 0 || !S_ISREG(source.st_mode)) {
    return false;
  }
  return rename(from, to) == 0;
}

NewFilePlace place_new_file(const char* from, const char* to) {
  // A hard link is made only where the name is free, in one step, on local
  // disks and on NFS alike; a file system without links (FAT) has a rename
  // that will not replace.
  if (link(from, to) == 0) {
    unlink(from);
    return NEW_FILE_PLACED;
  }
  if (errno == EEXIST) {
    return NEW_FILE_NAME_TAKEN;
  }
#ifdef SYS_renameat2
  if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) {
    constexpr unsigned RENAME_IF_FREE = 1;  // RENAME_NOREPLACE
    if (syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_IF_FREE) == 0) {
      return NEW_FILE_PLACED;
    }
    if (errno == EEXIST) {
      return NEW_FILE_NAME_TAKEN;
    }
  }
#endif
  return NEW_FILE_FAILED;
}

bool remove_file(const char* path) {
  return unlink(path) == 0;
}

bool make_directories(const char* path) {
  char partial[PATH_CAPACITY];
  if (!copy_path(path, partial)) {
    return false;
  }
  // Each parent in turn; one that exists already, or cannot be made, is
  // judged by the last step alone.
  for (char* c = partial + 1; *c != '\0'; ++c) {
    if (*c == '/') {
      *c = '\0';
      mkdir(partial, 0777);
      *c = '/';
    }
  }
  mkdir(partial, 0777);
  return inspect_output(path) == OUTPUT_DIRECTORY;
}

namespace {

FILE* open_like(const char* path, const char* model, int flags) {
  struct stat status;
  mode_t mode = 0666;
  if (stat(model, &status) == 0 && S_ISREG(status.st_mode)) {
    mode = status.st_mode & 0777;
  }
  const mode_t mask = umask(0);
  umask(mask);
  const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0600);
  if (fd < 0) {
    return nullptr;
  }
  // The bits are set on the open file: a file left from an earlier run keeps
  // none of its own.
  FILE* file = fchmod(fd, mode & ~mask) == 0 ? fdopen(fd, "wb") : nullptr;
  if (file == nullptr) {
    close(fd);
  }
  return file;
}

}  // namespace

FILE* create_file_like(const char* path, const char* model) {
  return open_like(path, model, O_TRUNC);
}

FILE* create_new_file_like(const char* path, const char* model) {
  return open_like(path, model, O_EXCL);
}

bool list_directory(const char* path, bool (*visit)(const char* name, void* context),
                    void* context) {
  DIR* directory = opendir(path);
  if (directory == nullptr) {
    return false;
  }
  errno = 0;
  bool going = true;
  const dirent* entry;
  while (going && (entry = readdir(directory)) != nullptr) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
      going = visit(entry->d_name, context);
    }
  }
  // readdir ends with null both at the end and on a fault; only errno tells.
  const bool read = !going || errno == 0;
  closedir(directory);
  return read;
}

bool change_directory(const char* path) {
  return chdir(path) == 0;
}

bool touch_file(const char* path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    return false;
  }
  const bool touched = futimens(fd, nullptr) == 0;
  return close(fd) == 0 && touched;
}

namespace {

// What /proc/<pid>/stat tells of a process: its command's name, its parent,
// its start time (in clock ticks since boot) and where its stack starts. The name stands
// in parentheses and may itself hold blanks and parentheses: the fields follow the last
// ')'.
bool read_process(long pid, char* name, size_t name_capacity, long* parent,
                  unsigned long long* start, unsigned long long* stack) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  // One read of the descriptor: a stream's buffer would cost more than the
  // rest of the look, in every make's every gen.
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  char line[1024];
  const ssize_t length = read(fd, line, sizeof line - 1);
  close(fd);
  if (length <= 0) {
    return false;
  }
  line[length] = '\0';
  const char* open = strchr(line, '(');
  const char* close = strrchr(line, ')');
  if (open == nullptr || close == nullptr || close < open) {
    return false;
  }
  const size_t name_length = static_cast<size_t>(close - open - 1);
  if (name_length >= name_capacity) {
    return false;
  }
  memcpy(name, open + 1, name_length);
  name[name_length] = '\0';
  // After the name: state, parent, then 17 fields, then the start time.
  char state = 0;
  int consumed = 0;
  if (sscanf(close + 1, " %c %ld%n", &state, parent, &consumed) != 2) {
    return false;
  }
  const char* field = close + 1 + consumed;
  for (int skipped = 0; skipped < 17; ++skipped) {
    field = strchr(field + 1, ' ');
    if (field == nullptr) {
      return false;
    }
  }
  if (sscanf(field, " %llu", start) != 1) {
    return false;
  }
  // Then size, resident set, its limit, the code's start and end, the stack.
  for (int skipped = 0; skipped < 6; ++skipped) {
    field = strchr(field + 1, ' ');
    if (field == nullptr) {
      return false;
    }
  }
  return sscanf(field, " %llu", stack) == 1;
}

// The inode of a pidfd for `pid`: where the kernel keeps pidfds in a file
// system of their own (Linux 6.9 on), a number no other process of this boot
// ever gets; elsewhere one number for all, or 0.
unsigned long long pid_identity(long pid) {
#ifdef SYS_pidfd_open
  const long fd = syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
  if (fd >= 0) {
    struct stat status;
    const bool known = fstat(static_cast<int>(fd), &status) == 0;
    close(static_cast<int>(fd));
    return known ? static_cast<unsigned long long>(status.st_ino) : 0;
  }
#endif
  (void)pid;
  return 0;
}

bool ends_with(const char* text, const char* end) {
  const size_t text_length = strlen(text);
  const size_t end_length = strlen(end);
  return text_length >= end_length && strcmp(text + text_length - end_length, end) == 0;
}

bool is_shell(const char* name) {
  static const char* const shells[] = {"sh", "bash", "dash", "ksh", "zsh", "busybox"};
  for (const char* shell : shells) {
    if (strcmp(name, shell) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool name_make_run(char* key, size_t capacity) {
  long pid = static_cast<long>(getppid());
  long top = 0;
  unsigned long long top_start = 0;
  unsigned long long top_stack = 0;
  // A line of makes is a few deep; the bound keeps a broken /proc from
  // holding the build. In a container the outermost make is process 1.
  for (int hop = 0; hop < 64 && pid >= 1; ++hop) {
    char name[64];
    long parent = 0;
    unsigned long long start = 0;
    unsigned long long stack = 0;
    if (!read_process(pid, name, sizeof name, &parent, &start, &stack)) {
      break;
    }
    if (ends_with(name, "make")) {
      top = pid;
      top_start = start;
      top_stack = stack;
    } else if (!is_shell(name)) {
      break;
    }
    pid = parent;
  }
  if (top == 0) {
    return false;
  }
  // In a fresh PID namespace each run's makes have the same numbers, and two
  // runs may start within one clock tick: the stack's address, placed at
  // random for each program the kernel starts, and the pidfd's identity tell
  // them apart.
  const int written = snprintf(key, capacity, "%ld %llu %llx %llx", top, top_start,
                               top_stack, pid_identity(top));
  return written > 0 && static_cast<size_t>(written) < capacity;
}

const void* find_bytes(const void* haystack, size_t haystack_length, const void* needle,
                       size_t needle_length) {
  return memmem(haystack, haystack_length, needle, needle_length);
}

KernelCopy copy_in_kernel(FILE* from, FILE* to, long long* copied) {
  *copied = 0;
#ifdef SYS_copy_file_range
  const int in = fileno(from);
  const int out = fileno(to);
  for (;;) {
    const ssize_t done =
        copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(1) << 30, 0);
    if (done > 0) {
      *copied += done;
      continue;
    }
    if (done == 0 && *copied > 0) {
      return COPY_DONE;
    }
    // Nothing copied yet: another pair of file systems, an old kernel, or a
    // file that says it is empty and is not (/proc), which a plain read
    // tells. Anything else once bytes went is the copy's own failure.
    if (*copied == 0 && (done == 0 || errno == ENOSYS || errno == EXDEV ||
                         errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF)) {
      return COPY_UNSUPPORTED;
    }
    if (errno != EINTR) {
      return COPY_FAILED;
    }
  }
#else
  (void)from;
  (void)to;
  return COPY_UNSUPPORTED;
#endif
}

bool stream_size(FILE* file, long long* size) {
  struct stat status;
  if (fstat(fileno(file), &status) != 0) {
    return false;
  }
  *size = static_cast<long long>(status.st_size);
  return true;
}

// An offset past what off_t holds comes out negative, which fseeko refuses.
bool seek_stream(FILE* file, uint64_t offset) {
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

void pause_for(int milliseconds) {
  struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

intptr_t lock_directory(const char* path) {
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  int locked;
  while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void unlock_directory(intptr_t handle) {
  close(static_cast<int>(handle));
}
