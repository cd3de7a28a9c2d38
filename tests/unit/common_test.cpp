#include "common.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

#include <unistd.h>

namespace {

using Five = std::array<std::int32_t, 5>;

// A temporary file holding bytes, positioned at its start.
class InputFile {
public:
    explicit InputFile(const std::string& bytes) : file_(std::tmpfile())
    {
        if (file_ == nullptr) {
            throw std::runtime_error("tmpfile failed");
        }
        std::fwrite(bytes.data(), 1, bytes.size(), file_);
        std::fflush(file_);
        std::rewind(file_);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() { std::fclose(file_); }
    std::FILE* get() const { return file_; }

private:
    std::FILE* file_;
};

Five read_five_from(const std::string& bytes, bool* failed = nullptr)
{
    InputFile input(bytes);
    auto reader = std::make_unique<common::Reader>(input.get());
    std::int32_t v[5] = {-1, -1, -1, -1, -1};
    common::read_five(*reader, v);
    if (failed != nullptr) {
        *failed = reader->failed();
    }
    return {v[0], v[1], v[2], v[3], v[4]};
}

struct ReadCase {
    // cppcheck-suppress unusedStructMember ; names the test, in the name generator below
    const char* name;
    std::string input;
    Five expected;
    bool failed;
};

std::string repeat(const std::string& text, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// The reader takes 64 KiB a block from a file: these put a token across the edge.
constexpr std::size_t block = std::size_t{64} * 1024;

const ReadCase read_cases[] = {
    {"each white-space kind", std::string(" 1\t2\n3\v4\f5\r"), {1, 2, 3, 4, 5}, false},
    {"both signs", "+7 -7 +0 -0 -12", {7, -7, 0, 0, -12}, false},
    {"the bounds", "2147483647 -2147483648 0 0 0", {2147483647, INT32_MIN, 0, 0, 0}, false},
    {"one past the bounds", "2147483648 -2147483649 0 0 0", {2147483647, INT32_MIN, 0, 0, 0}, false},
    {"far past the bounds",
     "99999999999999999999999 -99999999999999999999999 1 2 3",
     {2147483647, INT32_MIN, 1, 2, 3},
     false},
    {"a number ends at a sign", "3-5+6 7 8", {3, -5, 6, 7, 8}, false},
    {"long runs of leading zeros",
     repeat("0", 5000) + "12 -" + repeat("0", 5000) + "2147483648 " + repeat("0", 5000) + " 000002147483647 -0000",
     {12, INT32_MIN, 0, 2147483647, 0},
     false},
    {"white space across a block edge", std::string(block - 1, ' ') + "  5 6 7 8 9", {5, 6, 7, 8, 9}, false},
    {"digits across a block edge", std::string(block - 2, ' ') + "12345 6 7 8 9", {12345, 6, 7, 8, 9}, false},
    {"zeros across a block edge", std::string(block + 5, '0') + "7 00000000000000000009 1 2 3", {7, 9, 1, 2, 3}, false},
    {"runs of mixed white space",
     std::string(9, '\n') + std::string(17, '\t') + "  \r\n5" + std::string(23, ' ') + "6 7 8 9",
     {5, 6, 7, 8, 9},
     false},
    {"a sign at a block edge", std::string(block - 1, ' ') + "-5 6 7 8 9", {-5, 6, 7, 8, 9}, false},
    {"a minus not followed by a digit", "-x 5 6 7 8", {0, 0, 0, 0, 0}, true},
    {"a minus then a space", "- 5 6 7 8 9", {0, 0, 0, 0, 0}, true},
    {"two signs", "+-5 6 7 8 9", {0, 0, 0, 0, 0}, true},
    {"letters right after a number", "3abc 4 5 6 7", {3, 0, 0, 0, 0}, true},
    {"a sign at end of input", "1 2 -", {1, 2, 0, 0, 0}, true},
    {"end of input inside the five values", "1 2", {1, 2, 0, 0, 0}, true},
    {"empty input", "", {0, 0, 0, 0, 0}, true},
    {"only white space", " \n\t ", {0, 0, 0, 0, 0}, true},
    {"a NUL byte", std::string("5\0 6 7 8 9", 10), {5, 0, 0, 0, 0}, true},
    {"a byte from 0x80 up",
     "5 \xA0"
     "6 7 8 9",
     {5, 0, 0, 0, 0},
     true},
    {"the fifth number ends the input", "1 2 3 4 5", {1, 2, 3, 4, 5}, false},
};

// Shown in test listings: the case's name rather than its bytes.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class ReadTable : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadTable, ReadsFiveValues)
{
    const ReadCase& c = GetParam();
    bool failed = false;
    EXPECT_EQ(read_five_from(c.input, &failed), c.expected);
    EXPECT_EQ(failed, c.failed);
}

INSTANTIATE_TEST_SUITE_P(Reader, ReadTable, testing::ValuesIn(read_cases),
                         [](const testing::TestParamInfo<ReadCase>& param_info) {
                             std::string name;
                             for (const char* p = param_info.param.name; *p != '\0'; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) != 0 ? *p : '_';
                             }
                             return name;
                         });

// After a failure, or once five numbers are complete, no read may wait for
// more input: on a pipe that stays open such a read would never return.
TEST(Reader, NeverWaitsWhenTheAnswerIsKnown)
{
    for (const std::string text : {"3abc", "- 5", "1 2 3 4 5\n"}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        std::FILE* stream = fdopen(fds[0], "r");
        ASSERT_NE(stream, nullptr);
        auto done = std::async(std::launch::async, [stream] {
            auto reader = std::make_unique<common::Reader>(stream);
            std::int32_t v[5];
            common::read_five(*reader, v);
            if (reader->failed()) {
                for (int extra = 0; extra < 3; ++extra) {
                    (void)reader->read_int();  // reads after a failure return at once too
                }
            }
            return v[0];
        });
        const bool returned = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        close(fds[1]);  // lets a stuck reader go before the future is destroyed
        EXPECT_TRUE(returned) << "the reader waited for more input after \"" << text << "\"";
        done.wait();
        std::fclose(stream);
    }
}

// End of input is remembered: a terminal gives end of input once and would
// wait again on the next read.
TEST(Reader, EndOfInputIsNotAskedTwice)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "7", 1), 1);
    close(fds[1]);
    std::FILE* stream = fdopen(fds[0], "r");
    ASSERT_NE(stream, nullptr);
    auto reader = std::make_unique<common::Reader>(stream);
    EXPECT_EQ(reader->read_int(), 7);
    EXPECT_FALSE(reader->failed());
    EXPECT_EQ(reader->read_int(), 0);
    EXPECT_TRUE(reader->failed());
    std::fclose(stream);
}

std::string written_value(std::int32_t value)
{
    std::FILE* out = std::tmpfile();
    common::write_value_line(out, value);
    std::rewind(out);
    char text[32] = {};
    const std::size_t length = std::fread(text, 1, sizeof text, out);
    std::fclose(out);
    return {text, length};
}

TEST(ValueLine, WritesDecimalAndALineFeed)
{
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "0\n"},
        {7, "7\n"},
        {-7, "-7\n"},
        {100, "100\n"},
        {2147483647, "2147483647\n"},
        {INT32_MIN, "-2147483648\n"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(written_value(value), text);
    }
}

}  // namespace
