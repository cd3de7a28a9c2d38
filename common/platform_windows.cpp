// Windows: the command interpreter's md and start, as the programs have
// always used them (the interpreter writes its own messages); standard input
// in binary mode, standard output through the C runtime in text mode or, on
// a console, as UTF-16 text.
#include "platform.h"

#include <cerrno>
#include <climits>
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

// The most any read asks for: _read takes and returns an int.
constexpr unsigned int largest_read = INT_MAX;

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

// The errno value that the C runtime's write gives a system error, so that one
// failure reads the same on every path: Microsoft's mapping of the errors that
// a write or a seek can meet, with a handle not open for writing a bad
// descriptor (as _write reports it), and EINVAL for any other, as the runtime
// gives an error it does not map.
int runtime_errno(DWORD error) noexcept
{
    switch (error) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_INVALID_HANDLE:
        case ERROR_ACCESS_DENIED:
            return EBADF;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return EPIPE;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_NOT_ENOUGH_QUOTA:
            return ENOMEM;
        case ERROR_WRITE_PROTECT:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_SEEK_ON_DEVICE:
            return EACCES;
        default:
            return EINVAL;
    }
}

// The failure of the system call that has just failed, as the C runtime words it.
Failure last_error() noexcept { return {runtime_errno(GetLastError())}; }

// Where handle's file pointer stands, moving nothing; false when it has none.
bool pointer_of(HANDLE handle, LARGE_INTEGER& where) noexcept
{
    const LARGE_INTEGER none{};
    return SetFilePointerEx(handle, none, &where, FILE_CURRENT) != 0;
}

// The failure of a command run with system(): errno when the command
// interpreter could not be run, else the command's exit status.
Failure command_failure(const char* command, int result, int error) noexcept
{
    if (result == -1) {
        return {error != 0 ? error : EIO};
    }
    return {result, command};
}

}  // namespace

