// libFuzzer target: arbitrary bytes through the reader, cut into reads as
// the fuzzer chooses, held to the model of tests/unit/reader_model.h.
//
// The first byte of an input says how its reads go: its low three bits are
// how many chunk sizes follow it (none: every read takes all it may), bit 6
// makes Ctrl-Z the end byte, and the top bit ends the input with a read error
// instead of end of input. Each chunk-size byte b lets one read return b + 1
// bytes, in turn and over again. The rest of the input is what the reader
// reads.
//
// Checks that after each of seven reads the value, the failed state, the
// read error and the bytes left unread are the model's, that the reader
// makes the model's calls and none after the end, an end byte or an error,
// and that a value line written for any value read reads back as that value.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "output.h"
#include "platform.h"
#include "reader.h"
#include "reader_model.h"

namespace {

void expect(bool condition, const char* what)
{
    if (!condition) {
        (void)std::fprintf(stderr, "fuzz_reader: %s\n", what);  // about to abort either way
        std::abort();
    }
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
    const std::uint8_t* const chunks = data + 1;
    reader_model::Input input;
    input.bytes.assign(reinterpret_cast<const char*>(data + 1 + chunk_count), size - 1 - chunk_count);
    input.end_error = (data[0] & 0x80U) != 0 ? EIO : 0;
    input.end_byte = (data[0] & 0x40U) != 0 ? 0x1A : common::Reader::no_end_byte;
    std::vector<std::size_t> cuts;
    for (std::size_t total = 0, k = 0; chunk_count > 0 && total < input.bytes.size(); ++k) {
        cuts.push_back(chunks[k % chunk_count] + std::size_t{1});
        total += cuts.back();
    }
    input.cuts = reader_model::covering(cuts, input.bytes.size());

    const reader_model::Outcome expected = reader_model::model(input);
    const reader_model::Outcome got = reader_model::run(input, block, '\0');
    if (!(got == expected)) {
        (void)std::fprintf(stderr, "fuzz_reader: the reader and the model differ\nmodel:\n%sreader:\n%s",
                           reader_model::describe(expected).c_str(), reader_model::describe(got).c_str());
        std::abort();
    }
    for (const reader_model::State& state : got.after) {
        check_value_line_round_trip(state.value);
    }
    return 0;
}
