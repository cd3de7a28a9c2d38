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

bool shares_input_file(int descriptor) noexcept
{
    BY_HANDLE_FILE_INFORMATION input_file{};
    BY_HANDLE_FILE_INFORMATION other_file{};
    const HANDLE input = handle_of(standard_input);
    const HANDLE other = handle_of(descriptor);
    return input != INVALID_HANDLE_VALUE && other != INVALID_HANDLE_VALUE && GetFileType(input) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(input, &input_file) != 0 && GetFileInformationByHandle(other, &other_file) != 0 &&
           input_file.dwVolumeSerialNumber == other_file.dwVolumeSerialNumber &&
           input_file.nFileIndexHigh == other_file.nFileIndexHigh &&
           input_file.nFileIndexLow == other_file.nFileIndexLow;
}

namespace {

// Writes size bytes of text through stream, in its mode, and flushes them;
// with at_end, at the end of its file, the file pointer then set back where
// it stood (one handle may be standard input's too). A write has no position
// of its own on Windows, so the pointer moves there and back.
Failure write_stream(std::FILE* stream, const char* text, std::size_t size, bool at_end) noexcept
{
    const int descriptor = _fileno(stream);
    long long kept = 0;
    if (at_end && ((kept = _lseeki64(descriptor, 0, SEEK_CUR)) == -1 || _lseeki64(descriptor, 0, SEEK_END) == -1)) {
        return errno_failure();
    }
    if (std::fwrite(text, 1, size, stream) != size || std::fflush(stream) != 0) {
        return errno_failure();
    }
    if (at_end && _lseeki64(descriptor, kept, SEEK_SET) == -1) {
        return errno_failure();
    }
    return {};
}

}  // namespace

Failure write_output(const char* text, std::size_t size, bool at_end) noexcept
{
    const HANDLE console = console_of(standard_output);
    if (console == nullptr) {
        return write_stream(stdout, text, size, at_end);  // text mode: each line feed goes out as CR LF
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

void write_error_line(const char* line, std::size_t size, bool at_end) noexcept
{
    (void)write_stream(stderr, line, size, at_end);  // nowhere left to say that it failed
}

const char* describe(Failure failure) noexcept
{
    if (!failure.system) {
        return std::strerror(failure.code);
    }
    static char text[256];
    const auto code = static_cast<DWORD>(failure.code);
    constexpr DWORD from_system = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD length = 0;
    if (console_of(standard_error) == nullptr) {
        // A file or pipe gets the text as the system gives it, in the ANSI code page.
        length = FormatMessageA(from_system, nullptr, code, 0, text, sizeof text, nullptr);
    } else {
        // A console shows its own code page (850, 437, ...): the text in the
        // user's language converted to it, or in English where the page
        // lacks one of its letters.
        wchar_t wide[sizeof text];
        const DWORD wide_length = FormatMessageW(from_system, nullptr, code, 0, wide, sizeof text, nullptr);
        const UINT page = GetConsoleOutputCP();
        BOOL lossy = FALSE;
        const int converted = wide_length == 0
                                  ? 0
                                  : WideCharToMultiByte(page, page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS, wide,
                                                        static_cast<int>(wide_length), text, sizeof text - 1, nullptr,
                                                        page == CP_UTF8 ? nullptr : &lossy);
        if (converted > 0 && lossy == FALSE) {
            length = static_cast<DWORD>(converted);
            text[length] = '\0';
        } else {
            length = FormatMessageA(from_system, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text,
                                    sizeof text, nullptr);
        }
    }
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
