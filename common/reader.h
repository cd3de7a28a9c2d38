// The integer reader of standard input, and the five-value input built on it.
#ifndef EXERCICIOS_READER_H
#define EXERCICIOS_READER_H

#include <cstddef>
#include <cstdint>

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
// Where the input holds end_byte (Ctrl-Z on Windows, as text mode reads
// it), the input ends there: that byte and all after it stay unread.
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

    // Where a reader keeps the bytes it has taken: too large for a small
    // stack. Aligned for direct I/O, so that a standard input opened with
    // O_DIRECT can be read into it.
    struct alignas(platform::direct_io_alignment) Block {
        char bytes[block_size];
    };

    // An end_byte that no byte equals: the input ends only at its end.
    static constexpr int no_end_byte = -1;

    // Reads standard input into common's own block, in static storage: one
    // such reader per program.
    Reader() noexcept;

    // Reads descriptor with read into block, ending the input at end_byte.
    Reader(int descriptor, ReadFunction read, int end_byte, Block& block) noexcept
        : descriptor_(descriptor), read_(read), end_byte_(end_byte), buffer_(block.bytes)
    {
    }
    // Not copyable: a copy would be a second reader of the same descriptor.
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    std::int32_t read_int() noexcept;
    [[nodiscard]] bool failed() const noexcept { return failed_; }

    // The errno of a read that failed with an error; 0 when none did.
    [[nodiscard]] int read_error() const noexcept { return read_error_; }

    // Bytes taken from the descriptor and not used: those after the last
    // digit of the last number read, or from the byte that stopped a failed
    // read (a sign before it counts as used), end byte and all.
    [[nodiscard]] std::size_t unread() const noexcept { return static_cast<std::size_t>(end_ - next_) + held_; }

    // Hands the unread bytes back to a seekable descriptor, once; the reader
    // then reads as at end of input.
    void give_back() noexcept;

private:
    bool refill() noexcept;
    std::int32_t fail() noexcept;

    int descriptor_;
    ReadFunction read_;
    int end_byte_;
    char* buffer_;
    const char* next_ = buffer_;
    const char* end_ = buffer_;
    std::size_t held_ = 0;    // bytes of the last read from the end byte on
    bool exhausted_ = false;  // end of input, an end byte or a read error was seen
    bool failed_ = false;
    int read_error_ = 0;
};

// Fills v[0] to v[4] with five reads, in order.
void read_five(Reader& reader, std::int32_t (&v)[5]) noexcept;

}  // namespace common

#endif
