// POSIX, as Linux gives it: no shell; mkdir for the directory, the
// desktop's opener for the web address; standard output written with write(2).
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <langinfo.h>
#include <linux/kcmp.h>
#include <linux/magic.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

// POSIX has the program declare it; glibc declares it too, with _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration): needed where unistd.h lacks it

// Offsets and sizes of files past 2 GiB, and inode numbers past 2^32, on
// 32-bit systems too: the build sets _FILE_OFFSET_BITS=64.
static_assert(sizeof(off_t) >= 8, "64-bit file offsets are needed: build with -D_FILE_OFFSET_BITS=64");

// The opener is left no descriptor but its three, by glibc's file action
// (glibc 2.34 on).
#if !defined(__GLIBC__)
#error "posix_spawn_file_actions_addclosefrom_np is missing: this C library lacks it (glibc 2.34 or later has it)"
#elif !__GLIBC_PREREQ(2, 34)
#error "posix_spawn_file_actions_addclosefrom_np is missing: glibc 2.34 or later is needed"
#endif

namespace platform {

namespace {

// Waits, after a call on descriptor failed with error, until descriptor is
// ready (for reading: something to read, or its end; or for writing), where
// the failure was only that a non-blocking descriptor is not ready yet: a
// parent may have left it so. Returns false, waiting for nothing, for any
// other failure; a blocking descriptor that says EAGAIN has timed out (a
// socket's SO_RCVTIMEO or SO_SNDTIMEO), and that is its failure. The flags
// are asked only after EAGAIN, so a run that never meets it makes no such call.
bool waited_until_ready(int descriptor, int error, bool for_writing) noexcept
{
    static_assert(EAGAIN == EWOULDBLOCK, "one value on Linux");
    if (error != EAGAIN) {
        return false;
    }
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags == -1 || (static_cast<unsigned int>(flags) & static_cast<unsigned int>(O_NONBLOCK)) == 0U) {
        return false;
    }
    for (;;) {
        pollfd entry{descriptor, static_cast<short>(for_writing ? POLLOUT : POLLIN), 0};
        const int ready = poll(&entry, 1, -1);
        if (ready >= 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;  // a guard: poll fails so for want of memory alone
        }
    }
}

// Hands all of size bytes to put(bytes, size), a write of descriptor that
// returns what write(2) does, going on after a short or interrupted write and
// waiting where the descriptor is non-blocking. bytes and size are left at
// what was not written.
template <typename Put>
Failure put_all(int descriptor, const char*& bytes, std::size_t& size, Put put) noexcept
{
    while (size > 0) {
        const ssize_t written = put(bytes, size);
        if (written > 0) {
            bytes += written;
            size -= static_cast<std::size_t>(written);
            continue;
        }
        // A write of 0 bytes, which no descriptor gives for a non-empty
        // buffer, is taken as a failure rather than tried for ever.
        const int error = written < 0 ? errno : EIO;
        if (error == EINTR) {
            continue;
        }
        if (waited_until_ready(descriptor, error, true)) {
            continue;  // a full non-blocking pipe or terminal is no failure
        }
        return {error};
    }
    return {};
}

// Writes all of size bytes to descriptor at its offset.
Failure write_all(int descriptor, const char* bytes, std::size_t size) noexcept
{
    return put_all(descriptor, bytes, size,
                   [descriptor](const char* rest, std::size_t count) { return write(descriptor, rest, count); });
}

// A descriptor of a description of its own, opened for appending, on the
// file of descriptor (status, its fstat), or -1. It is opened through
// /proc/self/fd only where /proc is procfs, whose entry is the file itself:
// elsewhere /proc may be an ordinary folder whose entries name any file, and
// nothing in it is opened. Non-blocking, so that nothing there can hold the
// open up, and kept only when it is that same file.
int open_appender(int descriptor, const struct stat& status) noexcept
{
    struct statfs system {};
    if (statfs("/proc", &system) != 0 || system.f_type != PROC_SUPER_MAGIC) {
        return -1;
    }
    char path[32] = "/proc/self/fd/";
    const std::size_t prefix = std::strlen(path);
    *std::to_chars(path + prefix, path + sizeof path - 1, descriptor).ptr = '\0';
    const int appender = open(path, O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat opened {};
    if (appender != -1 &&
        (fstat(appender, &opened) != 0 || opened.st_dev != status.st_dev || opened.st_ino != status.st_ino)) {
        (void)close(appender);
        return -1;
    }
    return appender;
}

// write_at_end where the kernel's append is refused: through a description
// of the file's own, opened for appending (open_appender), else with pwrite
// at the size fstat gives, which keeps the offset but is not atomic.
Failure write_at_end_without_append(int descriptor, const char* bytes, std::size_t size) noexcept
{
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags == -1) {
        return errno_failure();
    }
    if ((static_cast<unsigned int>(flags) & static_cast<unsigned int>(O_ACCMODE)) == O_RDONLY) {
        return {EBADF};  // what a write through it gives: a second description must not write for it
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        return errno_failure();
    }
    const int appender = open_appender(descriptor, status);
    if (appender != -1) {
        Failure failure = write_all(appender, bytes, size);
        if (close(appender) != 0 && failure.code == 0 && errno != EINTR) {
            failure = errno_failure();  // a late write error, as at standard output's close
        }
        return failure;
    }
    off_t end = status.st_size;
    return put_all(descriptor, bytes, size, [descriptor, &end](const char* rest, std::size_t count) {
        const ssize_t written = pwrite(descriptor, rest, count, end);
        end += std::max(written, ssize_t{0});
        return written;
    });
}

// Writes all of size bytes at the end of the file whose open description
// descriptor shares with standard input, leaving the shared offset where it
// stands (man exercicios and docs/design.md, One file as input and output).
// pwritev2's RWF_APPEND is the kernel's own append, atomic against every
// other appender; the offset passed, 0 rather than -1, keeps the
// description's own. Linux before 4.16 and qemu-user refuse the flag with
// EOPNOTSUPP (glibc gives that too for a kernel without pwritev2, rather
// than ENOSYS), and an O_DIRECT description an unaligned write with EINVAL:
// those go the other way.
Failure write_at_end(int descriptor, const char* bytes, std::size_t size) noexcept
{
    const Failure failure = put_all(descriptor, bytes, size, [descriptor](const char* rest, std::size_t count) {
        iovec piece{const_cast<char*>(rest), count};  // pwritev2 only reads it
        return pwritev2(descriptor, &piece, 1, 0, RWF_APPEND);
    });
    if (failure.code == EOPNOTSUPP || failure.code == EINVAL) {
        return write_at_end_without_append(descriptor, bytes, size);
    }
    return failure;
}

// Whether descriptor may share standard input's description, from what can
// be read without changing anything, for where the kernel will not compare
// the two (a container's seccomp filter may refuse kcmp): one description
// has one offset and one set of status flags, so a descriptor with another
// offset or other flags has a description of its own. Where both agree, it
// is taken as shared (docs/design.md says what that guess costs). Both are
// descriptors of one regular file: none of these calls fails.
bool offset_and_flags_agree(int descriptor) noexcept
{
    return lseek(STDIN_FILENO, 0, SEEK_CUR) == lseek(descriptor, 0, SEEK_CUR) &&
           fcntl(STDIN_FILENO, F_GETFL) == fcntl(descriptor, F_GETFL);
}

// A read of an O_DIRECT description at an offset that is no multiple of the
// block fails with EINVAL: this reads from the multiple below it into
// buffer (aligned, as the reader's block is) and keeps the bytes from the
// offset on, and moves the offset as the plain read would have. -1 with
// errno set where the read still fails, EINVAL where that was not why.
std::ptrdiff_t read_direct_at_any_offset(int descriptor, char* buffer, std::size_t size) noexcept
{
    const int flags = fcntl(descriptor, F_GETFL);
    const off_t offset = flags != -1 && (static_cast<unsigned int>(flags) & static_cast<unsigned int>(O_DIRECT)) != 0
                             ? lseek(descriptor, 0, SEEK_CUR)
                             : -1;
    // No offset to align (-1 % n is -1), or one already aligned: not why the read failed.
    const off_t before = offset % static_cast<off_t>(direct_io_alignment);
    if (before <= 0) {
        errno = EINVAL;
        return -1;
    }
    const ssize_t count = pread(descriptor, buffer, size, offset - before);
    if (count <= before) {
        return std::min(count, ssize_t{0});  // a failure; or the end, at or before the offset
    }
    const auto kept = static_cast<std::size_t>(count - before);
    std::memmove(buffer, buffer + before, kept);
    // Forward by what was read: the seek above shows that this offset can be moved.
    (void)lseek(descriptor, static_cast<off_t>(kept), SEEK_CUR);
    return static_cast<std::ptrdiff_t>(kept);
}

bool is_utf8_codeset(const char* codeset, std::size_t length) noexcept
{
    return (length == 5 && strncasecmp(codeset, "utf-8", length) == 0) ||
           (length == 4 && strncasecmp(codeset, "utf8", length) == 0);
}

// The codeset of the locale that the environment names for LC_CTYPE, when
// that locale is not installed: the C library would have used that codeset.
bool environment_names_utf8() noexcept
{
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        name = std::getenv(variable);
        if (name != nullptr && *name != '\0') {
            break;
        }
    }
    if (name == nullptr || *name == '\0') {
        return false;  // a guard: setlocale fails only for a locale one of them names
    }
    const char* dot = std::strchr(name, '.');
    if (dot == nullptr) {
        return false;
    }
    const char* codeset = dot + 1;
    const char* modifier = std::strchr(codeset, '@');
    const std::size_t length =
        modifier != nullptr ? static_cast<std::size_t>(modifier - codeset) : std::strlen(codeset);
    return is_utf8_codeset(codeset, length);
}

