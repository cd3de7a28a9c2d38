// POSIX (Linux, macOS): no shell; mkdir for the directory, the desktop's
// opener for the web address.
#include "platform.h"

#include <cerrno>
#include <clocale>
#include <cstring>

#include <fcntl.h>
#include <langinfo.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

std::ptrdiff_t read_some(std::FILE* stream, char* buffer, std::size_t size) noexcept
{
    const int descriptor = fileno(stream);
    for (;;) {
        const ssize_t count = read(descriptor, buffer, size);
        if (count >= 0 || errno != EINTR) {
            return count;
        }
    }
}

int make_directory(const char* program, const char* name) noexcept
{
    if (mkdir(name, 0777) == 0) {
        return 0;
    }
    const int error = errno;
    struct stat status {};
    if (error == EEXIST && stat(name, &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fprintf(stderr, "%s: a pasta %s ja existe\n", program, name);
        return 0;
    }
    std::fprintf(stderr, "%s: nao foi possivel criar a pasta %s: %s\n", program, name, std::strerror(error));
    return 1;
}

int open_web_address(const char* program, const char* host) noexcept
{
    char address[256];
    const int length = std::snprintf(address, sizeof address, "https://%s", host);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof address) {
        std::fprintf(stderr, "%s: endereco demasiado longo: %s\n", program, host);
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
        std::fprintf(stderr, "%s: nao foi possivel abrir o endereco %s com %s: %s\n", program, address, opener,
                     std::strerror(error));
        return 1;
    }
    return 0;
}

bool stdout_is_utf8_terminal() noexcept
{
    if (isatty(STDOUT_FILENO) == 0 || std::setlocale(LC_CTYPE, "") == nullptr) {
        return false;
    }
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

}  // namespace platform
