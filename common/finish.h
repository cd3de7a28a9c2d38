// The end of every program, and the error lines on standard error.
#ifndef EXERCICIOS_FINISH_H
#define EXERCICIOS_FINISH_H

#include "platform.h"
#include "reader.h"

namespace common {

// Names the program in its error lines; said once, at the top of main.
void set_program_name(const char* name) noexcept;

// Writes "program: what: reason" as one line on standard error, the reason
// worded from failure; without a failure (code 0), "program: what".
void report(const char* what, platform::Failure failure = {}) noexcept;

// The end of every program: settles both standard streams in one place.
// Gives standard input's unread bytes back where it can, then writes
// standard output, closes it, and reports a read error and a write error,
// one line each on standard error, with the reason saved when the failure
// happened. Where standard output or error shares standard input's offset,
// their writes go at the file's end (sharing.h). Returns status when
// nothing failed, otherwise 1.
int finish(Reader& input, int status) noexcept;

}  // namespace common

#endif
