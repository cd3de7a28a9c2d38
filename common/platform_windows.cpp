// Windows: the command interpreter's md and start, as the programs have
// always used them; the interpreter writes its own messages.
#include "platform.h"

#include <cstdlib>

#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

namespace {

bool is_directory(const char* name) noexcept
{
    struct _stat status {};
    return _stat(name, &status) == 0 && (status.st_mode & _S_IFDIR) != 0;
}

}  // namespace

std::ptrdiff_t read_some(std::FILE* stream, char* buffer, std::size_t size) noexcept
{
    // Text mode, like the runtime's own reads: CR LF arrives as LF, Ctrl-Z ends input.
    const unsigned int chunk = size > 0x10000U ? 0x10000U : static_cast<unsigned int>(size);
    return _read(_fileno(stream), buffer, chunk);
}

int make_directory(const char* program, const char* name) noexcept
{
    char command[64];
    std::snprintf(command, sizeof command, "md %s", name);
    // md returns non-zero for an existing directory too, so judge by the result.
    std::system(command);  // NOLINT(cert-env33-c): a fixed command line, no outside input
    if (is_directory(name)) {
        return 0;
    }
    std::fprintf(stderr, "%s: nao foi possivel criar a pasta %s\n", program, name);
    return 1;
}

int open_web_address(const char* program, const char* host) noexcept
{
    char command[256];
    std::snprintf(command, sizeof command, "start %s", host);
    if (std::system(command) != 0) {  // NOLINT(cert-env33-c): a fixed command line, no outside input
        std::fprintf(stderr, "%s: nao foi possivel abrir o endereco %s\n", program, host);
        return 1;
    }
    return 0;
}

bool stdout_is_utf8_terminal() noexcept
{
    return false;  // the console is written in the program's single-byte text
}

}  // namespace platform
