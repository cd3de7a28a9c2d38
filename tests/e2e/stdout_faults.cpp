// Preloaded into a program under test (LD_PRELOAD), faults on standard
// output that a real file or pipe rarely gives on demand:
//   EXERCICIOS_STDOUT_WRITE_MAX=N    each write(2) on descriptor 1 takes at most N bytes
//   EXERCICIOS_STDOUT_CLOSE_ERRNO=E  close(1) closes the descriptor, then fails with errno E
// Either alone, or both; unset, the calls are the plain system calls.
#include <cerrno>
#include <cstddef>
#include <cstdlib>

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
    return syscall(SYS_write, descriptor, bytes, size);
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
