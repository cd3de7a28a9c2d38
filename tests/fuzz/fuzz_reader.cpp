// libFuzzer target: arbitrary bytes through the five-value input.
//
// Checks that the reader agrees with a second, deliberately simple reading of
// the same bytes, that a failure is sticky, and that a value line written for
// any value read reads back as that value.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <system_error>

#include "common.h"

namespace {

void expect(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_reader: %s\n", what);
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

std::FILE* file_holding(const void* data, std::size_t size)
{
    std::FILE* file = std::tmpfile();
    expect(file != nullptr && std::fwrite(data, 1, size, file) == size && std::fflush(file) == 0,
           "a temporary file for the input");
    std::rewind(file);
    return file;
}

void check_value_line_round_trip(std::int32_t value)
{
    std::FILE* file = std::tmpfile();
    expect(file != nullptr, "a temporary file for the value line");
    common::write_value_line(file, value);
    std::fflush(file);
    std::rewind(file);
    {
        common::Reader reader(file);
        expect(reader.read_int() == value && !reader.failed(), "a value line reads back as its value");
        (void)reader.read_int();
        expect(reader.failed(), "a value line holds one number and nothing more");
    }
    std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const SimpleReading expected = simple_reading(data, size);

    std::int32_t values[reads];
    std::FILE* input = file_holding(data, size);
    {
        common::Reader reader(input);
        std::int32_t v[5];
        common::read_five(reader, v);
        std::copy(std::begin(v), std::end(v), values);
        expect(reader.failed() == (expected.failed_at < 5), "failed state after five reads");
        for (int k = 5; k < reads; ++k) {
            values[k] = reader.read_int();
            expect(reader.failed() == (k >= expected.failed_at), "failed state after a later read");
        }
    }
    std::fclose(input);

    for (int k = 0; k < reads; ++k) {
        // Past the first failure every read gives 0.
        const std::int32_t want = k < expected.failed_at ? expected.values[k] : 0;
        if (values[k] != want) {
            std::fprintf(stderr, "read %d gave %d, the simple reading %d\n", k, values[k], want);
            std::abort();
        }
        check_value_line_round_trip(values[k]);
    }
    return 0;
}
