// libFuzzer target: arbitrary bytes through the five-value input, cut into
// reads as the fuzzer chooses.
//
// The first byte of an input says how its reads go: its low three bits are
// how many chunk sizes follow it (none: every read takes all it may), and its
// top bit ends the input with a read error instead of end of input. Each
// chunk-size byte b lets one read return at most b + 1 bytes, in turn. The
// rest of the input is what the reader reads.
//
// Checks that the reader agrees with a second, deliberately simple reading of
// the same bytes, that a failure is sticky, that the reader stops exactly
// where the simple reading stops (what it gives back), that it never reads
// again after the end or an error, and that a value line written for any
// value read reads back as that value.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <system_error>

#include <unistd.h>

#include "common.h"

namespace {

void expect(bool condition, const char* what)
{
    if (!condition) {
        (void)std::fprintf(stderr, "fuzz_reader: %s\n", what);  // about to abort either way
        std::abort();
    }
}

constexpr int reads = 7;  // the five, and two more past them

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The same reads done plainly over the whole input: a token is an optional
// sign and digits, converted by std::from_chars and clamped to 32 bits.
struct SimpleReading {
    std::int32_t values[reads] = {};
    int failed_at = reads;  // index of the first read that fails
    std::size_t used = 0;   // bytes used: up to the last digit, or the byte that stopped a failed read
};

SimpleReading simple_reading(const std::uint8_t* data, std::size_t size)
{
    SimpleReading result;
    std::size_t pos = 0;
    for (int k = 0; k < reads; ++k) {
        while (pos < size && is_space(data[pos])) {
            ++pos;
        }
        const std::size_t start = pos;
        if (pos < size && (data[pos] == '+' || data[pos] == '-')) {
            ++pos;
        }
        const std::size_t digits = pos;
        while (pos < size && is_digit(data[pos])) {
            ++pos;
        }
        result.used = pos;
        if (digits == pos) {
            result.failed_at = k;
            return result;
        }
        const bool negative = data[start] == '-';
        // from_chars takes a leading '-' but no '+'.
        const char* first = reinterpret_cast<const char*>(data + (negative ? start : digits));
        const char* last = reinterpret_cast<const char*>(data + pos);
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(first, last, value);
        expect(end == last || error == std::errc::result_out_of_range, "from_chars takes the whole token");
        if (error == std::errc::result_out_of_range) {
            value = negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
        }
        result.values[k] = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    }
    return result;
}

// The input as a stand-in for the platform read delivers it.
struct Delivery {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t delivered = 0;
    const std::uint8_t* chunks = nullptr;
    std::size_t chunk_count = 0;
    std::size_t next_chunk = 0;
    bool ends_in_error = false;
    bool ended = false;
};
Delivery delivery;

std::ptrdiff_t delivering_read(int /*descriptor*/, char* buffer, std::size_t size) noexcept
{
    expect(!delivery.ended, "a read after the end of input or a read error");
    expect(size > 0, "a read of no bytes");
    if (delivery.delivered == delivery.size) {
        delivery.ended = true;
        if (delivery.ends_in_error) {
            errno = EIO;
            return -1;
        }
        return 0;
    }
    std::size_t count = std::min(size, delivery.size - delivery.delivered);
    if (delivery.chunk_count > 0) {
        count = std::min<std::size_t>(count, delivery.chunks[delivery.next_chunk++ % delivery.chunk_count] + 1U);
    }
    std::memcpy(buffer, delivery.data + delivery.delivered, count);
    delivery.delivered += count;
    return static_cast<std::ptrdiff_t>(count);
}

common::Reader::Block block;

// A value line written to standard output, a pipe for the while, reads back
// from the pipe as that value and nothing more.
void check_value_line_round_trip(std::int32_t value)
{
    int fds[2];
    expect(pipe(fds) == 0, "a pipe for the value line");
    const int saved = dup(STDOUT_FILENO);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    common::write_value_line(value);
    const bool flushed = common::flush_output();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    expect(flushed, "the value line is written");
    {
        common::Reader reader(fds[0], platform::read_some, common::Reader::no_end_byte, block);
        expect(reader.read_int() == value && !reader.failed(), "a value line reads back as its value");
        (void)reader.read_int();
        expect(reader.failed(), "a value line holds one number and nothing more");
    }
    close(fds[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::size_t chunk_count = std::min<std::size_t>(data[0] & 7U, size - 1);
    delivery = {};
    delivery.ends_in_error = (data[0] & 0x80U) != 0;
    delivery.chunks = data + 1;
    delivery.chunk_count = chunk_count;
    delivery.data = data + 1 + chunk_count;
    delivery.size = size - 1 - chunk_count;

    const SimpleReading expected = simple_reading(delivery.data, delivery.size);

    std::int32_t values[reads];
    {
        common::Reader reader(-1, delivering_read, common::Reader::no_end_byte, block);
        std::int32_t v[5];
        common::read_five(reader, v);
        std::copy(std::begin(v), std::end(v), values);
        expect(reader.failed() == (expected.failed_at < 5), "failed state after five reads");
        for (int k = 5; k < reads; ++k) {
            values[k] = reader.read_int();
            expect(reader.failed() == (k >= expected.failed_at), "failed state after a later read");
        }
        expect(delivery.delivered - reader.unread() == expected.used, "the reader stops where the input is used");
        expect(reader.read_error() == (delivery.ended && delivery.ends_in_error ? EIO : 0),
               "a read error is kept, and only a read error");
    }

    for (int k = 0; k < reads; ++k) {
        // Past the first failure every read gives 0.
        const std::int32_t want = k < expected.failed_at ? expected.values[k] : 0;
        if (values[k] != want) {
            (void)std::fprintf(stderr, "read %d gave %d, the simple reading %d\n", k, values[k], want);  // likewise
            std::abort();
        }
        check_value_line_round_trip(values[k]);
    }
    return 0;
}
