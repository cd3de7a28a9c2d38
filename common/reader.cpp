#include "reader.h"

#include "platform.h"

#include <algorithm>
#include <cstring>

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

// The block of the program's reader of standard input.
Reader::Block standard_input_block;

}  // namespace

Reader::Reader() noexcept
    : Reader(platform::standard_input, platform::read_some, platform::end_of_input_byte, standard_input_block)
{
}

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
    if (end_byte_ != no_end_byte) {
        const void* end_byte = std::memchr(buffer_, end_byte_, static_cast<std::size_t>(count));
        if (end_byte != nullptr) {
            end_ = static_cast<const char*>(end_byte);
            held_ = static_cast<std::size_t>(count - (end_ - buffer_));
            exhausted_ = true;
            return next_ != end_;
        }
    }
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
        // p is at a byte: the first digit, or the first of a refilled block, never empty.
        if (magnitude == 0 && *p == '0') {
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
    if (unread() > 0) {
        platform::give_back(descriptor_, unread());
        next_ = end_;
        held_ = 0;
    }
    exhausted_ = true;
}

void read_five(Reader& reader, std::int32_t (&v)[5]) noexcept
{
    for (std::int32_t& value : v) {
        // cppcheck-suppress useStlAlgorithm
        value = reader.read_int();
    }
}

}  // namespace common
