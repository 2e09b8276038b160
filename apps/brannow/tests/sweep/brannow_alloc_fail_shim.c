/* Preloaded into brannow by the whole-process allocation sweep: running out of memory anywhere
   in the process, as a farm node meets it.

     BRANNOW_FAIL_ALLOC=K        the K-th allocation made once main has begun (malloc, calloc,
                                 realloc, reallocarray and the aligned ones, on any thread, in
                                 the program's code and in every library's) fails with ENOMEM;
                                 only that one
     BRANNOW_FAIL_ALLOC_FROM=K   the K-th allocation and every one after it fail: a process that
                                 has run out stays out, also while it ends
     BRANNOW_COUNT_ALLOC=FILE    the number of allocations made from main on is written to FILE
                                 when the process exits

   A join of a thread that was never made (a pthread_t of 0) or an unmapping of nothing ends
   the process with SIGABRT and a line, so that the sweep counts it as the fault it is rather
   than as the undefined behaviour it would be.

   Plain C without instrumentation (never beside a sanitizer's own allocator). The blocks come
   from the C library's allocator under its own names, so that the allocations made on the way
   to main and those of the loader need nothing of this library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

extern void *__libc_malloc(size_t);
extern void *__libc_calloc(size_t, size_t);
extern void *__libc_realloc(void *, size_t);
extern void *__libc_memalign(size_t, size_t);

/* Every block but the failed one is the C library's own: the program may tune that allocator
   and keep its blocks as it does without this library. */
__attribute__((visibility("default"))) const int vfx_allocator_forwards_to_libc = 1;

static int counting;  /* set once main begins */
static long fail_at;  /* 0: none */
static int fail_on;   /* every allocation from fail_at on fails */
static long made;

/* Whether this allocation is one to fail. */
static int fails(void) {
  if (!__atomic_load_n(&counting, __ATOMIC_ACQUIRE)) return 0;
  const long n = __atomic_add_fetch(&made, 1, __ATOMIC_SEQ_CST);
  if (fail_at == 0 || n < fail_at || (n > fail_at && !fail_on)) return 0;
  errno = ENOMEM;
  return 1;
}

void *malloc(size_t n) { return fails() ? NULL : __libc_malloc(n); }

void *calloc(size_t n, size_t size) { return fails() ? NULL : __libc_calloc(n, size); }

/* A realloc to nothing frees, and makes no allocation. */
void *realloc(void *p, size_t n) {
  if (p && n == 0) return __libc_realloc(p, 0);
  return fails() ? NULL : __libc_realloc(p, n);
}

void *reallocarray(void *p, size_t n, size_t size) {
  if (size && n > SIZE_MAX / size) {
    errno = ENOMEM;
    return NULL;
  }
  return realloc(p, n * size);
}

void *memalign(size_t align, size_t n) { return fails() ? NULL : __libc_memalign(align, n); }

void *aligned_alloc(size_t align, size_t n) { return memalign(align, n); }

int posix_memalign(void **out, size_t align, size_t n) {
  if (align < sizeof(void *) || (align & (align - 1)) != 0) return EINVAL;
  const int saved = errno;
  void *p = memalign(align, n);
  errno = saved;
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}

void *valloc(size_t n) { return memalign((size_t)sysconf(_SC_PAGESIZE), n); }

void *pvalloc(size_t n) {
  const size_t page = (size_t)sysconf(_SC_PAGESIZE);
  return memalign(page, (n + page - 1) / page * page);
}

/* Said without stdio, which may allocate. */
static void fault(const char *line) {
  if (write(2, line, strlen(line)) < 0) {
    /* The signal tells the sweep all the same. */
  }
  abort();
}

/* Looked up before main, while allocations still succeed. */
static int (*real_join)(pthread_t, void **);

int pthread_join(pthread_t thread, void **result) {
  if (thread == 0) fault("brannow_alloc_fail_shim: a join of a thread never made\n");
  return real_join(thread, result);
}

int munmap(void *address, size_t length) {
  if (!address || length == 0) fault("brannow_alloc_fail_shim: an unmapping of nothing\n");
  return (int)syscall(SYS_munmap, address, length);
}

static void write_count(void) {
  const char *name = getenv("BRANNOW_COUNT_ALLOC");
  if (!name || !*name) return;
  char text[32];
  const int len = snprintf(text, sizeof text, "%ld\n", __atomic_load_n(&made, __ATOMIC_SEQ_CST));
  const int fd = (int)syscall(SYS_openat, AT_FDCWD, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, text, (size_t)len) != len) {
    /* The test finds the count missing or short and says so. */
  }
  close(fd);
}

/* The program's main is reached through this: the count begins there. */
typedef int (*main_fn)(int, char **, char **);
static main_fn real_main;

static int counted_main(int argc, char **argv, char **envp) {
  const char *k = getenv("BRANNOW_FAIL_ALLOC");
  const char *from = getenv("BRANNOW_FAIL_ALLOC_FROM");
  fail_on = from && *from;
  fail_at = fail_on ? atol(from) : k && *k ? atol(k) : 0;
  real_join = (int (*)(pthread_t, void **))dlsym(RTLD_NEXT, "pthread_join");
  /* Registered before main runs, so it runs after every exit handler of the program. */
  atexit(write_count);
  __atomic_store_n(&counting, 1, __ATOMIC_RELEASE);
  return real_main(argc, argv, envp);
}

int __libc_start_main(main_fn main, int argc, char **argv, void (*init)(void), void (*fini)(void),
                      void (*rtld_fini)(void), void *stack_end) {
  int (*real)(main_fn, int, char **, void (*)(void), void (*)(void), void (*)(void), void *) =
      (int (*)(main_fn, int, char **, void (*)(void), void (*)(void), void (*)(void), void *))dlsym(
          RTLD_NEXT, "__libc_start_main");
  real_main = main;
  return real(counted_main, argc, argv, init, fini, rtld_fini, stack_end);
}
