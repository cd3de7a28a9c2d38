// exercicio2's two actions: the directory, and the web address.
#ifndef EXERCICIOS_ACTIONS_H
#define EXERCICIOS_ACTIONS_H

#include "reader.h"

namespace common {

// Creates the directory name in the current working directory, having
// given input's unread bytes back first: the command that makes it on
// Windows shares the program's standard streams. Returns 0 when it was made
// or is a directory already (said on standard error where the platform has
// not said it), 1 with a line on standard error when it cannot be made.
int make_directory(Reader& input, const char* name) noexcept;

// Opens the web address of host (a bare host name, such as www.example.org)
// in the default browser and returns at once, having given input's unread
// bytes back first. Returns 0 when it was handed on, 1 with a line on
// standard error when it could not be.
int open_web_address(Reader& input, const char* host) noexcept;

}  // namespace common

#endif
