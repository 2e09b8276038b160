/* Preloaded into brannow by the batch tests: what a render-farm node does to a run, on demand.

     BRANNOW_SHIM_PROCESSORS=N  the process's affinity holds processors 0 to N - 1, however many
                                the machine has
     BRANNOW_SHIM_THREADS=N     no more than N threads can be started; pthread_create fails
                                with EAGAIN after that
     BRANNOW_SHIM_STARTED=FILE  every thread started adds a line to FILE
     BRANNOW_SHIM_WAIT=NAME     an open of a file whose name ends in NAME, or of a temporary
     BRANNOW_SHIM_GATE=FILE     written for such a name (".NAME.<tag>.tmp"), waits, until the
                                file FILE exists when that is set, and fails with EINTR when a
                                signal the program handles comes first (a read from a slow
                                device, a stalled network file system)
     BRANNOW_SHIM_WAITING=FILE  FILE is made when such a wait begins, so that a test sends its
                                signal to a run that is waiting, not to one still on its way

   Plain C without instrumentation; the sanitizers' own wrappers of these calls reach these. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

static int number(const char *name) {
  const char *v = getenv(name);
  return v && *v ? atoi(v) : -1;
}

int sched_getaffinity(pid_t pid, size_t size, cpu_set_t *set) {
  static int (*real)(pid_t, size_t, cpu_set_t *);
  if (!real) real = (int (*)(pid_t, size_t, cpu_set_t *))dlsym(RTLD_NEXT, "sched_getaffinity");
  const int result = real(pid, size, set);
  const int n = number("BRANNOW_SHIM_PROCESSORS");
  if (result == 0 && n > 0) {
    CPU_ZERO_S(size, set);
    for (int c = 0; c < n && (size_t)c < size * 8; c++) CPU_SET_S(c, size, set);
  }
  return result;
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg) {
  static int (*real)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
  static int started;
  if (!real)
    real = (int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *))dlsym(RTLD_NEXT,
                                                                                          "pthread_create");
  const int most = number("BRANNOW_SHIM_THREADS");
  if (most >= 0 && __atomic_load_n(&started, __ATOMIC_SEQ_CST) >= most) return EAGAIN;
  const int result = real(thread, attr, start, arg);
  if (result == 0) __atomic_add_fetch(&started, 1, __ATOMIC_SEQ_CST);
  const char *count = getenv("BRANNOW_SHIM_STARTED");
  if (result == 0 && count && *count) {
    /* The kernel's own call, past this shim's open. */
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, count, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      if (write(fd, "started\n", 8) != 8) {
        /* The count comes up short, and the test that reads it says so. */
      }
      close(fd);
    }
  }
  return result;
}

/* 0 once the file may be opened, -1 (EINTR) when a handled signal came first. Signals are
   held between the waits and let in only inside each, as the kernel does for a blocking call:
   one that comes while the gate is looked at still ends the wait, instead of running its
   handler between two waits and leaving the call waiting for ever. */
static int named(const char *path, const char *name) {
  const size_t n = strlen(name), len = strlen(path);
  if (len >= n && strcmp(path + len - n, name) == 0) return 1;
  /* A temporary beside NAME: ".NAME." within the last part of the path, ".tmp" at its end. */
  const char *base = strrchr(path, '/');
  base = base ? base + 1 : path;
  return base[0] == '.' && strncmp(base + 1, name, n) == 0 && base[n + 1] == '.' && len >= 4 &&
         strcmp(path + len - 4, ".tmp") == 0;
}

static int wait_for(const char *path) {
  const char *name = getenv("BRANNOW_SHIM_WAIT"), *gate = getenv("BRANNOW_SHIM_GATE");
  if (!name || !*name || !named(path, name)) return 0;
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  /* Made with signals held: one sent once the mark is there comes inside the wait. The call is
     the kernel's own, past this shim's open. */
  const char *mark = getenv("BRANNOW_SHIM_WAITING");
  if (mark && *mark) {
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
  }
  int result = 0;
  for (;;) {
    if (gate && *gate && access(gate, F_OK) == 0) break;
    const struct timespec tick = {0, 5 * 1000 * 1000};
    if (ppoll(NULL, 0, &tick, &before) < 0 && errno == EINTR) {
      result = -1;
      break;
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, NULL);
  return result;
}

static int opened(const char *symbol, int dir, const char *path, int flags, mode_t mode) {
  if (wait_for(path) != 0) {
    errno = EINTR;
    return -1;
  }
  if (dir == -1) {
    int (*real)(const char *, int, ...) = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, symbol);
    return real(path, flags, mode);
  }
  int (*real)(int, const char *, int, ...) = (int (*)(int, const char *, int, ...))dlsym(RTLD_NEXT, symbol);
  return real(dir, path, flags, mode);
}

#define MODE_ARG(flags, mode)                         \
  mode_t mode = 0;                                    \
  if ((flags) & (O_CREAT | O_TMPFILE)) {              \
    va_list args;                                     \
    va_start(args, flags);                            \
    mode = (mode_t)va_arg(args, int);                 \
    va_end(args);                                     \
  }

int open(const char *path, int flags, ...) {
  MODE_ARG(flags, mode);
  return opened("open", -1, path, flags, mode);
}

int open64(const char *path, int flags, ...) {
  MODE_ARG(flags, mode);
  return opened("open64", -1, path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...) {
  MODE_ARG(flags, mode);
  return opened("openat", dir, path, flags, mode);
}
