// POSIX (Linux, macOS): no shell; mkdir for the directory, the desktop's
// opener for the web address; standard output written with write(2).
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __APPLE__
#include <sys/select.h>
#else
#include <poll.h>
#endif

// POSIX has the program declare it; glibc declares it too, with _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration): needed where unistd.h lacks it

namespace platform {

namespace {

// Keeps the attributes and file actions of a spawn, released on every path.
// Their set-up fails only for want of memory (glibc's never does), so its
// checks are guards that no test reaches.
class SpawnSetup {
public:
    SpawnSetup() noexcept
    {
        attributes_ready_ = posix_spawnattr_init(&attributes_) == 0;
        actions_ready_ = posix_spawn_file_actions_init(&actions_) == 0;
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup()
    {
        if (actions_ready_) {
            posix_spawn_file_actions_destroy(&actions_);
        }
        if (attributes_ready_) {
            posix_spawnattr_destroy(&attributes_);
        }
    }

    // The opener outlives the program and holds nothing of it or of its
    // parent: a session of its own; the null device for standard input,
    // output and error; no other descriptor; every signal at its default
    // disposition and none blocked (the C library keeps its own internal ones).
    int detach() noexcept
    {
        if (!attributes_ready_ || !actions_ready_) {
            return ENOMEM;
        }
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef __APPLE__
        flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;  // only the descriptors the actions name stay open
#endif
        // Each step fails only for want of memory; the first failure is the reason.
        const int results[] = {
            posix_spawnattr_setsigmask(&attributes_, &none),
            posix_spawnattr_setsigdefault(&attributes_, &all),
            posix_spawnattr_setflags(&attributes_, flags),
            posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0),
            posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0),
            posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO),
#ifndef __APPLE__
            posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1),
#endif
        };
        const int* failed = std::find_if(std::begin(results), std::end(results), [](int error) { return error != 0; });
        return failed == std::end(results) ? 0 : *failed;
    }

    posix_spawnattr_t* attributes() noexcept { return &attributes_; }
    posix_spawn_file_actions_t* actions() noexcept { return &actions_; }

private:
    posix_spawnattr_t attributes_{};
    posix_spawn_file_actions_t actions_{};
    bool attributes_ready_ = false;
    bool actions_ready_ = false;
};

// Whether a call failed only because a non-blocking descriptor is not ready.
bool would_block(int error) noexcept
{
#if EAGAIN == EWOULDBLOCK
    return error == EAGAIN;  // one value on Linux and macOS
#else
    return error == EAGAIN || error == EWOULDBLOCK;
#endif
}

// Waits until a non-blocking descriptor is ready: for reading (something to
// read, or its end) or for writing.
bool wait_until_ready(int descriptor, bool for_writing) noexcept
{
    for (;;) {
#ifdef __APPLE__
        // poll cannot wait on a terminal there.
        fd_set ready_set;
        FD_ZERO(&ready_set);
        FD_SET(descriptor, &ready_set);
        const int ready = for_writing ? select(descriptor + 1, nullptr, &ready_set, nullptr, nullptr)
                                      : select(descriptor + 1, &ready_set, nullptr, nullptr, nullptr);
#else
        pollfd entry{descriptor, static_cast<short>(for_writing ? POLLOUT : POLLIN), 0};
        const int ready = poll(&entry, 1, -1);
#endif
        if (ready >= 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;  // a guard: poll fails so for want of memory alone
        }
    }
}

// Writes all of size bytes to descriptor, going on after a short or
// interrupted write and waiting where the descriptor is non-blocking.
Failure write_all(int descriptor, const char* bytes, std::size_t size) noexcept
{
    while (size > 0) {
        const ssize_t written = write(descriptor, bytes, size);
        if (written > 0) {
            bytes += written;
            size -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A parent may have left the descriptor non-blocking: a full pipe or
        // terminal is no failure. (The wait fails only for want of memory.)
        if (written < 0 && would_block(errno) && wait_until_ready(descriptor, true)) {
            continue;
        }
        // A guard for a write of 0 bytes, which no descriptor gives for a
        // non-empty buffer: taken as a failure rather than tried for ever.
        return written < 0 ? errno_failure() : Failure{EIO};
    }
    return {};
}

// ASCII letters compared without regard to case.
bool same_letters(const char* text, std::size_t length, const char* lower) noexcept
{
    if (std::strlen(lower) != length) {
        return false;
    }
    return std::equal(text, text + length, lower, [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

bool is_utf8_codeset(const char* codeset, std::size_t length) noexcept
{
    return same_letters(codeset, length, "utf-8") || same_letters(codeset, length, "utf8");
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
        const ssize_t count = read(descriptor, buffer, size);
        if (count >= 0) {
            return count;
        }
        if (errno == EINTR) {
            continue;
        }
        // A parent may have left the descriptor non-blocking: that is no end
        // of input. (The wait fails only for want of memory.)
        if (would_block(errno) && wait_until_ready(descriptor, false)) {
            continue;
        }
        return -1;
    }
}

void give_back(int descriptor, std::size_t count) noexcept
{
    (void)lseek(descriptor, -static_cast<off_t>(count), SEEK_CUR);  // fails on pipes and terminals: nothing to do there
}

Failure write_output(const char* text, std::size_t size) noexcept
{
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

void write_error_line(const char* line, std::size_t size) noexcept
{
    (void)write_all(STDERR_FILENO, line, size);  // nowhere left to say that it failed
}

const char* describe(Failure failure) noexcept
{
    // The reason in the user's language where that locale is installed; the
    // C locale's where it is not.
    (void)std::setlocale(LC_CTYPE, "");
    (void)std::setlocale(LC_MESSAGES, "");
    return std::strerror(failure.code);
}

DirectoryResult make_directory(const char* name) noexcept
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

Failure open_web_address(const char* address) noexcept
{
    // posix_spawnp takes its arguments as modifiable strings.
    char opener_name[16];
    char address_copy[256];
    if (std::strlen(web_opener) >= sizeof opener_name || std::strlen(address) >= sizeof address_copy) {
        return {ENAMETOOLONG};
    }
    std::strcpy(opener_name, web_opener);
    std::strcpy(address_copy, address);

    SpawnSetup setup;
    int error = setup.detach();
    if (error == 0) {  // a guard, as detach() fails only for want of memory
        char* arguments[] = {opener_name, address_copy, nullptr};
        pid_t child = 0;
        // The child is never waited for: it is left to run on after we exit.
        error = posix_spawnp(&child, web_opener, setup.actions(), setup.attributes(), arguments, environ);
    }
    return {error};
}

void hold_own_console() noexcept {}

}  // namespace platform
