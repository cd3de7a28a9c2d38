#include "common.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>

#include "platform.h"

namespace common {

namespace {

constexpr bool is_space(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// 2^31, the magnitude of the most negative 32-bit value. The magnitude being
// read stops growing there, so it never overflows however many digits follow.
constexpr std::uint64_t magnitude_cap = std::uint64_t{1} << 31U;
constexpr std::uint64_t int32_max = magnitude_cap - 1;

}  // namespace

bool Reader::refill() noexcept
{
    if (exhausted_) {
        return false;  // never ask again: on a terminal that would wait for more
    }
    const std::ptrdiff_t count = platform::read_some(stream_, buffer_, buffer_size);
    if (count <= 0) {
        exhausted_ = true;
        return false;
    }
    next_ = buffer_;
    end_ = buffer_ + count;
    return true;
}

std::int32_t Reader::fail() noexcept
{
    failed_ = true;
    return 0;
}

std::int32_t Reader::read_int() noexcept
{
    if (failed_) {
        return 0;
    }
    for (;;) {
        while (next_ != end_ && is_space(*next_)) {
            ++next_;
        }
        if (next_ != end_) {
            break;
        }
        if (!refill()) {
            return fail();
        }
    }

    bool negative = false;
    if (*next_ == '-' || *next_ == '+') {
        negative = *next_ == '-';
        ++next_;
        if (next_ == end_ && !refill()) {
            return fail();
        }
    }
    if (!is_digit(*next_)) {
        return fail();
    }

    std::uint64_t magnitude = 0;
    do {
        if (magnitude == 0) {
            while (next_ != end_ && *next_ == '0') {  // leading zeros add nothing
                ++next_;
            }
        }
        while (next_ != end_ && is_digit(*next_)) {
            const auto digit = static_cast<std::uint64_t>(*next_ - '0');
            magnitude = std::min(magnitude * 10 + digit, magnitude_cap);
            ++next_;
        }
    } while (next_ == end_ && refill());

    if (negative) {
        return static_cast<std::int32_t>(0U - static_cast<std::uint32_t>(magnitude));
    }
    return static_cast<std::int32_t>(std::min(magnitude, int32_max));
}

void read_five(Reader& reader, std::int32_t (&v)[5]) noexcept
{
    std::generate(std::begin(v), std::end(v), [&reader] { return reader.read_int(); });  // in order
}

void write_value_line(std::FILE* out, std::int32_t value) noexcept
{
    char text[16];  // "-2147483648\n" is the longest line
    char* end = std::to_chars(text, text + sizeof text - 1, value).ptr;
    *end++ = '\n';
    std::fwrite(text, 1, static_cast<std::size_t>(end - text), out);
}

void write_message_line(std::FILE* out, const char* text) noexcept
{
    std::fputs(text, out);
    std::fputc('\n', out);
}

int finish_output(const char* program, int status) noexcept
{
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (flushed && std::ferror(stdout) == 0) {
        return status;
    }
    if (!flushed && error != 0) {
        std::fprintf(stderr, "%s: erro ao escrever na saida padrao: %s\n", program, std::strerror(error));
    } else {
        std::fprintf(stderr, "%s: erro ao escrever na saida padrao\n", program);
    }
    return 1;
}

}  // namespace common
