// POSIX (Linux, macOS): no shell; mkdir for the directory, the desktop's
// opener for the web address.
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <langinfo.h>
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

#ifdef __APPLE__
constexpr const char* opener = "open";
#else
constexpr const char* opener = "xdg-open";
#endif

// Keeps the attributes and file actions of a spawn, released on every path.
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

    // A session of its own, and the null device for standard input, output
    // and error: the opener outlives the program and holds none of its pipes.
    int detach() noexcept
    {
        if (!attributes_ready_ || !actions_ready_) {
            return ENOMEM;
        }
        int error = posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID);
        if (error == 0) {
            error = posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        }
        if (error == 0) {
            error = posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        }
        if (error == 0) {
            error = posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO);
        }
        return error;
    }

    posix_spawnattr_t* attributes() noexcept { return &attributes_; }
    posix_spawn_file_actions_t* actions() noexcept { return &actions_; }

private:
    posix_spawnattr_t attributes_{};
    posix_spawn_file_actions_t actions_{};
    bool attributes_ready_ = false;
    bool actions_ready_ = false;
};

// Waits until a non-blocking descriptor has something to read, or its end.
bool wait_for_input(int descriptor) noexcept
{
    for (;;) {
#ifdef __APPLE__
        // poll cannot wait on a terminal there.
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(descriptor, &readable);
        const int ready = select(descriptor + 1, &readable, nullptr, nullptr, nullptr);
#else
        pollfd entry{descriptor, POLLIN, 0};
        const int ready = poll(&entry, 1, -1);
#endif
        if (ready >= 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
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
        return false;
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
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && is_utf8_codeset(codeset, std::strlen(codeset));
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
        // A parent may have left the descriptor non-blocking: that is no end of input.
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_for_input(descriptor)) {
            continue;
        }
        return -1;
    }
}

void give_back(int descriptor, std::size_t count) noexcept
{
    if (count > 0) {
        (void)lseek(descriptor, -static_cast<off_t>(count),
                    SEEK_CUR);  // fails on pipes and terminals: nothing to do there
    }
}

Failure write_text(const char* latin1) noexcept
{
    char utf8[256];
    const char* text = latin1;
    if (stdout_is_utf8_terminal()) {
        std::size_t length = 0;
        for (const char* p = latin1; *p != '\0' && length + 2 < sizeof utf8; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (c < 0x80U) {
                utf8[length++] = static_cast<char>(c);
            } else {
                utf8[length++] = static_cast<char>(0xC0U | (c >> 6U));
                utf8[length++] = static_cast<char>(0x80U | (c & 0x3FU));
            }
        }
        utf8[length] = '\0';
        text = utf8;
    }
    if (std::fputs(text, stdout) == EOF) {
        return errno_failure();
    }
    return {};
}

const char* describe(Failure failure) noexcept
{
    // The reason in the user's language where that locale is installed.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    return std::strerror(failure.code);
}

void report(const char* program, const char* what, const char* reason) noexcept
{
    // One write of the whole line, through the descriptor: the programs keep
    // no stdio stream for standard error.
    char line[512];
    const int length = reason != nullptr ? std::snprintf(line, sizeof line, "%s: %s: %s\n", program, what, reason)
                                         : std::snprintf(line, sizeof line, "%s: %s\n", program, what);
    if (length < 0) {
        return;
    }
    std::size_t size = std::min(static_cast<std::size_t>(length), sizeof line - 1);
    line[size - 1] = '\n';  // a cut line still ends as a line
    const char* next = line;
    while (size > 0) {
        const ssize_t written = write(STDERR_FILENO, next, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // nowhere left to say it
        }
        next += written;
        size -= static_cast<std::size_t>(written);
    }
}

int make_directory(const char* program, const char* name) noexcept
{
    if (mkdir(name, 0777) == 0) {
        return 0;
    }
    const int error = errno;
    char what[128];
    struct stat status {};
    if (error == EEXIST && stat(name, &status) == 0 && S_ISDIR(status.st_mode)) {
        std::snprintf(what, sizeof what, "a pasta %s ja existe", name);
        report(program, what, nullptr);
        return 0;
    }
    std::snprintf(what, sizeof what, "nao foi possivel criar a pasta %s", name);
    report(program, what, describe({error}));
    return 1;
}

int open_web_address(const char* program, const char* host) noexcept
{
    char address[256];
    const int length = std::snprintf(address, sizeof address, "https://%s", host);
    char what[512];
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof address) {
        std::snprintf(what, sizeof what, "endereco demasiado longo: %s", host);
        report(program, what, nullptr);
        return 1;
    }

    SpawnSetup setup;
    int error = setup.detach();
    if (error == 0) {
        char opener_name[16];
        std::snprintf(opener_name, sizeof opener_name, "%s", opener);
        char* arguments[] = {opener_name, address, nullptr};
        pid_t child = 0;
        // The child is never waited for: it is left to run on after we exit.
        error = posix_spawnp(&child, opener, setup.actions(), setup.attributes(), arguments, environ);
    }
    if (error != 0) {
        std::snprintf(what, sizeof what, "nao foi possivel abrir o endereco %s com %s", address, opener);
        report(program, what, describe({error}));
        return 1;
    }
    return 0;
}

}  // namespace platform