std::ptrdiff_t read_some(int descriptor, char* buffer, std::size_t size) noexcept
{
    // Binary mode, set at the descriptor's first read: every byte counts as
    // it is in the file, so that what the reader gives back is exact. CR is
    // white space to the reader, and it ends the input at Ctrl-Z as text mode
    // did. The mode is the descriptor's own: another one read later gets it
    // set too.
    static int binary_descriptor = -1;
    if (descriptor != binary_descriptor) {
        (void)_setmode(descriptor, _O_BINARY);  // on a bad descriptor, _read says why
        binary_descriptor = descriptor;
    }
    unsigned int chunk = size > largest_read ? largest_read : static_cast<unsigned int>(size);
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

bool shares_input_offset(int descriptor) noexcept
{
    // One file object has one pointer, whatever handles lead to it (one
    // handle passed as both, a duplicate such as cmd's 1>&0, the handles that
    // wine makes of one Linux descriptor). Only what can be read is asked,
    // and nothing moved: two pointers that stand apart, or two files that the
    // system tells apart, are not one; where all agree, they are taken as
    // one. A handle of its own that happens to stand where the input does
    // (cmd's >> once the input is read to its end) gets its text at the file's
    // end, where it would have gone, and write_at_end leaves its pointer there.
    const HANDLE input = handle_of(standard_input);
    const HANDLE other = handle_of(descriptor);
    if (input == INVALID_HANDLE_VALUE || other == INVALID_HANDLE_VALUE || GetFileType(input) != FILE_TYPE_DISK ||
        GetFileType(other) != FILE_TYPE_DISK) {
        return false;
    }
    LARGE_INTEGER here{};
    LARGE_INTEGER there{};
    if (!pointer_of(input, here) || !pointer_of(other, there) || here.QuadPart != there.QuadPart) {
        return false;
    }
    // Wine gives no identity for the handles it makes of a Linux descriptor;
    // then the pointers decide.
    BY_HANDLE_FILE_INFORMATION read{};
    BY_HANDLE_FILE_INFORMATION written{};
    return GetFileInformationByHandle(input, &read) == 0 || GetFileInformationByHandle(other, &written) == 0 ||
           (read.dwVolumeSerialNumber == written.dwVolumeSerialNumber &&
            read.nFileIndexHigh == written.nFileIndexHigh && read.nFileIndexLow == written.nFileIndexLow);
}

namespace {

// Writes size bytes of text through stream, in its mode, and flushes them.
Failure write_stream(std::FILE* stream, const char* text, std::size_t size) noexcept
{
    if (std::fwrite(text, 1, size, stream) != size || std::fflush(stream) != 0) {
        return errno_failure();
    }
    return {};
}

// Hands text to write in chunks of Char, with CR LF for each line feed as
// text mode writes it, each Latin-1 byte one Char. write(chunk, length,
// written) writes some of a chunk and says how much; one that takes nothing
// is a failure, as on POSIX, not a loop for ever.
template <typename Char, typename Write>
Failure write_with_crlf(const char* text, std::size_t size, Write write) noexcept
{
    Char chunk[512];
    while (size > 0) {
        DWORD length = 0;
        for (; size > 0 && length + 2 <= sizeof chunk / sizeof chunk[0]; ++text, --size) {
            if (*text == '\n') {
                chunk[length++] = Char{'\r'};
            }
            chunk[length++] = static_cast<Char>(static_cast<unsigned char>(*text));
        }
        const Char* next = chunk;
        while (length > 0) {
            DWORD written = 0;
            const Failure failure = write(next, length, written);
            if (failure.code != 0) {
                return failure;
            }
            if (written == 0) {
                return {EIO};
            }
            next += written;
            length -= written;
        }
    }
    return {};
}

// Writes size bytes of text at the end of the file behind descriptor, whose
// pointer standard input is taken to share: WriteFile at the offset
// 0xFFFFFFFF:0xFFFFFFFF appends at the end as it then stands. It moves the
// pointer too: where standard input's pointer moved with it (one file
// object), the pointer is set back to where it stood, whether the write
// succeeded or failed (docs/design.md, One file as input and output); a
// handle of its own, taken for shared, keeps its pointer after the text, as
// its own write would leave it.
Failure write_at_end(int descriptor, const char* text, std::size_t size) noexcept
{
    const HANDLE handle = handle_of(descriptor);
    const HANDLE input = handle_of(standard_input);
    LARGE_INTEGER kept{};
    LARGE_INTEGER input_before{};
    if (!pointer_of(handle, kept) || !pointer_of(input, input_before)) {
        return last_error();
    }
    Failure failure = write_with_crlf<char>(text, size, [handle](const char* chunk, DWORD length, DWORD& written) {
        OVERLAPPED at_end{};
        at_end.Offset = 0xFFFFFFFF;
        at_end.OffsetHigh = 0xFFFFFFFF;
        return WriteFile(handle, chunk, length, &written, &at_end) != 0 ? Failure{} : last_error();
    });
    LARGE_INTEGER input_after{};
    const bool moved = !pointer_of(input, input_after) || input_after.QuadPart != input_before.QuadPart;
    if (moved && SetFilePointerEx(handle, kept, nullptr, FILE_BEGIN) == 0 && failure.code == 0) {
        failure = last_error();
    }
    return failure;
}

// Runs command through the command interpreter, which writes its own
// messages to the program's standard output and error. With at_input_end
// (one of them shares standard input's pointer), the pointer stands at the
// file's end while the command runs, so that what it writes goes after the
// input as the program's own lines do, and is then set back to where the
// input was given back. Returns system's result, and errno in error when it
// is -1.
int run_command(const char* command, bool at_input_end, int& error) noexcept
{
    const HANDLE input = handle_of(standard_input);
    const LARGE_INTEGER none{};
    LARGE_INTEGER kept{};
    const bool moved = at_input_end && pointer_of(input, kept) && SetFilePointerEx(input, none, nullptr, FILE_END) != 0;
    const int result = std::system(command);  // NOLINT(cert-env33-c): fixed command lines, no outside input
    error = result == -1 ? errno : 0;         // errno is stale after a command that ran
    if (moved) {
        (void)SetFilePointerEx(input, kept, nullptr, FILE_BEGIN);
    }
    return result;
}

}  // namespace

Failure write_output(const char* text, std::size_t size, bool at_end) noexcept
{
    if (at_end) {
        return write_at_end(standard_output, text, size);  // a disk file: no console
    }
    const HANDLE console = console_of(standard_output);
    if (console == nullptr) {
        return write_stream(stdout, text, size);  // text mode: each line feed goes out as CR LF
    }
    // A console shows its own code page (850, 437, ...), not Latin-1: hand it
    // the text as UTF-16, in which each Latin-1 byte is one character. Its
    // failure reads as the C runtime's write to a console would say it.
    return write_with_crlf<wchar_t>(text, size, [console](const wchar_t* chunk, DWORD length, DWORD& written) {
        return WriteConsoleW(console, chunk, length, &written, nullptr) != 0 ? Failure{} : last_error();
    });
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

void write_error_line(const char* line, std::size_t size, bool at_end) noexcept
{
    // Nowhere is left to say that it failed.
    (void)(at_end ? write_at_end(standard_error, line, size) : write_stream(stderr, line, size));
}

const char* describe(Failure failure) noexcept
{
    // Every failure is an errno value: the C runtime's text, in English.
    return std::strerror(failure.code);
}

DirectoryResult make_directory(const char* name, bool at_input_end) noexcept
{
    char command[64];
    (void)std::snprintf(command, sizeof command, "md %s", name);  // a fixed name, far shorter
    // md fails for an existing directory too, and says so itself: judge by the result.
    int error = 0;
    const int result = run_command(command, at_input_end, error);
    struct _stat status {};
    if (_stat(name, &status) == 0) {
        // A file in the way: the same reason as on POSIX.
        return (status.st_mode & _S_IFDIR) != 0 ? DirectoryResult{} : DirectoryResult{{EEXIST}};
    }
    return {command_failure("md", result, error)};
}

Failure open_web_address(const char* address, bool at_input_end) noexcept
{
    char command[256];
    if (std::snprintf(command, sizeof command, "start %s", address) >= static_cast<int>(sizeof command)) {
        return {ENAMETOOLONG};
    }
    // start hands the address on and returns: whether a browser opens in the end cannot be known here.
    int error = 0;
    const int result = run_command(command, at_input_end, error);
    if (result == 0) {
        return {};
    }
    return command_failure("start", result, error);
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
