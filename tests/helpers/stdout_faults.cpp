// Preloaded into a program under test (LD_PRELOAD), faults on standard
// output that a real file or pipe rarely gives on demand:
//   EXERCICIOS_STDOUT_WRITE_MAX=N    each write(2) on descriptor 1 takes at most N bytes
//   EXERCICIOS_STDOUT_CLOSE_ERRNO=E  close(1) closes the descriptor, then fails with errno E
//   EXERCICIOS_KCMP_ERRNO=E          kcmp, through syscall(3), fails with errno E, as a
//                                    container's seccomp filter or an older kernel refuses it
// Any of them alone, or together; unset, the calls are the plain system calls.
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>

#include <dlfcn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

long setting(const char* name)
{
    const char* text = std::getenv(name);
    return text != nullptr ? std::strtol(text, nullptr, 10) : 0;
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
    const long error = setting("EXERCICIOS_STDOUT_CLOSE_ERRNO");
    if (descriptor == STDOUT_FILENO && error > 0) {
        errno = static_cast<int>(error);
        return -1;
    }
    return static_cast<int>(result);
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
