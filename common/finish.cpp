#include "finish.h"

#include "output.h"
#include "sharing.h"

#include <algorithm>
#include <cstdio>

namespace common {

namespace {

// The program's name, said at the start of each error line.
const char* program_name = "";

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

}  // namespace

void set_program_name(const char* name) noexcept { program_name = name; }

void report(const char* what, platform::Failure failure) noexcept
{
    // A line too long for its buffer is cut, and still ends in a line feed.
    char line[512];
    char text[64];
    const int length = failure.code != 0
                           ? std::snprintf(line, sizeof line, "%s: %s: %s\n", program_name, what, reason(failure, text))
                           : std::snprintf(line, sizeof line, "%s: %s\n", program_name, what);
    if (length <= 0) {
        return;  // a guard: only a multibyte conversion can fail, and there is none
    }
    const std::size_t size = std::min(static_cast<std::size_t>(length), sizeof line - 1);
    line[size - 1] = '\n';
    platform::write_error_line(line, size, writes_at_input_end(platform::standard_error));
}

int finish(Reader& input, int status) noexcept
{
    // Unread input goes back before the output is written, so that a program
    // killed in its write (SIGPIPE, SIGXFSZ) has lost nothing for the next
    // reader; the error lines follow the output.
    input.give_back();
    const platform::Failure write_failure = close_output();
    if (input.read_error() != 0) {
        report("erro ao ler a entrada padrao", {input.read_error()});
        status = 1;
    }
    if (write_failure.code != 0) {
        report("erro ao escrever na saida padrao", write_failure);
        status = 1;
    }
    platform::hold_own_console();
    return status;
}

}  // namespace common
