/* Preloaded into flogscan (and into Wine, for flogscan.exe) by the end-to-end tests to change
 * the target file at one moment of a run, as another process could:
 *   E2E_SHIM_TARGET  the target's path exactly as flogscan opens it
 *   E2E_SHIM_WHEN    open  - just before the target is opened
 *                    sized - just after the open file's size was taken (fstat, or statx
 *                    of the descriptor; opened through /proc, its first fstat only checks
 *                    which file it is)
 *                    read  - when "Parsing bytes..." is written, the file having been read
 *                    scanned - when "Processing bytes to find FastLogs..." is written, the
 *                    scan being done
 *                    located - when the target, found with O_PATH, is about to be opened
 *                    through that descriptor's entry under /proc
 *                    lines - when the first progress line ("Found ...") is written
 *                    report - just before output.txt is opened (not seen under Wine, whose
 *                    server opens files)
 *                    writing - at the first write to output.txt (by write or pwrite)
 *   E2E_SHIM_ACTION  truncate (to E2E_SHIM_AT bytes), overwrite (writes the text E2E_SHIM_WITH
 *                    at offset E2E_SHIM_AT), remove, replace (renames the file E2E_SHIM_WITH
 *                    over it), directory (puts an empty folder in its place), fifo (puts
 *                    a FIFO that nobody writes to in its place), append (adds the text
 *                    E2E_SHIM_WITH at the end), rename (renames it to E2E_SHIM_WITH), link
 *                    (links it as E2E_SHIM_WITH too), chmod (makes it read-only), chown (gives
 *                    it its own owner again), touch (sets both its times to now), atime
 *                    (sets its access time alone), overwrite-keep-time (overwrite, then
 *                    the file's times put back as they were) or pause (waits E2E_SHIM_AT
 *                    milliseconds, changing nothing, or until a file E2E_SHIM_WITH, when
 *                    named, is there; the fired file comes before the wait)
 *   E2E_SHIM_CHANGE  the path that the action changes, where it is not the target's own (the
 *                    file behind a view of another file system's)
 *   E2E_SHIM_FIRED   a file created once the change is made, so a test knows it happened
 *   E2E_SHIM_PEAK    a file that gets the process's VmPeak line of /proc/self/status (its
 *                    largest address space) when it exits
 *   E2E_SHIM_THREADS a file that gets the number of threads the process started when it exits
 *   E2E_SHIM_THREAD_FAILS  from this thread start on (counted from 1), every one fails (EAGAIN)
 *   E2E_SHIM_MEMORY_AFTER  once this many threads have started, the main thread's next
 *                    allocation fails, once (in the shim built with E2E_SHIM_FAILING_MALLOC)
 *   E2E_SHIM_NO_WATCH  set: no inotify instance is to be had (EMFILE), as past the system's limit
 *   E2E_SHIM_NO_LEASE  set: no lease is to be had (EINVAL), as on a file system without leases,
 *                    so that writers cannot be kept out and the stamp and the watch must tell
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static int target_descriptor = -1;
static int located_descriptor = -1; /* the target found with O_PATH */
static int located_report = -1;     /* output.txt found with O_PATH */
static int report_descriptor = -1;
static int identity_checks = 0; /* fstat calls of the target that only tell which file it is */
static int fired = 0;

static int is_moment(const char* moment) {
  const char* when = getenv("E2E_SHIM_WHEN");
  return !fired && when != NULL && strcmp(when, moment) == 0;
}

static int is_target(const char* path) {
  const char* target = getenv("E2E_SHIM_TARGET");
  return target != NULL && path != NULL && strcmp(path, target) == 0;
}

static int is_report(const char* path) {
  return path != NULL && strcmp(path, "output.txt") == 0;
}

/* Whether `path` is the entry under /proc of the descriptor `located`, found with O_PATH,
 * which opens the file itself. */
static int is_entry_of(int located, const char* path) {
  char entry[64];
  if (located < 0 || path == NULL) return 0;
  snprintf(entry, sizeof entry, "/proc/self/fd/%d", located);
  return strcmp(path, entry) == 0;
}

