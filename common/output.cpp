#include "output.h"

#include "sharing.h"

#include <charconv>
#include <cstring>

namespace common {

namespace {

// The output gathered until finish(): a few short lines, written together.
char output[512];
std::size_t output_size = 0;

// The first write to standard output that failed, if one did: its reason is
// the one reported.
platform::Failure write_failure;

void keep_first(platform::Failure failure) noexcept
{
    if (write_failure.code == 0) {
        write_failure = failure;
    }
}

// Writes text to standard output now, keeping the first failure.
void write_now(const char* text, std::size_t size) noexcept
{
    keep_first(platform::write_output(text, size, writes_at_input_end(platform::standard_output)));
}

void gather(const char* text, std::size_t size) noexcept
{
    if (size > sizeof output - output_size) {
        (void)flush_output();  // its failure is kept for finish()
    }
    if (size > sizeof output) {
        write_now(text, size);  // too long to gather
        return;
    }
    std::memcpy(output + output_size, text, size);
    output_size += size;
}

}  // namespace

void write_value_line(std::int32_t value) noexcept
{
    char text[16];  // "-2147483648\n" is the longest line
    char* end = std::to_chars(text, text + sizeof text - 1, value).ptr;
    *end++ = '\n';
    gather(text, static_cast<std::size_t>(end - text));
}

void write_message_line(const char* text) noexcept
{
    gather(text, std::strlen(text));
    gather("\n", 1);
}

void write_text(const char* latin1) noexcept { gather(latin1, std::strlen(latin1)); }

bool flush_output() noexcept
{
    if (output_size > 0) {
        write_now(output, output_size);
        output_size = 0;
    }
    return write_failure.code == 0;
}

platform::Failure close_output() noexcept
{
    (void)flush_output();
    keep_first(platform::close_output());
    return write_failure;
}

}  // namespace common
