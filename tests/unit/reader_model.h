// A plain model of common::Reader, byte by byte over the whole input, and a
// stand-in read that delivers the same input in given cuts, so that the two
// can be compared after every read.
#ifndef EXERCICIOS_READER_MODEL_H
#define EXERCICIOS_READER_MODEL_H

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "reader.h"

namespace reader_model {

// The five reads and two more past them.
constexpr int reads = 7;

// An input and how it is delivered.
struct Input {
    std::string bytes;
    // The sizes of the reads that deliver bytes, in turn, each 1 to
    // block_size, together exactly bytes.size(): see covering().
    std::vector<std::size_t> cuts;
    int end_error = 0;  // the errno of the read after the last byte; 0: it is end of input
    int end_byte = common::Reader::no_end_byte;
};

// cuts made fit an input of size bytes: each at most a block, the last one
// shortened or dropped where they overrun, reads of a whole block added
// where they fall short.
inline std::vector<std::size_t> covering(const std::vector<std::size_t>& cuts, std::size_t size)
{
    std::vector<std::size_t> fitted;
    std::size_t total = 0;
    for (std::size_t cut : cuts) {
        cut = std::min({cut, common::Reader::block_size, size - total});
        if (cut == 0) {
            continue;
        }
        fitted.push_back(cut);
        total += cut;
    }
    while (total < size) {
        fitted.push_back(std::min(common::Reader::block_size, size - total));
        total += fitted.back();
    }
    return fitted;
}

// What the reader shows after one read.
struct State {
    std::int32_t value = 0;
    bool failed = false;
    int read_error = 0;
    std::size_t unread = 0;

    bool operator==(const State&) const = default;
};

struct Outcome {
    std::array<State, reads> after{};
    std::size_t calls = 0;            // calls of the read function
    std::size_t calls_after_end = 0;  // of those, calls after the end, an end byte or an error was delivered

