// Preloaded into a program under test (LD_PRELOAD), faults on standard
// output that a real file or pipe rarely gives on demand:
//   EXERCICIOS_STDOUT_WRITE_MAX=N    each write(2) on descriptor 1 takes at most N bytes
//   EXERCICIOS_STDOUT_CLOSE_ERRNO=E  close(1) closes the descriptor, then fails with errno E
//   EXERCICIOS_KCMP_ERRNO=E          kcmp, through syscall(3), fails with errno E, as a
//                                    container's seccomp filter or an older kernel refuses it
//   EXERCICIOS_APPEND_ERRNO=E        pwritev2 with RWF_APPEND fails with errno E, as qemu-user
//                                    or a kernel before 4.16 refuses the flag
//   EXERCICIOS_REOPENED_CLOSE_ERRNO=E  close of a descriptor that open or openat gave for
//                                    a path through a descriptor folder (".../fd/N") closes
//                                    it, then fails with errno E, as NFS or a quota may
// Any of them alone, or together; unset, the calls are the plain system calls.
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

long setting(const char* name)
{
    const char* text = std::getenv(name);
    return text != nullptr ? std::strtol(text, nullptr, 10) : 0;
}

// The last descriptor opened through a descriptor folder, or -1.
int reopened = -1;

// Notes descriptor, just opened for path, where path goes through a descriptor folder.
int note_opened(const char* path, int descriptor)
{
    if (descriptor != -1 && std::strstr(path, "fd/") != nullptr) {
        reopened = descriptor;
    }
    return descriptor;
}

// The mode argument of open and openat, there only when flags create a file.
mode_t mode_of(int flags, std::va_list arguments)
{
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return creates ? static_cast<mode_t>(va_arg(arguments, unsigned int)) : 0;
}

}  // namespace

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): the C library's names are reserved
extern "C" ssize_t write(int descriptor, const void* bytes, std::size_t size)
{
    const long most = setting("EXERCICIOS_STDOUT_WRITE_MAX");
    if (descriptor == STDOUT_FILENO && most > 0 && size > static_cast<std::size_t>(most)) {
        size = static_cast<std::size_t>(most);
    }
    return static_cast<ssize_t>(syscall(SYS_write, descriptor, bytes, size));
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): as for write
extern "C" int close(int descriptor)
{
    const long result = syscall(SYS_close, descriptor);
    const long error = descriptor == STDOUT_FILENO ? setting("EXERCICIOS_STDOUT_CLOSE_ERRNO")
                       : descriptor == reopened    ? setting("EXERCICIOS_REOPENED_CLOSE_ERRNO")
                                                   : 0;
    if (descriptor == reopened) {
        reopened = -1;
    }
    if (error > 0) {
        errno = static_cast<int>(error);
        return -1;
    }
    return static_cast<int>(result);
}

// A program built with 64-bit file offsets (_FILE_OFFSET_BITS=64) calls
// open64, openat64 and pwritev64v2 for these; each name is caught.

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): as for write
extern "C" int open(const char* path, int flags, ...)
{
    std::va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    return note_opened(path, static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode)));
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): as for write
extern "C" int openat(int folder, const char* path, int flags, ...)
{
    std::va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    return note_opened(path, static_cast<int>(syscall(SYS_openat, folder, path, flags, mode)));
}

// open and openat under their 64-bit names: offsets are 64 bits here already.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): as for write
extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): as for write
extern "C" int openat64(int folder, const char* path, int flags, ...) __attribute__((alias("openat")));

namespace {

// pwritev2 under the name called, failing as EXERCICIOS_APPEND_ERRNO says.
ssize_t append_or_fail(const char* name, int descriptor, const iovec* pieces, int count, off_t offset, int flags)
{
    const long error = setting("EXERCICIOS_APPEND_ERRNO");
    if ((static_cast<unsigned int>(flags) & static_cast<unsigned int>(RWF_APPEND)) != 0 && error > 0) {
        errno = static_cast<int>(error);
        return -1;
    }
    using Pwritev2 = ssize_t (*)(int, const iovec*, int, off_t, int);
    return reinterpret_cast<Pwritev2>(dlsym(RTLD_NEXT, name))(descriptor, pieces, count, offset, flags);
}

}  // namespace

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): as for write
extern "C" ssize_t pwritev2(int descriptor, const iovec* pieces, int count, off_t offset, int flags)
{
    return append_or_fail("pwritev2", descriptor, pieces, count, offset, flags);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): as for write
extern "C" ssize_t pwritev64v2(int descriptor, const iovec* pieces, int count, off_t offset, int flags)
{
    return append_or_fail("pwritev64v2", descriptor, pieces, count, offset, flags);
}

// The C library's syscall takes up to six arguments as longs, and reads six
// whatever the call: so does this one, which hands them on.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): as for write
extern "C" long syscall(long number, ...)
{
    const long error = setting("EXERCICIOS_KCMP_ERRNO");
    if (number == SYS_kcmp && error > 0) {
        errno = static_cast<int>(error);
        return -1;
    }
    using Syscall = long (*)(long, ...);
    static const auto next = reinterpret_cast<Syscall>(dlsym(RTLD_NEXT, "syscall"));
    std::va_list arguments;
    va_start(arguments, number);
    long values[6];
    for (long& value : values) {
        // cppcheck-suppress useStlAlgorithm
        value = va_arg(arguments, long);
    }
    va_end(arguments);
    return next(number, values[0], values[1], values[2], values[3], values[4], values[5]);
}
