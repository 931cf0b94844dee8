// Loaded with LD_PRELOAD into a real ffmpeg by the tests, to make a disk fail on demand:
//   KIRIMO_SHIM_READ_PATH  reads of files whose path contains this text fail with EIO once
//   KIRIMO_SHIM_READ_AFTER bytes (default 0) have been read from them;
//   KIRIMO_SHIM_FULL_PATH  writes into files whose path contains this text fail with ENOSPC.
// stdio's writes go through the system's write() inside the C library, out of reach of a
// preloaded write(), so fwrite and the printf family are wrapped as well.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

// Descriptors at or above this bound are never looked up in the tables, so they pass straight to
// the real calls.
#define MAX_FDS 4096

// Set when a file is opened, because read and write get only a descriptor number and no path.
// Static storage starts at zero, so a descriptor that never went through track, such as an
// inherited stdin, counts as healthy.
static unsigned char failingRead[MAX_FDS];
static unsigned char failingWrite[MAX_FDS];
static long long readSoFar[MAX_FDS];

static int matches(const char *path, const char *variable)
{
    // An unset or empty variable must match nothing. Without the *text test, strstr would find the
    // empty text in every path and every file would fail.
    const char *text = getenv(variable);
    return path && text && *text && strstr(path, text) != NULL;
}

static void track(int fd, const char *path)
{
    if (fd < 0 || fd >= MAX_FDS)
        return;
    // All three entries are overwritten at each open. Descriptor numbers are reused and close is
    // not wrapped, so old flags or counts would otherwise carry over to the next file.
    failingRead[fd] = (unsigned char)matches(path, "KIRIMO_SHIM_READ_PATH");
    failingWrite[fd] = (unsigned char)matches(path, "KIRIMO_SHIM_FULL_PATH");
    readSoFar[fd] = 0;
}


int open(const char *path, int flags, ...)
{
    // RTLD_NEXT finds the definition after this library's own; calling open by name here would
    // recurse. The pointer is kept, so later calls skip the lookup.
    static int (*real)(const char *, int, ...);
    if (!real)
        real = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, "open");
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    const int fd = real(path, flags, mode);
    track(fd, path);
    return fd;
}

int open64(const char *path, int flags, ...)
{
    static int (*real)(const char *, int, ...);
    if (!real)
        real = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, "open64");
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    const int fd = real(path, flags, mode);
    track(fd, path);
    return fd;
}

int openat(int dir, const char *path, int flags, ...)
{
    static int (*real)(int, const char *, int, ...);
    if (!real)
        real = (int (*)(int, const char *, int, ...))dlsym(RTLD_NEXT, "openat");
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    const int fd = real(dir, path, flags, mode);
    // Only the path text is matched, so a path relative to dir is compared as given, without the
    // directory's name.
    track(fd, path);
    return fd;
}

FILE *fopen(const char *path, const char *mode)
{
    static FILE *(*real)(const char *, const char *);
    if (!real)
        real = (FILE * (*)(const char *, const char *)) dlsym(RTLD_NEXT, "fopen");
    FILE *file = real(path, mode);
    // The C library opens the file internally, past the wrapped open, so the descriptor has to be
    // registered here.
    if (file)
        track(fileno(file), path);
    return file;
}

FILE *fopen64(const char *path, const char *mode)
{
    static FILE *(*real)(const char *, const char *);
    if (!real)
        real = (FILE * (*)(const char *, const char *)) dlsym(RTLD_NEXT, "fopen64");
    FILE *file = real(path, mode);
    if (file)
        track(fileno(file), path);
    return file;
}

ssize_t read(int fd, void *buffer, size_t count)
{
    static ssize_t (*real)(int, void *, size_t);
    if (!real)
        real = (ssize_t(*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
    if (fd >= 0 && fd < MAX_FDS && failingRead[fd]) {
        const char *after = getenv("KIRIMO_SHIM_READ_AFTER");
        // The test comes before the read, so the read that crosses the limit still succeeds in
        // full. With a limit of 1000 and reads of 600 bytes, the first two pass (0, then 600 so
        // far) and the third fails at 1200. Without a limit, 0 >= 0 fails the first read.
        if (readSoFar[fd] >= (after ? atoll(after) : 0)) {
            errno = EIO;
            return -1;
        }
    }
    const ssize_t got = real(fd, buffer, count);
    // End of file (0) and errors (-1) must not change the count.
    if (got > 0 && fd >= 0 && fd < MAX_FDS)
        readSoFar[fd] += got;
    return got;
}

static int writeFails(int fd)
{
    // The range is tested before the index, which also covers the -1 that fileno gives for a
    // stream without a descriptor.
    return fd >= 0 && fd < MAX_FDS && failingWrite[fd];
}

ssize_t write(int fd, const void *buffer, size_t count)
{
    static ssize_t (*real)(int, const void *, size_t);
    if (!real)
        real = (ssize_t(*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
    if (writeFails(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, buffer, count);
}

size_t fwrite(const void *buffer, size_t size, size_t count, FILE *file)
{
    static size_t (*real)(const void *, size_t, size_t, FILE *);
    if (!real)
        real = (size_t(*)(const void *, size_t, size_t, FILE *))dlsym(RTLD_NEXT, "fwrite");
    if (writeFails(fileno(file))) {
        errno = ENOSPC;
        // fwrite reports complete items, so failure is 0 here and not -1. It shows at once instead
        // of at a later flush of the buffer.
        return 0;
    }
    return real(buffer, size, count, file);
}

// The rest of the printf family below ends up here, so the check for a full disk is made in one
// place.
int vfprintf(FILE *file, const char *format, va_list args)
{
    static int (*real)(FILE *, const char *, va_list);
    if (!real)
        real = (int (*)(FILE *, const char *, va_list))dlsym(RTLD_NEXT, "vfprintf");
    if (writeFails(fileno(file))) {
        errno = ENOSPC;
        return -1;
    }
    return real(file, format, args);
}

int fprintf(FILE *file, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int written = vfprintf(file, format, args);
    va_end(args);
    return written;
}

// Programs built with _FORTIFY_SOURCE call this in place of fprintf. The flag only asks for extra
// format checks, so it can be dropped.
int __fprintf_chk(FILE *file, int flag, const char *format, ...)
{
    (void)flag;
    va_list args;
    va_start(args, format);
    const int written = vfprintf(file, format, args);
    va_end(args);
    return written;
}

int __vfprintf_chk(FILE *file, int flag, const char *format, va_list args)
{
    (void)flag;
    return vfprintf(file, format, args);
}