// True when standard output is a terminal that shows UTF-8 text.
bool stdout_is_utf8_terminal() noexcept
{
    if (isatty(STDOUT_FILENO) == 0) {
        return false;
    }
    if (std::setlocale(LC_CTYPE, "") == nullptr) {
        return environment_names_utf8();
    }
    const char* codeset = nl_langinfo(CODESET);  // never null: "" at worst
    return is_utf8_codeset(codeset, std::strlen(codeset));
}

}  // namespace

std::ptrdiff_t read_some(int descriptor, char* buffer, std::size_t size) noexcept
{
    for (;;) {
        ssize_t count = read(descriptor, buffer, size);
        if (count == -1 && errno == EINVAL) {
            count = read_direct_at_any_offset(descriptor, buffer, size);
        }
        if (count >= 0) {
            return count;
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (waited_until_ready(descriptor, error, false)) {
            continue;  // an empty non-blocking pipe is no end of input
        }
        errno = error;
        return -1;
    }
}

void give_back(int descriptor, std::size_t count) noexcept
{
    (void)lseek(descriptor, -static_cast<off_t>(count), SEEK_CUR);  // fails on pipes and terminals: nothing to do there
}

bool shares_input_offset(int descriptor) noexcept
{
    // Only a regular file has an offset that the give-back set, and one
    // description means one file: a descriptor to another file, or none, is
    // told apart by fstat alone.
    struct stat input {};
    struct stat other {};
    if (fstat(STDIN_FILENO, &input) != 0 || !S_ISREG(input.st_mode) || fstat(descriptor, &other) != 0 ||
        input.st_dev != other.st_dev || input.st_ino != other.st_ino) {
        return false;
    }
    // The kernel compares the two descriptions, where it allows it.
    const pid_t self = getpid();
    const long same = syscall(SYS_kcmp, self, self, KCMP_FILE, STDIN_FILENO, descriptor);
    if (same != -1) {
        return same == 0;
    }
    return offset_and_flags_agree(descriptor);
}

Failure write_output(const char* text, std::size_t size, bool at_end) noexcept
{
    if (at_end) {
        return write_at_end(STDOUT_FILENO, text, size);  // a regular file: nothing to convert
    }
    // Only text beyond ASCII can show wrong, and only on a terminal: the
    // terminal is asked about only then.
    const bool ascii = std::all_of(text, text + size, [](char c) { return static_cast<unsigned char>(c) < 0x80U; });
    if (ascii || !stdout_is_utf8_terminal()) {
        return write_all(STDOUT_FILENO, text, size);
    }
    char utf8[512];  // a Latin-1 byte is at most two bytes of UTF-8
    while (size > 0) {
        std::size_t length = 0;
        for (; size > 0 && length + 2 <= sizeof utf8; ++text, --size) {
            const auto c = static_cast<unsigned char>(*text);
            if (c < 0x80U) {
                utf8[length++] = static_cast<char>(c);
            } else {
                utf8[length++] = static_cast<char>(0xC0U | (c >> 6U));
                utf8[length++] = static_cast<char>(0x80U | (c & 0x3FU));
            }
        }
        const Failure failure = write_all(STDOUT_FILENO, utf8, length);
        if (failure.code != 0) {
            return failure;
        }
    }
    return {};
}

Failure close_output() noexcept
{
    // Closed once, and not retried: after EINTR the descriptor is closed too.
    if (close(STDOUT_FILENO) != 0 && errno != EBADF) {
        return errno_failure();
    }
    return {};
}

void write_error_line(const char* line, std::size_t size, bool at_end) noexcept
{
    // Nowhere is left to say that it failed.
    (void)(at_end ? write_at_end(STDERR_FILENO, line, size) : write_all(STDERR_FILENO, line, size));
}

const char* describe(Failure failure) noexcept
{
    // The reason in the user's language where that locale is installed; the
    // C locale's where it is not.
    (void)std::setlocale(LC_CTYPE, "");
    (void)std::setlocale(LC_MESSAGES, "");
    return std::strerror(failure.code);
}

DirectoryResult make_directory(const char* name, bool /*at_input_end*/) noexcept
{
    if (mkdir(name, 0777) == 0) {
        return {};
    }
    const int error = errno;
    struct stat status {};
    if (error == EEXIST && stat(name, &status) == 0 && S_ISDIR(status.st_mode)) {
        return {{}, true};
    }
    return {{error}};
}

Failure open_web_address(const char* address, bool /*at_input_end*/) noexcept
{
    // The opener outlives the program and holds nothing of it or of its
    // parent: a session of its own; the null device for standard input,
    // output and error; no other descriptor; every signal at its default
    // disposition and none blocked (the C library keeps its own internal ones).
    posix_spawnattr_t attributes;
    int error = posix_spawnattr_init(&attributes);
    if (error != 0) {
        return {error};  // a guard, as are the checks below: they fail only for want of memory
    }
    posix_spawn_file_actions_t actions;
    error = posix_spawn_file_actions_init(&actions);
    if (error != 0) {
        posix_spawnattr_destroy(&attributes);
        return {error};
    }
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    const short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    const int results[] = {
        posix_spawnattr_setsigmask(&attributes, &none),
        posix_spawnattr_setsigdefault(&attributes, &all),
        posix_spawnattr_setflags(&attributes, flags),
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0),
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0),
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO),
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1),
    };
    const int* failed = std::find_if(std::begin(results), std::end(results), [](int result) { return result != 0; });
    if (failed != std::end(results)) {
        error = *failed;
    } else {
        // posix_spawnp takes its arguments as modifiable strings, as the exec
        // functions do, and changes none of them.
        char* arguments[] = {const_cast<char*>(web_opener), const_cast<char*>(address), nullptr};
        pid_t child = 0;
        // The child is never waited for: it is left to run on after we exit.
        error = posix_spawnp(&child, web_opener, &actions, &attributes, arguments, environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return {error};
}

void hold_own_console() noexcept {}

}  // namespace platform
