// What differs between Windows and POSIX; one implementation file per platform.
#ifndef EXERCICIOS_PLATFORM_H
#define EXERCICIOS_PLATFORM_H

#include <cerrno>
#include <cstddef>

namespace platform {

// The descriptor of standard input.
constexpr int standard_input = 0;

// Why something failed, saved at the moment it failed.
struct Failure {
    int code = 0;         // an errno value; 0 while nothing has failed
    bool system = false;  // Windows only: code is a GetLastError() value
};

// errno as the reason for a C library call that has just failed (EIO in the
// odd case that the call left errno unset).
inline Failure errno_failure() noexcept { return {errno != 0 ? errno : EIO}; }

// Reads up to size bytes from descriptor, taking what is there without
// waiting for the buffer to fill. Returns the number of bytes read, 0 at end
// of input, or -1 with errno set on a read error. An interrupted read is
// retried; a non-blocking descriptor with nothing to read yet is waited on.
std::ptrdiff_t read_some(int descriptor, char* buffer, std::size_t size) noexcept;

// Moves a seekable descriptor's offset back by count bytes, so that the next
// reader of the same file gets them. A failed seek is ignored, as the C
// library ignores it.
void give_back(int descriptor, std::size_t count) noexcept;

// Writes Latin-1 text to standard output so that it shows right: as it is
// into a pipe or a file, converted where a terminal or console expects other
// text. Returns the failure of the write, if any.
Failure write_text(const char* latin1) noexcept;

// The reason for a failure, as text in the user's language where that can
// be had. Valid until the next call.
const char* describe(Failure failure) noexcept;

// Writes "program: what: reason" and a line feed to standard error.
void report(const char* program, const char* what, const char* reason) noexcept;

// Creates the directory name in the current working directory. Returns 0 when
// it was created or is already a directory, 1 when it cannot be made; reports
// on standard error, behind "program: ", when it was there or cannot be made.
int make_directory(const char* program, const char* name) noexcept;

// Opens the web address host (a bare host name) in the default browser and
// returns at once. Returns 0 when the opener was started, 1 otherwise, with
// a line on standard error behind "program: ".
int open_web_address(const char* program, const char* host) noexcept;

}  // namespace platform

#endif
