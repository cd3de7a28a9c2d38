// What differs between Windows and POSIX; one implementation file per platform.
// Mechanism only: these functions say what happened and why; common words
// what the user reads.
#ifndef EXERCICIOS_PLATFORM_H
#define EXERCICIOS_PLATFORM_H

#include <cerrno>
#include <cstddef>

namespace platform {

// The descriptors of standard input, output and error.
constexpr int standard_input = 0;
constexpr int standard_output = 1;
constexpr int standard_error = 2;

// The byte that ends the input where it stands, or -1 for none. Windows reads
// standard input in binary mode and ends it at Ctrl-Z, as text mode would.
#ifdef _WIN32
constexpr int end_of_input_byte = 0x1A;
#else
constexpr int end_of_input_byte = -1;
#endif

// What a read of an O_DIRECT descriptor needs its buffer aligned to, and
// what read_some aligns its offset to: a page, a multiple of every logical
// block size of the disks Linux runs on.
constexpr std::size_t direct_io_alignment = 4096;

// The program that opens a web address on this platform, or nullptr where
// the command interpreter's start does it (and names itself in the reason);
// and what goes before a bare host name to make the address it takes: start
// takes the bare name, a desktop's opener a whole address. Whether the
// commands that make the directory and open the address write to the
// program's own standard output and error (the command interpreter's do).
#ifdef _WIN32
constexpr const char* web_opener = nullptr;
constexpr const char* web_scheme = "";
constexpr bool commands_share_streams = true;
#else
constexpr const char* web_opener = "xdg-open";
constexpr const char* web_scheme = "https://";
constexpr bool commands_share_streams = false;
#endif

// Why something failed, saved at the moment it failed.
struct Failure {
    int code = 0;                   // an errno value; 0 while nothing has failed
    const char* command = nullptr;  // Windows: code is this command's exit status
};

// errno as the reason for a C library call that has just failed (EIO in the
// odd case that the call left errno unset).
inline Failure errno_failure() noexcept { return {errno != 0 ? errno : EIO}; }

// Reads up to size bytes from descriptor, taking what is there without
// waiting for the buffer to fill. Returns the number of bytes read, 0 at end
// of input, or -1 with errno set on a read error. An interrupted read is
// retried; a non-blocking descriptor with nothing to read yet is waited on.
// A blocking one that has nothing after its own timeout (a socket's
// SO_RCVTIMEO) fails with EAGAIN. On Linux, an O_DIRECT descriptor is read
// at any offset, into a buffer aligned to direct_io_alignment.
std::ptrdiff_t read_some(int descriptor, char* buffer, std::size_t size) noexcept;

// Moves the offset of descriptor back by count bytes (at least one), so that
// the next reader of the same file gets them. Only a file on disk has such an
// offset: POSIX tries the seek on any descriptor and lets it fail elsewhere,
// Windows tries it on disk files alone. A failed seek is ignored, as the C
// library ignores it.
void give_back(int descriptor, std::size_t count) noexcept;

// Whether descriptor shares standard input's offset (one open file
// description on POSIX, one file object on Windows), so that its writes go
// at the file's end: man exercicios and docs/design.md, One file as input
// and output. Told by reading alone, nothing moved. False when standard
// input is no regular file, or when the question cannot be answered.
bool shares_input_offset(int descriptor) noexcept;

// Writes the whole of text, Latin-1, to standard output so that it shows
// right: as it is into a pipe or a file, converted where a terminal or
// console expects other text (on Windows, with text mode's CR LF). An
// interrupted or short write goes on where it stopped; a non-blocking
// descriptor is waited on, a blocking one that times out (a socket's
// SO_SNDTIMEO) fails. With at_end (shares_input_offset), text goes at the
// file's end and the shared offset stays where it stands. Returns the
// failure of the write, if any.
Failure write_output(const char* text, std::size_t size, bool at_end) noexcept;

// Closes standard output, once everything is written, so that a failure that
// a file system reports only at close is seen. A standard output that was
// never open is no failure here: its writes have said so already.
Failure close_output() noexcept;

// Writes one whole line, as it is, to standard error; with at_end, at the
// file's end as write_output does. Nothing when it fails.
void write_error_line(const char* line, std::size_t size, bool at_end) noexcept;

// The text of a failure's errno value: on POSIX in the user's language where
// that can be had and shown, on Windows the C runtime's (a system error is
// mapped to the errno that the runtime's write gives it). Valid until the
// next call.
const char* describe(Failure failure) noexcept;

// What became of a directory to be made.
struct DirectoryResult {
    Failure failure;             // why it cannot be made; code 0 when it is there now
    bool already_there = false;  // it was there before and nobody has said so yet (on
                                 // Windows md says so itself, and this stays false)
};

// Creates the directory name in the current working directory. Call it
// once standard input's unread bytes are given back: on Windows md runs
// with the program's standard streams, and with at_input_end (standard
// output or error shares standard input's offset) what it writes there
// goes at the file's end.
DirectoryResult make_directory(const char* name, bool at_input_end) noexcept;

// Hands address to web_opener (Windows: to start) and returns at once,
// without waiting for the browser; given back first, and at_input_end, as
// for make_directory.
Failure open_web_address(const char* address, bool at_input_end) noexcept;

// Where the program has a console window of its own (started from Explorer,
// not from a command interpreter), with standard input and output on it:
// waits, writing nothing, until Enter is pressed or the input ends, so that
// the window stays open to be read. Elsewhere, and on POSIX, returns at once.
void hold_own_console() noexcept;

}  // namespace platform

#endif
