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

#define CREATING(flags) (((flags) & O_CREAT) != 0 || ((flags) & O_TMPFILE) == O_TMPFILE)

#define OPEN_AT(name, ...)                                                  \
  int name(__VA_ARGS__, int flags, ...) {                                   \
    mode_t mode = 0;                                                        \
    if (CREATING(flags)) {                                                  \
      va_list ap;                                                           \
      va_start(ap, flags);                                                  \
      mode = (mode_t)va_arg(ap, int);                                       \
      va_end(ap);                                                           \
    }

OPEN_AT(open, const char* path)
  int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
  int fd = real(path, flags, mode);
  if (CREATING(flags)) note("open", fd);
  return fd;
}

OPEN_AT(open64, const char* path)
  int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open64");
  int fd = real(path, flags, mode);
  if (CREATING(flags)) note("open", fd);
  return fd;
}

OPEN_AT(openat, int dir, const char* path)
  int (*real)(int, const char*, int, ...) = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
  int fd = real(dir, path, flags, mode);
  if (CREATING(flags)) note("open", fd);
  return fd;
}

OPEN_AT(openat64, int dir, const char* path)
  int (*real)(int, const char*, int, ...) = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat64");
  int fd = real(dir, path, flags, mode);
  if (CREATING(flags)) note("open", fd);
  return fd;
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