    bool operator==(const Outcome&) const = default;
};

inline bool is_blank(char c) { return std::string_view(" \t\n\v\f\r").find(c) != std::string_view::npos; }

inline bool is_digit(char c) { return std::string_view("0123456789").find(c) != std::string_view::npos; }

// A number from its sign and its digits less any leading zeros: beyond ten
// digits it is past either bound, and up to ten it fits 64 bits.
inline std::int32_t saturated(bool negative, const std::string& digits)
{
    constexpr std::int64_t lowest = INT32_MIN;
    constexpr std::int64_t highest = INT32_MAX;
    if (digits.size() > 10) {
        return static_cast<std::int32_t>(negative ? lowest : highest);
    }
    const std::int64_t magnitude =
        std::accumulate(digits.begin(), digits.end(), std::int64_t{0},
                        [](std::int64_t sum, char digit) { return sum * 10 + (digit - '0'); });
    return static_cast<std::int32_t>(std::clamp(negative ? -magnitude : magnitude, lowest, highest));
}

// The reads over the input as a whole. After each, what the reader has
// taken follows from the byte that decided it (the one after the number's
// last digit, or the one that stopped a failed read), the reader reading
// again only when it has used every byte it holds: it has taken the reads
// up to the one that holds that byte, or every read and the one that ended
// the input when the decision was made at its end.
inline Outcome model(const Input& input)
{
    const std::string& bytes = input.bytes;
    std::size_t end = bytes.size();
    if (input.end_byte != common::Reader::no_end_byte) {
        end = std::min(end, bytes.find(static_cast<char>(input.end_byte)));
    }
    const bool end_byte_seen = end < bytes.size();

    Outcome outcome;
    std::size_t pos = 0;
    bool failed = false;
    for (State& state : outcome.after) {
        if (!failed) {
            while (pos < end && is_blank(bytes[pos])) {
                ++pos;
            }
            bool negative = false;
            if (pos < end && (bytes[pos] == '+' || bytes[pos] == '-')) {
                negative = bytes[pos] == '-';
                ++pos;  // used, even when no digit follows
            }
            if (pos == end || !is_digit(bytes[pos])) {
                failed = true;
            } else {
                std::string digits;
                for (; pos < end && is_digit(bytes[pos]); ++pos) {
                    if (!digits.empty() || bytes[pos] != '0') {
                        digits += bytes[pos];
                    }
                }
                state.value = saturated(negative, digits);
            }
        }
        state.failed = failed;
        if (pos < end || end_byte_seen) {
            std::size_t taken = 0;
            std::size_t calls = 0;
            while (taken <= pos) {
                taken += input.cuts[calls++];
            }
            state.unread = taken - pos;
            outcome.calls = calls;
        } else {
            state.read_error = input.end_error;
            outcome.calls = input.cuts.size() + 1;
        }
    }
    return outcome;
}

// The stand-in read's state: a read function is a plain function, so it is
// kept here.
struct Delivery {
    const Input* input = nullptr;
    std::size_t delivered = 0;
    std::size_t next_cut = 0;
    std::size_t into_cut = 0;  // bytes of the next cut already delivered by a smaller read
    bool ended = false;        // the end, an end byte or an error has been delivered
    bool end_byte_delivered = false;
    std::size_t calls = 0;
    std::size_t calls_after_end = 0;
};
inline Delivery delivery;

inline std::ptrdiff_t delivering_read(int /*descriptor*/, char* buffer, std::size_t size) noexcept
{
    ++delivery.calls;
    if (delivery.ended) {
        ++delivery.calls_after_end;
        return 0;
    }
    const Input& input = *delivery.input;
    if (delivery.next_cut == input.cuts.size()) {
        delivery.ended = true;
        if (input.end_error != 0) {
            errno = input.end_error;
            return -1;
        }
        return 0;
    }
    const std::size_t count = std::min(size, input.cuts[delivery.next_cut] - delivery.into_cut);
    std::memcpy(buffer, input.bytes.data() + delivery.delivered, count);
    delivery.delivered += count;
    delivery.into_cut += count;
    if (delivery.into_cut == input.cuts[delivery.next_cut]) {
        ++delivery.next_cut;
        delivery.into_cut = 0;
    }
    if (input.end_byte != common::Reader::no_end_byte && std::memchr(buffer, input.end_byte, count) != nullptr) {
        delivery.ended = true;
        delivery.end_byte_delivered = true;
    }
    return static_cast<std::ptrdiff_t>(count);
}

// The reader's own outcome on input, with block as its block. The block is
// first filled with fill, a byte that no input holds, so that a scan past
// what a read delivered finds the same bytes on every run.
inline Outcome run(const Input& input, common::Reader::Block& block, char fill)
{
    std::memset(block.bytes, fill, sizeof block.bytes);
    delivery = {};
    delivery.input = &input;
    Outcome outcome;
    common::Reader reader(-1, delivering_read, input.end_byte, block);
    for (State& state : outcome.after) {
        state.value = reader.read_int();
        state.failed = reader.failed();
        state.read_error = reader.read_error();
        state.unread = reader.unread();
    }
    outcome.calls = delivery.calls;
    outcome.calls_after_end = delivery.calls_after_end;
    return outcome;
}

// The outcome as lines of text, one for each read.
inline std::string describe(const Outcome& outcome)
{
    std::string text;
    for (int k = 0; k < reads; ++k) {
        const State& state = outcome.after[static_cast<std::size_t>(k)];
        text.append("  read ").append(std::to_string(k + 1)).append(": ").append(std::to_string(state.value));
        text.append(state.failed ? ", failed" : "").append(", unread ").append(std::to_string(state.unread));
        if (state.read_error != 0) {
            text.append(", read error ").append(std::to_string(state.read_error));
        }
        text.append("\n");
    }
    text.append("  calls of read: ").append(std::to_string(outcome.calls));
    text.append(", after the end: ").append(std::to_string(outcome.calls_after_end)).append("\n");
    return text;
}

}  // namespace reader_model

#endif