static int is_located(const char* path) {
  return is_entry_of(located_descriptor, path);
}

/* Makes the change once; the fired file records that it took effect. */
static void change_target(void) {
  const char* path =
      getenv("E2E_SHIM_CHANGE") ? getenv("E2E_SHIM_CHANGE") : getenv("E2E_SHIM_TARGET");
  const char* action = getenv("E2E_SHIM_ACTION");
  const char* at = getenv("E2E_SHIM_AT");
  const off_t offset = at ? (off_t)atoll(at) : 0;
  const char* with = getenv("E2E_SHIM_WITH");
  int done = -1;
  fired = 1;
  if (strcmp(action, "truncate") == 0) {
    done = truncate(path, offset);
  } else if (strcmp(action, "overwrite") == 0 || strcmp(action, "overwrite-keep-time") == 0) {
    struct stat before;
    const int file = NEXT(open)(path, O_WRONLY);
    const size_t length = strlen(with);
    done = file >= 0 && fstat(file, &before) == 0 &&
                   pwrite(file, with, length, offset) == (ssize_t)length
               ? 0
               : -1;
    if (done == 0 && strcmp(action, "overwrite-keep-time") == 0) {
      const struct timespec times[2] = {before.st_atim, before.st_mtim};
      done = futimens(file, times);
    }
    if (file >= 0) close(file);
  } else if (strcmp(action, "remove") == 0) {
    done = unlink(path);
  } else if (strcmp(action, "replace") == 0) {
    done = rename(with, path);
  } else if (strcmp(action, "directory") == 0) {
    done = unlink(path) == 0 ? mkdir(path, 0755) : -1;
  } else if (strcmp(action, "append") == 0) {
    const int file = NEXT(open)(path, O_WRONLY | O_APPEND);
    const size_t length = strlen(with);
    done = file >= 0 && write(file, with, length) == (ssize_t)length ? 0 : -1;
    if (file >= 0) close(file);
  } else if (strcmp(action, "fifo") == 0) {
    done = unlink(path) == 0 ? mkfifo(path, 0644) : -1;
  } else if (strcmp(action, "rename") == 0) {
    done = rename(path, with);
  } else if (strcmp(action, "link") == 0) {
    done = link(path, with);
  } else if (strcmp(action, "chmod") == 0) {
    done = chmod(path, 0444);
  } else if (strcmp(action, "chown") == 0) {
    struct stat status;
    done = stat(path, &status) == 0 ? chown(path, status.st_uid, status.st_gid) : -1;
  } else if (strcmp(action, "touch") == 0) {
    done = utimensat(AT_FDCWD, path, NULL, 0);
  } else if (strcmp(action, "pause") == 0) {
    /* Told before the pause, so that a test can act while the run waits; a test that names a
     * file ends the pause early by making it. */
    const struct timespec step = {0, 5000000};
    close(creat(getenv("E2E_SHIM_FIRED"), 0644));
    for (off_t waited = 0; waited < offset; waited += 5) {
      if (with != NULL && *with != '\0' && access(with, F_OK) == 0) break;
      nanosleep(&step, NULL);
    }
    return;
  } else if (strcmp(action, "atime") == 0) {
    const struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
    done = utimensat(AT_FDCWD, path, times, 0);
  }
  if (done == 0) close(creat(getenv("E2E_SHIM_FIRED"), 0644));
}

/* Keeps the descriptor the target is read through, which an O_PATH one only leads to. */
static int opened(const char* path, int flags, int descriptor) {
  if (descriptor < 0) return descriptor;
  if (is_report(path) && (flags & O_PATH) != 0) {
    located_report = descriptor;
  } else if (is_report(path) || is_entry_of(located_report, path)) {
    report_descriptor = descriptor;
  }
  if (is_target(path) && (flags & O_PATH) != 0) {
    located_descriptor = descriptor;
  } else if (is_target(path) || is_located(path)) {
    target_descriptor = descriptor;
    identity_checks = is_located(path) ? 1 : 0;
  }
  return descriptor;
}

