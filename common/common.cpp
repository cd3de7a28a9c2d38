#include "common.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>

namespace common {

namespace {

constexpr bool is_space(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Skips the byte at p and the run of the same byte after it, eight bytes at a
// time while it can: long runs of blanks or zeros cost little per byte.
const char* skip_run(const char* p, const char* end) noexcept
{
    const char c = *p;
    const std::uint64_t eight_of_c = UINT64_C(0x0101010101010101) * static_cast<unsigned char>(c);
    while (end - p >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, sizeof word);
        if (word != eight_of_c) {
            break;
        }
        p += 8;
    }
    while (p != end && *p == c) {
        ++p;
    }
    return p;
}

// 2^31, the magnitude of the most negative 32-bit value. The magnitude being
// read stops growing there, so it never overflows however many digits follow.
constexpr std::uint64_t magnitude_cap = std::uint64_t{1} << 31U;
constexpr std::uint64_t int32_max = magnitude_cap - 1;

// The first write to standard output that failed, if one did: its reason is
// the true one, whatever a later flush says.
platform::Failure first_write_failure;

void note_write_failure(platform::Failure failure) noexcept
{
    if (first_write_failure.code == 0) {
        first_write_failure = failure;
    }
}

}  // namespace

bool Reader::refill() noexcept
{
    if (exhausted_) {
        return false;  // never ask again: on a terminal that would wait for more
    }
    // Called only when every byte of the block is used, so that nothing is
    // lost when the read ends the input.
    const std::ptrdiff_t count = read_(descriptor_, buffer_, block_size);
    if (count <= 0) {
        if (count < 0) {
            read_error_ = platform::errno_failure().code;
        }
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
    // The scans work on a local copy of next_: a store through this-> on every
    // byte would keep the compiler from holding it in a register.
    for (;;) {
        const char* p = next_;
        while (p != end_ && is_space(*p)) {
            p = skip_run(p, end_);
        }
        next_ = p;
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
        return fail();  // next_ stays on the byte that stopped the read
    }

    std::uint64_t magnitude = 0;
    do {
        const char* p = next_;
        const char* const end = end_;
        if (magnitude == 0 && p != end && *p == '0') {
            p = skip_run(p, end);  // leading zeros add nothing
        }
        while (p != end && is_digit(*p)) {
            const auto digit = static_cast<std::uint64_t>(*p - '0');
            magnitude = std::min(magnitude * 10 + digit, magnitude_cap);
            ++p;
        }
        next_ = p;
    } while (next_ == end_ && refill());

    if (negative) {
        return static_cast<std::int32_t>(0U - static_cast<std::uint32_t>(magnitude));
    }
    return static_cast<std::int32_t>(std::min(magnitude, int32_max));
}

void Reader::give_back() noexcept
{
    if (next_ != end_) {
        platform::give_back(descriptor_, unread());
        next_ = end_;
    }
    exhausted_ = true;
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
    const auto length = static_cast<std::size_t>(end - text);
    if (std::fwrite(text, 1, length, out) != length) {
        note_write_failure(platform::errno_failure());
    }
}

void write_message_line(const char* text) noexcept
{
    if (std::puts(text) == EOF) {
        note_write_failure(platform::errno_failure());
    }
}

void write_text(const char* latin1) noexcept
{
    const platform::Failure failure = platform::write_text(latin1);
    if (failure.code != 0) {
        note_write_failure(failure);
    }
}

int finish(const char* program, Reader& input, int status) noexcept
{
    input.give_back();
    platform::Failure write_failure = first_write_failure;
    if (std::fflush(stdout) != 0 && write_failure.code == 0) {
        write_failure = platform::errno_failure();
    }
    if (write_failure.code == 0 && std::ferror(stdout) != 0) {
        write_failure = {EIO};  // a write failed where nothing kept its reason
    }
    if (input.read_error() != 0) {
        platform::report(program, "erro ao ler a entrada padrao", platform::describe({input.read_error()}));
        status = 1;
    }
    if (write_failure.code != 0) {
        platform::report(program, "erro ao escrever na saida padrao", platform::describe(write_failure));
        status = 1;
    }
    return status;
}

}  // namespace common
