#include "common.h"

#include "platform.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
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

// The program's name, said at the start of each error line.
const char* program_name = "";

// The output gathered until finish(): a few short lines, written together.
char output[512];
std::size_t output_size = 0;

// The first write to standard output that failed, if one did: its reason is
// the one reported.
platform::Failure write_failure;

// Whether a descriptor shares standard input's offset, asked once, at its
// first write: its writes then go at the file's end, so that the input
// stays whole and the next reader of it starts right after the last number
// used (man exercicios, ONE FILE AS INPUT AND OUTPUT).
enum class Sharing { unknown, no, yes };

bool at_input_end(Sharing& sharing, int descriptor) noexcept
{
    if (sharing == Sharing::unknown) {
        sharing = platform::shares_input_offset(descriptor) ? Sharing::yes : Sharing::no;
    }
    return sharing == Sharing::yes;
}

Sharing output_sharing = Sharing::unknown;
Sharing error_sharing = Sharing::unknown;

void keep_first(platform::Failure failure) noexcept
{
    if (write_failure.code == 0) {
        write_failure = failure;
    }
}

// Writes text to standard output now, keeping the first failure.
void write_now(const char* text, std::size_t size) noexcept
{
    keep_first(platform::write_output(text, size, at_input_end(output_sharing, platform::standard_output)));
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

// Writes "program: what: reason" (or "program: what") as one line on
// standard error; a line too long for its buffer is cut, and still ends it.
void report(const char* what, const char* reason) noexcept
{
    char line[512];
    const int length = reason != nullptr ? std::snprintf(line, sizeof line, "%s: %s: %s\n", program_name, what, reason)
                                         : std::snprintf(line, sizeof line, "%s: %s\n", program_name, what);
    if (length <= 0) {
        return;  // a guard: only a multibyte conversion can fail, and there is none
    }
    const std::size_t size = std::min(static_cast<std::size_t>(length), sizeof line - 1);
    line[size - 1] = '\n';
    platform::write_error_line(line, size, at_input_end(error_sharing, platform::standard_error));
}

// The reason for a failure, as the user reads it. Only Windows has commands
// that fail with a status.
const char* reason(platform::Failure failure, char (&text)[64]) noexcept
{
    if (failure.command == nullptr) {
        return platform::describe(failure);
    }
    (void)std::snprintf(text, sizeof text, "%s terminou com o estado %d", failure.command, failure.code);
    return text;
}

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

int make_directory(Reader& input, const char* name) noexcept
{
    input.give_back();
    const platform::DirectoryResult result = platform::make_directory(name);
    char what[128];
    if (result.failure.code != 0) {
        (void)std::snprintf(what, sizeof what, "nao foi possivel criar a pasta %s", name);
        char text[64];
        report(what, reason(result.failure, text));
        return 1;
    }
    if (result.already_there) {
        (void)std::snprintf(what, sizeof what, "a pasta %s ja existe", name);
        report(what, nullptr);
    }
    return 0;
}

int open_web_address(Reader& input, const char* host) noexcept
{
    input.give_back();
    char address[256];
    (void)std::snprintf(address, sizeof address, "%s%s", platform::web_scheme, host);
    const platform::Failure failure = platform::open_web_address(address);
    if (failure.code == 0) {
        return 0;
    }
    const char* opener = platform::web_opener;  // nullptr on Windows alone
    char what[320];
    (void)std::snprintf(what, sizeof what, "nao foi possivel abrir o endereco %s%s%s", address,
                        opener != nullptr ? " com " : "", opener != nullptr ? opener : "");
    char text[64];
    report(what, reason(failure, text));
    return 1;
}

void set_program_name(const char* name) noexcept { program_name = name; }

int finish(Reader& input, int status) noexcept
{
    // Unread input goes back before the output is written, so that a program
    // killed in its write (SIGPIPE, SIGXFSZ) has lost nothing for the next
    // reader. Where standard output or error shares the input's offset
    // (prog <> f >&0), what is written goes at the file's end (at_input_end):
    // the file ends as the whole input, then the output, then any error lines.
    input.give_back();
    (void)flush_output();  // its failure is in write_failure
    keep_first(platform::close_output());
    char text[64];
    if (input.read_error() != 0) {
        report("erro ao ler a entrada padrao", reason({input.read_error()}, text));
        status = 1;
    }
    if (write_failure.code != 0) {
        report("erro ao escrever na saida padrao", reason(write_failure, text));
        status = 1;
    }
    platform::hold_own_console();
    return status;
}

}  // namespace common
