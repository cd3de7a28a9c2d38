// Windows: the command interpreter's md and start, as the programs have
// always used them (the interpreter writes its own messages); standard input
// in binary mode, standard output through the C runtime in text mode or, on
// a console, as UTF-16 text.
#include "platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

namespace platform {

namespace {

// The most a console read may ask for: before Windows 8 a console cannot
// allocate a read buffer much larger, and the read fails.
constexpr unsigned int console_chunk = 4096;

// The Windows handle behind descriptor; INVALID_HANDLE_VALUE when it has none.
HANDLE handle_of(int descriptor) noexcept
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));  // NOLINT(performance-no-int-to-ptr)
}

// The console behind descriptor, or nullptr when it leads elsewhere. The
// test is GetConsoleMode, not _isatty, which is true for NUL too.
HANDLE console_of(int descriptor) noexcept
{
    const HANDLE handle = handle_of(descriptor);
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0 ? handle : nullptr;
}

// The failure of a command run with system(): errno when the command
// interpreter could not be run, else the command's exit status.
Failure command_failure(const char* command, int result, int error) noexcept
{
    if (result == -1) {
        return {error != 0 ? error : EIO};
    }
    return {result, false, command};
}

}  // namespace

std::ptrdiff_t read_some(int descriptor, char* buffer, std::size_t size) noexcept
{
    // Binary mode, set at the first read: every byte counts as it is in the
    // file, so that what the reader gives back is exact. CR is white space to
    // the reader, and it ends the input at Ctrl-Z as text mode did.
    static bool binary = false;
    if (!binary) {
        (void)_setmode(descriptor, _O_BINARY);  // on a bad descriptor, _read says why
        binary = true;
    }
    unsigned int chunk = size > 0x10000U ? 0x10000U : static_cast<unsigned int>(size);
    if (chunk > console_chunk && console_of(descriptor) != nullptr) {
        chunk = console_chunk;
    }
    return _read(descriptor, buffer, chunk);
}

void give_back(int descriptor, std::size_t count) noexcept
{
    // Only a file on disk has an offset to set back; a pipe's or the
    // console's bytes are gone.
    const HANDLE handle = handle_of(descriptor);
    if (count > 0 && handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK) {
        (void)_lseeki64(descriptor, -static_cast<long long>(count), SEEK_CUR);  // ignored, as the C library does
    }
}

bool same_file(int first, int second) noexcept
{
    BY_HANDLE_FILE_INFORMATION first_file{};
    BY_HANDLE_FILE_INFORMATION second_file{};
    const HANDLE first_handle = handle_of(first);
    const HANDLE second_handle = handle_of(second);
    return first_handle != INVALID_HANDLE_VALUE && second_handle != INVALID_HANDLE_VALUE &&
           GetFileInformationByHandle(first_handle, &first_file) != 0 &&
           GetFileInformationByHandle(second_handle, &second_file) != 0 &&
           first_file.dwVolumeSerialNumber == second_file.dwVolumeSerialNumber &&
           first_file.nFileIndexHigh == second_file.nFileIndexHigh &&
           first_file.nFileIndexLow == second_file.nFileIndexLow;
}

Failure write_output(const char* text, std::size_t size) noexcept
{
    const HANDLE console = console_of(standard_output);
    if (console == nullptr) {
        // Text mode: each line feed goes out as CR LF.
        if (std::fwrite(text, 1, size, stdout) != size || std::fflush(stdout) != 0) {
            return errno_failure();
        }
        return {};
    }
    // A console shows its own code page (850, 437, ...), not Latin-1: hand it
    // the text as UTF-16, in which each Latin-1 byte is one character, with
    // CR LF for each line feed as text mode writes it.
    wchar_t wide[256];
    while (size > 0) {
        DWORD length = 0;
        for (; size > 0 && length + 2 <= sizeof wide / sizeof wide[0]; ++text, --size) {
            if (*text == '\n') {
                wide[length++] = L'\r';
            }
            wide[length++] = static_cast<wchar_t>(static_cast<unsigned char>(*text));
        }
        const wchar_t* next = wide;
        while (length > 0) {
            DWORD written = 0;
            if (WriteConsoleW(console, next, length, &written, nullptr) == 0) {
                return {static_cast<int>(GetLastError()), true};
            }
            if (written == 0) {
                return {EIO};  // nothing taken: a failure, as on POSIX, not a loop for ever
            }
            next += written;
            length -= written;
        }
    }
    return {};
}

Failure close_output() noexcept
{
    // A console reports nothing at close, and stays open for the wait of
    // hold_own_console(); a file or pipe is closed with its stream.
    if (console_of(standard_output) != nullptr) {
        return {};
    }
    errno = 0;
    if (std::fclose(stdout) != 0 && errno != EBADF) {
        return errno_failure();
    }
    return {};
}

void write_error_line(const char* line, std::size_t size) noexcept
{
    (void)std::fwrite(line, 1, size, stderr);  // nowhere left to say that it failed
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
        (void)std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(code));  // no text: the code
        return text;
    }
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n')) {
        text[--length] = '\0';
    }
    return text;
}

DirectoryResult make_directory(const char* name) noexcept
{
    char command[64];
    (void)std::snprintf(command, sizeof command, "md %s", name);  // a fixed name, far shorter
    // md fails for an existing directory too, and says so itself: judge by the result.
    const int result = std::system(command);     // NOLINT(cert-env33-c): a fixed command line, no outside input
    const int error = result == -1 ? errno : 0;  // errno is stale after a command that ran
    struct _stat status {};
    if (_stat(name, &status) == 0) {
        // A file in the way: the same reason as on POSIX.
        return (status.st_mode & _S_IFDIR) != 0 ? DirectoryResult{} : DirectoryResult{{EEXIST}};
    }
    return {command_failure("md", result, error)};
}

Failure open_web_address(const char* address) noexcept
{
    char command[256];
    if (std::snprintf(command, sizeof command, "start %s", address) >= static_cast<int>(sizeof command)) {
        return {ENAMETOOLONG};
    }
    // start hands the address on and returns: whether a browser opens in the end cannot be known here.
    const int result = std::system(command);  // NOLINT(cert-env33-c): a fixed command line, no outside input
    if (result == 0) {
        return {};
    }
    return command_failure("start", result, result == -1 ? errno : 0);
}

void hold_own_console() noexcept
{
    if (console_of(standard_input) == nullptr || console_of(standard_output) == nullptr) {
        return;  // input or output redirected
    }
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) != 1) {
        return;  // a command interpreter shares the console, and keeps its window
    }
    // The console hands over a line once Enter is pressed; a read of nothing
    // or an error is the input's end.
    char line[console_chunk];
    (void)_read(0, line, sizeof line);
}

}  // namespace platform
