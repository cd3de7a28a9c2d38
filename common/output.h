// The programs' lines on standard output: gathered in a small buffer and
// written together by finish(), or by flush_output().
#ifndef EXERCICIOS_OUTPUT_H
#define EXERCICIOS_OUTPUT_H

#include <cstdint>

#include "platform.h"

namespace common {

// Writes value as decimal digits with a leading '-' when negative, then '\n'.
void write_value_line(std::int32_t value) noexcept;

// Writes text followed by '\n'.
void write_message_line(const char* text) noexcept;

// Writes Latin-1 text without a line feed; a terminal or console that shows
// other text gets it converted.
void write_text(const char* latin1) noexcept;

// Writes what has been gathered so far. Returns false when this or an
// earlier write failed; finish() reports the first failure.
bool flush_output() noexcept;

// Writes what is left, then closes standard output, so that a failure that
// a file system reports only at close is seen. Returns the first failure of
// a write or of the close (code 0 when none failed).
platform::Failure close_output() noexcept;

}  // namespace common

#endif
