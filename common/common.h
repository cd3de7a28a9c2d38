// Console input and output shared by the five programs.
#ifndef EXERCICIOS_COMMON_H
#define EXERCICIOS_COMMON_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace common {

// Reads decimal integers from a stream, one at a time.
//
// A read skips white space (space, \t, \n, \v, \f, \r), takes an optional
// sign directly followed by decimal digits, and clamps a number outside the
// 32-bit range to the nearest bound. A read that finds no number (end of
// input, a sign without digits, any other byte) gives 0 and puts the reader
// in a failed state: every later read gives 0 at once, without consuming or
// waiting for anything.
//
// The reader takes bytes from the stream's descriptor in blocks, as much as
// is there at each call, so it must be the stream's only reader.
class Reader {
public:
    // cppcheck-suppress uninitMemberVar ; buffer_ is filled by refill() before any byte is read
    explicit Reader(std::FILE* stream) noexcept : stream_(stream) {}
    Reader(const Reader&) = delete;  // next_ and end_ point into buffer_
    Reader& operator=(const Reader&) = delete;

    std::int32_t read_int() noexcept;
    [[nodiscard]] bool failed() const noexcept { return failed_; }

private:
    bool refill() noexcept;
    std::int32_t fail() noexcept;

    static constexpr std::size_t buffer_size = std::size_t{64} * 1024;

    std::FILE* stream_;
    const char* next_ = buffer_;
    const char* end_ = buffer_;
    bool exhausted_ = false;  // end of input or a read error was seen
    bool failed_ = false;
    char buffer_[buffer_size];  // filled by refill() before any byte is read
};

// Fills v[0] to v[4] with five reads, in order.
void read_five(Reader& reader, std::int32_t (&v)[5]) noexcept;

// Writes value as decimal digits with a leading '-' when negative, then '\n'.
void write_value_line(std::FILE* out, std::int32_t value) noexcept;

// Writes text followed by '\n' to standard output.
void write_message_line(const char* text) noexcept;

// 32-bit two's complement addition that wraps on overflow.
constexpr std::int32_t wrapping_add(std::int32_t a, std::int32_t b) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Flushes standard output and checks that everything written reached it.
// Returns status when it did; otherwise writes "<program>: erro ao escrever na
// saida padrao" to standard error and returns 1.
int finish_output(const char* program, int status) noexcept;

}  // namespace common

#endif
