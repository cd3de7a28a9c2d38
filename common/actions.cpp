#include "actions.h"

#include "finish.h"
#include "platform.h"
#include "sharing.h"

#include <cstdio>

namespace common {

namespace {

// Whether the platform's command writes at the input's end: where it has the
// program's standard streams and standard output or error shares the
// input's offset.
bool commands_at_input_end() noexcept
{
    return platform::commands_share_streams &&
           (writes_at_input_end(platform::standard_output) || writes_at_input_end(platform::standard_error));
}

}  // namespace

int make_directory(Reader& input, const char* name) noexcept
{
    input.give_back();
    const platform::DirectoryResult result = platform::make_directory(name, commands_at_input_end());
    char what[128];
    if (result.failure.code != 0) {
        (void)std::snprintf(what, sizeof what, "nao foi possivel criar a pasta %s", name);
        report(what, result.failure);
        return 1;
    }
    if (result.already_there) {
        (void)std::snprintf(what, sizeof what, "a pasta %s ja existe", name);
        report(what);
    }
    return 0;
}

int open_web_address(Reader& input, const char* host) noexcept
{
    input.give_back();
    char address[256];
    (void)std::snprintf(address, sizeof address, "%s%s", platform::web_scheme, host);
    const platform::Failure failure = platform::open_web_address(address, commands_at_input_end());
    if (failure.code == 0) {
        return 0;
    }
    const char* opener = platform::web_opener;  // nullptr on Windows alone
    char what[320];
    (void)std::snprintf(what, sizeof what, "nao foi possivel abrir o endereco %s%s%s", address,
                        opener != nullptr ? " com " : "", opener != nullptr ? opener : "");
    report(what, failure);
    return 1;
}

}  // namespace common
