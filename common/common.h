// Console input and output shared by the five programs.
#ifndef EXERCICIOS_COMMON_H
#define EXERCICIOS_COMMON_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform.h"

namespace common {

// Reads decimal integers from a descriptor, one at a time.
//
// A read skips white space (space, \t, \n, \v, \f, \r), takes an optional
// sign directly followed by decimal digits, and clamps a number outside the
// 32-bit range to the nearest bound. A read that finds no number (end of
// input, a sign without digits, any other byte) gives 0 and puts the reader
// in a failed state: every later read gives 0 at once, without consuming or
// waiting for anything. A read error ends the input as end of input does,
// and is kept for the end of the program.
//
// The reader takes bytes from the descriptor in blocks, as much as is there
// at each call, so it must be the descriptor's only reader; give_back()
// returns what it took and did not use.
class Reader {
public:
    // How the reader gets its bytes; platform::read_some in the programs.
    using ReadFunction = std::ptrdiff_t (*)(int descriptor, char* buffer, std::size_t size) noexcept;

    // The most asked of one read.
    static constexpr std::size_t block_size = std::size_t{64} * 1024;

    // cppcheck-suppress uninitMemberVar ; buffer_ is filled by refill() before any byte is read
    explicit Reader(int descriptor, ReadFunction read = platform::read_some) noexcept
        : descriptor_(descriptor), read_(read)
    {
    }
    Reader(const Reader&) = delete;  // next_ and end_ point into buffer_
    Reader& operator=(const Reader&) = delete;

    std::int32_t read_int() noexcept;
    [[nodiscard]] bool failed() const noexcept { return failed_; }

    // The errno of a read that failed with an error; 0 when none did.
    [[nodiscard]] int read_error() const noexcept { return read_error_; }

    // Bytes taken from the descriptor and not used: those after the last
    // digit of the last number read, or from the byte that stopped a failed
    // read (a sign before it counts as used).
    [[nodiscard]] std::size_t unread() const noexcept { return static_cast<std::size_t>(end_ - next_); }

    // Hands the unread bytes back to a seekable descriptor, once; the reader
    // then reads as at end of input.
    void give_back() noexcept;

private:
    bool refill() noexcept;
    std::int32_t fail() noexcept;

    int descriptor_;
    ReadFunction read_;
    const char* next_ = buffer_;
    const char* end_ = buffer_;
    bool exhausted_ = false;  // end of input or a read error was seen
    bool failed_ = false;
    int read_error_ = 0;
    char buffer_[block_size];  // filled by refill() before any byte is read
};

// Fills v[0] to v[4] with five reads, in order.
void read_five(Reader& reader, std::int32_t (&v)[5]) noexcept;

// Writes value as decimal digits with a leading '-' when negative, then '\n'.
void write_value_line(std::FILE* out, std::int32_t value) noexcept;

// Writes text followed by '\n' to standard output.
void write_message_line(const char* text) noexcept;

// Writes Latin-1 text, without a line feed, to standard output so that it
// shows right on a terminal or console too.
void write_text(const char* latin1) noexcept;

// 32-bit two's complement addition that wraps on overflow.
constexpr std::int32_t wrapping_add(std::int32_t a, std::int32_t b) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// The end of every program: settles both standard streams in one place.
// Gives standard input's unread bytes back where it can, flushes standard
// output, then reports a read error and a write error, in that order, one
// line each on standard error behind "program: ", with the reason saved when
// the failure happened. Returns status when nothing failed, otherwise 1.
int finish(const char* program, Reader& input, int status) noexcept;

}  // namespace common

#endif
