// What differs between Windows and POSIX; one implementation file per platform.
#ifndef EXERCICIOS_PLATFORM_H
#define EXERCICIOS_PLATFORM_H

#include <cstddef>
#include <cstdio>

namespace platform {

// Reads up to size bytes from the stream's descriptor, taking what is there
// without waiting for the buffer to fill. Returns the number of bytes read,
// 0 at end of input, or -1 on a read error.
std::ptrdiff_t read_some(std::FILE* stream, char* buffer, std::size_t size) noexcept;

// Creates the directory name in the current working directory. Returns 0 when
// it was created or is already a directory, 1 when it cannot be made; reports
// on standard error, behind "program: ", when it was there or cannot be made.
int make_directory(const char* program, const char* name) noexcept;

// Opens the web address host (a bare host name) in the default browser and
// returns at once. Returns 0 when the opener was started, 1 otherwise, with
// a line on standard error behind "program: ".
int open_web_address(const char* program, const char* host) noexcept;

// True when standard output is a terminal that shows UTF-8 text.
bool stdout_is_utf8_terminal() noexcept;

}  // namespace platform

#endif
