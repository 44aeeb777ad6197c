/* Preloaded into a run by the test of new files' modes: every open that may
   create a file, and every change of a file's mode or owner, appends the
   file's name and its mode right after the call to the file that
   LOQUAX_MODE_LOG names, so that the test sees each mode a file had. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void note(const char* call, int fd) {
  const char* log = getenv("LOQUAX_MODE_LOG");
  struct stat st;
  if (log == NULL || fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  char link[64], name[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, name, sizeof name - 1);
  if (n <= 0) return;
  name[n] = '\0';
  char line[4200];
  int len = snprintf(line, sizeof line, "%s %04o %s\n", call, (unsigned)(st.st_mode & 07777), name);
  int (*real_open)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
  int out = real_open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (out < 0) return;
  if (write(out, line, (size_t)len) < 0) {
  }
  close(out);
}

static int creating(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

typedef int (*Open)(const char*, int, ...);
typedef int (*OpenAt)(int, const char*, int, ...);

/* The real open of that name (an openat when at), with the mode its caller
   gave. */
static int opened(const char* name, int at, int dir, const char* path, int flags, mode_t mode) {
  int fd =
      at ? ((OpenAt)dlsym(RTLD_NEXT, name))(dir, path, flags, mode) : ((Open)dlsym(RTLD_NEXT, name))(path, flags, mode);
  if (creating(flags)) note("open", fd);
  return fd;
}

#define MODE_OF(flags, mode)        \
  mode_t mode = 0;                  \
  if (creating(flags)) {            \
    va_list ap;                     \
    va_start(ap, flags);            \
    mode = (mode_t)va_arg(ap, int); \
    va_end(ap);                     \
  }

int open(const char* path, int flags, ...) {
  MODE_OF(flags, mode)
  return opened("open", 0, 0, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  MODE_OF(flags, mode)
  return opened("open64", 0, 0, path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  MODE_OF(flags, mode)
  return opened("openat", 1, dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  MODE_OF(flags, mode)
  return opened("openat64", 1, dir, path, flags, mode);
}

int fchmod(int fd, mode_t mode) {
  int (*real)(int, mode_t) = (int (*)(int, mode_t))dlsym(RTLD_NEXT, "fchmod");
  int rc = real(fd, mode);
  note("fchmod", fd);
  return rc;
}

int fchown(int fd, uid_t uid, gid_t gid) {
  int (*real)(int, uid_t, gid_t) = (int (*)(int, uid_t, gid_t))dlsym(RTLD_NEXT, "fchown");
  int rc = real(fd, uid, gid);
  note("fchown", fd);
  return rc;
}
