// Windows: the command interpreter's md and start, as the programs have
// always used them; the interpreter writes its own messages.
#include "platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

namespace platform {

namespace {

// The most a console read may ask for: before Windows 8 a console cannot
// allocate a read buffer much larger, and the read fails.
constexpr unsigned int console_chunk = 4096;

// The console behind descriptor, or nullptr when it leads elsewhere. The
// test is GetConsoleMode, not _isatty, which is true for NUL too.
HANDLE console_of(int descriptor) noexcept
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));  // NOLINT(performance-no-int-to-ptr)
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0 ? handle : nullptr;
}

// The reason for a command that failed: errno when system() itself failed,
// else the command's exit status.
const char* command_failure(const char* command, int result, int error, char (&text)[64]) noexcept
{
    if (result == -1) {
        return describe({error});
    }
    std::snprintf(text, sizeof text, "%s terminou com o estado %d", command, result);
    return text;
}

}  // namespace

std::ptrdiff_t read_some(int descriptor, char* buffer, std::size_t size) noexcept
{
    // Text mode, like the runtime's own reads: CR LF arrives as LF, Ctrl-Z ends input.
    unsigned int chunk = size > 0x10000U ? 0x10000U : static_cast<unsigned int>(size);
    if (chunk > console_chunk && console_of(descriptor) != nullptr) {
        chunk = console_chunk;
    }
    return _read(descriptor, buffer, chunk);
}

void give_back(int /*descriptor*/, std::size_t /*count*/) noexcept
{
    // Nothing: the C runtime gives no unread input back on Windows either.
}

Failure write_text(const char* latin1) noexcept
{
    const HANDLE console = console_of(_fileno(stdout));
    if (console == nullptr) {
        if (std::fputs(latin1, stdout) == EOF) {
            return errno_failure();
        }
        return {};
    }
    // A console shows its own code page (850, 437, ...), not Latin-1: hand it
    // the text as UTF-16, in which each Latin-1 byte is one character.
    wchar_t text[256];
    DWORD length = 0;
    for (const char* p = latin1; *p != '\0' && length < sizeof text / sizeof text[0]; ++p) {
        text[length++] = static_cast<wchar_t>(static_cast<unsigned char>(*p));
    }
    if (std::fflush(stdout) != 0) {  // what was written before comes first
        return errno_failure();
    }
    DWORD written = 0;
    if (WriteConsoleW(console, text, length, &written, nullptr) == 0) {
        return {static_cast<int>(GetLastError()), true};
    }
    return {};
}

const char* describe(Failure failure) noexcept
{
    if (!failure.system) {
        return std::strerror(failure.code);
    }
    static char text[256];
    const auto code = static_cast<DWORD>(failure.code);
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    if (length == 0) {
        std::snprintf(text, sizeof text, "erro do sistema %lu", static_cast<unsigned long>(code));
        return text;
    }
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n')) {
        text[--length] = '\0';
    }
    return text;
}

void report(const char* program, const char* what, const char* reason) noexcept
{
    if (reason != nullptr) {
        std::fprintf(stderr, "%s: %s: %s\n", program, what, reason);
    } else {
        std::fprintf(stderr, "%s: %s\n", program, what);
    }
}

int make_directory(const char* program, const char* name) noexcept
{
    char command[64];
    std::snprintf(command, sizeof command, "md %s", name);
    // md returns non-zero for an existing directory too, so judge by the result.
    const int result = std::system(command);     // NOLINT(cert-env33-c): a fixed command line, no outside input
    const int error = result == -1 ? errno : 0;  // errno is stale after a command that ran
    struct _stat status {};
    const bool there = _stat(name, &status) == 0;
    if (there && (status.st_mode & _S_IFDIR) != 0) {
        return 0;
    }
    char what[128];
    std::snprintf(what, sizeof what, "nao foi possivel criar a pasta %s", name);
    char text[64];
    // A file in the way: the same reason as on POSIX, the runtime's text for EEXIST.
    report(program, what, there ? describe({EEXIST}) : command_failure("md", result, error, text));
    return 1;
}

int open_web_address(const char* program, const char* host) noexcept
{
    char command[256];
    std::snprintf(command, sizeof command, "start %s", host);
    // start hands the address on and returns: whether a browser opens in the end cannot be known here.
    const int result = std::system(command);  // NOLINT(cert-env33-c): a fixed command line, no outside input
    const int error = result == -1 ? errno : 0;
    if (result != 0) {
        char what[320];
        std::snprintf(what, sizeof what, "nao foi possivel abrir o endereco %s", host);
        char text[64];
        report(program, what, command_failure("start", result, error, text));
        return 1;
    }
    return 0;
}

}  // namespace platform