/* The moments that an open names: the target's, its entry under /proc's and the report's. */
static void act_before_open(const char* path) {
  if (is_target(path) && is_moment("open")) change_target();
  if (is_located(path) && is_moment("located")) change_target();
  if (is_report(path) && is_moment("report")) change_target();
}

#define OPEN(name)                                             \
  int name(const char* path, int flags, ...) {                 \
    va_list rest;                                              \
    va_start(rest, flags);                                     \
    mode_t mode = (mode_t)va_arg(rest, int);                   \
    va_end(rest);                                              \
    act_before_open(path);                                     \
    return opened(path, flags, NEXT(name)(path, flags, mode)); \
  }
OPEN(open)
OPEN(open64)

#define OPENAT(name)                                                   \
  int name(int folder, const char* path, int flags, ...) {             \
    va_list rest;                                                      \
    va_start(rest, flags);                                             \
    mode_t mode = (mode_t)va_arg(rest, int);                           \
    va_end(rest);                                                      \
    act_before_open(path);                                             \
    return opened(path, flags, NEXT(name)(folder, path, flags, mode)); \
  }
OPENAT(openat)
OPENAT(openat64)

/* The checked opens that _FORTIFY_SOURCE makes of an open whose flags the compiler cannot see,
 * which take no mode. */
int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int folder, const char* path, int flags);
int __openat64_2(int folder, const char* path, int flags);
#define CHECKED_OPEN(name)                               \
  int name(const char* path, int flags) {                \
    act_before_open(path);                               \
    return opened(path, flags, NEXT(name)(path, flags)); \
  }
CHECKED_OPEN(__open_2)
CHECKED_OPEN(__open64_2)
#define CHECKED_OPENAT(name)                                     \
  int name(int folder, const char* path, int flags) {            \
    act_before_open(path);                                       \
    return opened(path, flags, NEXT(name)(folder, path, flags)); \
  }
CHECKED_OPENAT(__openat_2)
CHECKED_OPENAT(__openat64_2)

/* The moment "sized": the target's status asked of its descriptor, past the checks of which
 * file it is. */
static void status_taken(int descriptor) {
  if (descriptor == target_descriptor && identity_checks > 0) {
    --identity_checks;
  } else if (descriptor == target_descriptor && is_moment("sized")) {
    change_target();
  }
}

#define FSTAT(name, type)                        \
  int name(int descriptor, type* status) {       \
    int result = NEXT(name)(descriptor, status); \
    status_taken(descriptor);                    \
    return result;                               \
  }
FSTAT(fstat, struct stat)
FSTAT(fstat64, struct stat64)

/* The stamp's own way to ask, of the descriptor itself (an empty path). */
int statx(int folder, const char* path, int flags, unsigned int mask, struct statx* status) {
  int result = NEXT(statx)(folder, path, flags, mask, status);
  if (path != NULL && *path == '\0' && (flags & AT_EMPTY_PATH) != 0) status_taken(folder);
  return result;
}

static int writes(const void* data, size_t size, const char* text) {
  const size_t length = strlen(text);
  return size >= length && memcmp(data, text, length) == 0;
}

/* Whether `descriptor` is output.txt's: the one opened by that name, or one whose entry under
 * /proc names a file output.txt. Wine opens files in its server, which hands the descriptor
 * over, so that no open of the report is seen here; its full path is there to be read. */
static int is_report_descriptor(int descriptor) {
  char entry[64];
  char path[4096];
  if (descriptor == report_descriptor) return 1;
  snprintf(entry, sizeof entry, "/proc/self/fd/%d", descriptor);
  const ssize_t length = readlink(entry, path, sizeof path - 1);
  if (length <= 0) return 0;
  path[length] = '\0';
  const char* name = strrchr(path, '/');
  return name != NULL && strcmp(name + 1, "output.txt") == 0;
}

