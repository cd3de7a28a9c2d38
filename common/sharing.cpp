/*
 * Keeps the platform's first answer for each stream until the program ends, so a later redirection
 * does not change it.
 */
#include "sharing.h"

#include "platform.h"

namespace common {

namespace {

enum class Sharing { unknown, no, yes };

Sharing output_sharing = Sharing::unknown;
Sharing error_sharing = Sharing::unknown;

}  // namespace

bool writes_at_input_end(int descriptor) noexcept
{
    // Any descriptor other than standard output uses standard error's slot.
    Sharing& sharing = descriptor == platform::standard_output ? output_sharing : error_sharing;
    if (sharing == Sharing::unknown) {
        sharing = platform::shares_input_offset(descriptor) ? Sharing::yes : Sharing::no;
    }
    return sharing == Sharing::yes;
}

}  // namespace common