/* The first write of the report, however it is written: Wine may write a file at an offset. */
static void act_before_write(int descriptor) {
  if (is_moment("writing") && is_report_descriptor(descriptor)) change_target();
}

/* The lines are known by their texts, on whatever descriptor they go out: Wine writes standard
 * output through a descriptor of its own. */
ssize_t write(int descriptor, const void* data, size_t size) {
  if (writes(data, size, "Parsing bytes...\n") && is_moment("read")) change_target();
  if (writes(data, size, "Processing bytes to find FastLogs...\n") && is_moment("scanned")) {
    change_target();
  }
  if (writes(data, size, "Found ") && is_moment("lines")) change_target();
  act_before_write(descriptor);
  return NEXT(write)(descriptor, data, size);
}

ssize_t pwrite(int descriptor, const void* data, size_t size, off_t offset) {
  act_before_write(descriptor);
  return NEXT(pwrite)(descriptor, data, size, offset);
}

ssize_t pwrite64(int descriptor, const void* data, size_t size, off64_t offset) {
  act_before_write(descriptor);
  return NEXT(pwrite64)(descriptor, data, size, offset);
}

int inotify_init1(int flags) {
  if (getenv("E2E_SHIM_NO_WATCH") != NULL) {
    errno = EMFILE;
    return -1;
  }
  return NEXT(inotify_init1)(flags);
}

#define FCNTL(name)                                           \
  int name(int descriptor, int command, ...) {                \
    va_list rest;                                             \
    va_start(rest, command);                                  \
    void* argument = va_arg(rest, void*);                     \
    va_end(rest);                                             \
    if (command == F_SETLEASE && (long)argument != F_UNLCK && \
        getenv("E2E_SHIM_NO_LEASE") != NULL) {                \
      errno = EINVAL;                                         \
      return -1;                                              \
    }                                                         \
    return NEXT(name)(descriptor, command, argument);         \
  }
FCNTL(fcntl)
FCNTL(fcntl64)

static int threads_started = 0;
static volatile int memory_fails = 0;

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
  const char* fails = getenv("E2E_SHIM_THREAD_FAILS");
  if (fails != NULL && threads_started + 1 >= atoi(fails)) return EAGAIN;
  const int result = NEXT(pthread_create)(thread, attributes, start, argument);
  if (result == 0) {
    ++threads_started;
    const char* after = getenv("E2E_SHIM_MEMORY_AFTER");
    if (after != NULL && threads_started == atoi(after)) memory_fails = 1;
  }
  return result;
}

#ifdef E2E_SHIM_FAILING_MALLOC
/* Built in only where a test makes an allocation fail: a sanitizer's own allocator would meet
 * blocks it did not hand out. */
extern void* __libc_malloc(size_t size);

void* malloc(size_t size) {
  if (memory_fails && syscall(SYS_gettid) == getpid()) {
    memory_fails = 0;
    errno = ENOMEM;
    return NULL;
  }
  return __libc_malloc(size);
}
#endif

/* Keeps the number of threads started, for tests of how many workers a run takes. */
__attribute__((destructor)) static void keep_threads(void) {
  const char* keep = getenv("E2E_SHIM_THREADS");
  FILE* out = keep ? fopen(keep, "w") : NULL;
  if (out != NULL) {
    fprintf(out, "%d\n", threads_started);
    fclose(out);
  }
}

/* Keeps the largest size the address space reached, for tests that limit it. */
__attribute__((destructor)) static void keep_peak(void) {
  const char* keep = getenv("E2E_SHIM_PEAK");
  FILE* status = keep ? fopen("/proc/self/status", "r") : NULL;
  char line[256];
  while (status != NULL && fgets(line, sizeof line, status) != NULL) {
    if (strncmp(line, "VmPeak:", 7) == 0) {
      FILE* out = fopen(keep, "w");
      if (out != NULL) {
        fputs(line, out);
        fclose(out);
      }
    }
  }
  if (status != NULL) fclose(status);
}
