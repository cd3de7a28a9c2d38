#include "finish.h"
#include "output.h"
#include "platform.h"
#include "reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <unistd.h>

namespace {

using Five = std::array<std::int32_t, 5>;
constexpr std::size_t block = common::Reader::block_size;

// A temporary regular file holding bytes, positioned at its start: read()
// takes a whole block from it while there is one, so edges fall where the
// bytes put them.
class InputFile {
public:
    explicit InputFile(const std::string& bytes) : file_(std::tmpfile())
    {
        if (file_ == nullptr) {
            throw std::runtime_error("tmpfile failed");
        }
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() || std::fflush(file_) != 0) {
            throw std::runtime_error("writing the input file failed");
        }
        std::rewind(file_);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() { (void)std::fclose(file_); }  // only read from
    int descriptor() const { return fileno(file_); }

private:
    std::FILE* file_;
};

// A reader of descriptor with a block of its own, on the heap: the tests
// make many readers, some at once.
struct HeapReader {
    // cppcheck-suppress uninitMemberVar ; the reader fills block before it reads a byte of it
    explicit HeapReader(int descriptor, common::Reader::ReadFunction read = platform::read_some)
        : reader(descriptor, read, common::Reader::no_end_byte, block)
    {
    }
    common::Reader::Block block;  // before reader, which points into it
    common::Reader reader;
};

std::unique_ptr<HeapReader> reader_of(int descriptor, common::Reader::ReadFunction read = platform::read_some)
{
    return std::make_unique<HeapReader>(descriptor, read);
}

std::string read_rest(int descriptor)
{
    std::string rest;
    char chunk[4096];
    ssize_t count = 0;
    while ((count = read(descriptor, chunk, sizeof chunk)) > 0) {
        rest.append(chunk, static_cast<std::size_t>(count));
    }
    return rest;
}

struct Outcome {
    Five values;
    bool failed;
    std::string rest;  // what the next reader of the file gets after give_back()
};

Outcome read_five_from(const std::string& bytes)
{
    InputFile input(bytes);
    const auto owner = reader_of(input.descriptor());
    common::Reader& reader = owner->reader;
    std::int32_t v[5] = {-1, -1, -1, -1, -1};
    common::read_five(reader, v);
    reader.give_back();
    EXPECT_EQ(reader.read_error(), 0);
    return {{v[0], v[1], v[2], v[3], v[4]}, reader.failed(), read_rest(input.descriptor())};
}

struct ReadCase {
    std::string name;
    std::string input;
    Five expected;
    bool failed;
    std::string rest;
};

std::string repeat(const std::string& text, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

const ReadCase read_cases[] = {
    {"each white-space kind", std::string(" 1\t2\n3\v4\f5\r"), {1, 2, 3, 4, 5}, false, "\r"},
    {"both signs", "+7 -7 +0 -0 -12", {7, -7, 0, 0, -12}, false, ""},
    {"the bounds", "2147483647 -2147483648 0 0 0", {2147483647, INT32_MIN, 0, 0, 0}, false, ""},
    {"one past the bounds", "2147483648 -2147483649 0 0 0", {2147483647, INT32_MIN, 0, 0, 0}, false, ""},
    {"far past the bounds",
     "99999999999999999999999 -99999999999999999999999 1 2 3",
     {2147483647, INT32_MIN, 1, 2, 3},
     false,
     ""},
    {"a number ends at a sign", "3-5+6 7 8 9", {3, -5, 6, 7, 8}, false, " 9"},
    {"long runs of leading zeros",
     repeat("0", 5000) + "12 -" + repeat("0", 5000) + "2147483648 " + repeat("0", 5000) + " 000002147483647 -0000",
     {12, INT32_MIN, 0, 2147483647, 0},
     false,
     ""},
    {"white space across a block edge", std::string(block - 1, ' ') + "  5 6 7 8 9", {5, 6, 7, 8, 9}, false, ""},
    {"digits across a block edge", std::string(block - 2, ' ') + "12345 6 7 8 9", {12345, 6, 7, 8, 9}, false, ""},
    {"zeros across a block edge",
     std::string(block + 5, '0') + "7 00000000000000000009 1 2 3 4",
     {7, 9, 1, 2, 3},
     false,
     " 4"},
    {"runs of mixed white space",
     std::string(9, '\n') + std::string(17, '\t') + "  \r\n5" + std::string(23, ' ') + "6 7 8 9",
     {5, 6, 7, 8, 9},
     false,
     ""},
    // The second read is short: the bytes after it are the first block's and must not be read.
    {"a short block after a long one", "1" + std::string(block - 4, ' ') + "99 " + "2 3", {1, 99, 2, 3, 0}, true, ""},
    {"more than a block left after the fifth number",
     "1 2 3 4 5" + repeat(" 6", block),
     {1, 2, 3, 4, 5},
     false,
     repeat(" 6", block)},
    {"a minus not followed by a digit", "-x 5 6 7 8", {0, 0, 0, 0, 0}, true, "x 5 6 7 8"},
    {"a minus then a space", "- 5 6 7 8 9", {0, 0, 0, 0, 0}, true, " 5 6 7 8 9"},
    {"two signs", "+-5 6 7 8 9", {0, 0, 0, 0, 0}, true, "-5 6 7 8 9"},
    {"letters right after a number", "3abc 4 5 6 7", {3, 0, 0, 0, 0}, true, "abc 4 5 6 7"},
    {"a sign at end of input", "1 2 -", {1, 2, 0, 0, 0}, true, ""},
    {"end of input inside the five values", "1 2", {1, 2, 0, 0, 0}, true, ""},
    {"empty input", "", {0, 0, 0, 0, 0}, true, ""},
    {"only white space", " \n\t ", {0, 0, 0, 0, 0}, true, ""},
    {"a NUL byte", std::string("5\0 6 7 8 9", 10), {5, 0, 0, 0, 0}, true, std::string("\0 6 7 8 9", 9)},
    {"a byte from 0x80 up",
     "5 \xA0"
     "6 7 8 9",
     {5, 0, 0, 0, 0},
     true,
     "\xA0"
     "6 7 8 9"},
    {"the fifth number ends the input", "1 2 3 4 5", {1, 2, 3, 4, 5}, false, ""},
    {"white space after the fifth number stays", "1 2 3 4 5 \n6", {1, 2, 3, 4, 5}, false, " \n6"},
};

// A number, a sign, a run of zeros and a run of blanks, each ending one byte
// before, exactly at, and one byte after the end of the first block; then
// either more input or its end.
std::vector<ReadCase> block_edge_cases()
{
    struct Kind {
        const char* name;
        std::string (*ending_at)(std::size_t end);  // the bytes up to end
        const char* more;                           // what follows, in the cases with more
        Five then_more;
        Five then_end;
    };
    const Kind kinds[] = {
        {"a number",
         [](std::size_t end) { return std::string(end - 5, ' ') + "12345"; },
         " 6 7 8 9 x",
         {12345, 6, 7, 8, 9},
         {12345, 0, 0, 0, 0}},
        {"a sign",
         [](std::size_t end) { return std::string(end - 1, ' ') + "-"; },
         "6 7 8 9 10 x",
         {-6, 7, 8, 9, 10},
         {0, 0, 0, 0, 0}},
        {"a run of zeros",
         [](std::size_t end) { return std::string(end, '0'); },
         "6 7 8 9 10 x",
         {6, 7, 8, 9, 10},
         {0, 0, 0, 0, 0}},
        {"a run of blanks",
         [](std::size_t end) { return std::string(end, ' '); },
         "6 7 8 9 10 x",
         {6, 7, 8, 9, 10},
         {0, 0, 0, 0, 0}},
    };
    const std::pair<const char*, std::size_t> ends[] = {
        {"one byte before", block - 1}, {"exactly at", block}, {"one byte after", block + 1}};
    std::vector<ReadCase> cases;
    for (const Kind& kind : kinds) {
        for (const auto& [where, end] : ends) {
            const std::string name = std::string(kind.name) + " ending " + where + " the edge";
            const std::string head = kind.ending_at(end);
            cases.push_back({name + ", then more", head + kind.more, kind.then_more, false, " x"});
            cases.push_back({name + ", then the end", head, kind.then_end, true, ""});
        }
    }
    return cases;
}

// Shown in test listings: the case's name rather than its bytes.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

std::string test_name(const testing::TestParamInfo<ReadCase>& param_info)
{
    std::string name;
    for (const char c : param_info.param.name) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            name += c;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    return name;
}

// Reads five values from a file holding the case's input, and gives back the rest.
class Read : public testing::TestWithParam<ReadCase> {};

TEST_P(Read, Five)
{
    const ReadCase& c = GetParam();
    const Outcome outcome = read_five_from(c.input);
    EXPECT_EQ(outcome.values, c.expected);
    EXPECT_EQ(outcome.failed, c.failed);
    EXPECT_EQ(outcome.rest, c.rest);
}

INSTANTIATE_TEST_SUITE_P(Reader, Read, testing::ValuesIn(read_cases), test_name);
INSTANTIATE_TEST_SUITE_P(BlockEdge, Read, testing::ValuesIn(block_edge_cases()), test_name);

// A stand-in for the platform read that plays a script: each step hands over
// its bytes, or fails with its error; a step with neither is end of input.
// Any read after the script has ended is counted: the reader must never ask
// again once it has seen the end or an error.
struct Step {
    std::string bytes;
    int error = 0;  // unset_errno: fails, leaving errno 0
};
constexpr int unset_errno = -1;
std::vector<Step> script;
std::size_t next_step = 0;
int reads_after_the_end = 0;

std::ptrdiff_t scripted_read(int /*descriptor*/, char* buffer, std::size_t size) noexcept
{
    if (next_step == script.size()) {
        ++reads_after_the_end;
        return 0;
    }
    const Step& step = script[next_step++];
    if (step.error != 0) {
        errno = step.error == unset_errno ? 0 : step.error;
        return -1;
    }
    const std::size_t count = std::min(size, step.bytes.size());
    std::copy_n(step.bytes.data(), count, buffer);
    return static_cast<std::ptrdiff_t>(count);
}

struct ScriptCase {
    const char* name;
    std::vector<Step> steps;
    Five expected;
    int read_error;
};

TEST(Reader, PlaysTheReadsItIsGiven)
{
    const ScriptCase cases[] = {
        {"a read error after some numbers", {{"12 3"}, {"", EIO}}, {12, 3, 0, 0, 0}, EIO},
        {"digits before a read error make their number", {{"1"}, {"2"}, {"", EISDIR}}, {12, 0, 0, 0, 0}, EISDIR},
        {"a read error at once", {{"", EBADF}}, {0, 0, 0, 0, 0}, EBADF},
        {"a read error that leaves errno unset is EIO", {{"4 "}, {"", unset_errno}}, {4, 0, 0, 0, 0}, EIO},
        {"end of input is asked for once", {{"7"}, {""}}, {7, 0, 0, 0, 0}, 0},
        {"one byte a read", {{"-"}, {"4"}, {"2"}, {" "}, {"+"}, {"1"}, {""}}, {-42, 1, 0, 0, 0}, 0},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        script = c.steps;
        next_step = 0;
        reads_after_the_end = 0;
        const auto owner = reader_of(0, scripted_read);
        common::Reader& reader = owner->reader;
        std::int32_t v[5];
        common::read_five(reader, v);
        EXPECT_EQ((Five{v[0], v[1], v[2], v[3], v[4]}), c.expected);
        EXPECT_EQ(reader.read_int(), 0);  // and a read after the five
        EXPECT_TRUE(reader.failed());
        EXPECT_EQ(reader.read_error(), c.read_error);
        EXPECT_EQ(next_step, c.steps.size());
        EXPECT_EQ(reads_after_the_end, 0);
    }
}

// After a failure, or once five numbers are complete, no read may wait for
// more input: on a pipe that stays open such a read would never return.
TEST(Reader, NeverWaitsWhenTheAnswerIsKnown)
{
    for (const std::string text : {"3abc", "- 5", "1 2 3 4 5\n"}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        const int input = fds[0];
        auto done = std::async(std::launch::async, [input] {
            const auto owner = reader_of(input);
            common::Reader& reader = owner->reader;
            std::int32_t v[5];
            common::read_five(reader, v);
            if (reader.failed()) {
                for (int extra = 0; extra < 3; ++extra) {
                    (void)reader.read_int();  // reads after a failure return at once too
                }
            }
            return v[0];
        });
        const bool returned = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        close(fds[1]);  // lets a stuck reader go before the future is destroyed
        EXPECT_TRUE(returned) << "the reader waited for more input after \"" << text << "\"";
        done.wait();
        close(fds[0]);
    }
}

std::atomic<int> interruptions{0};
void count_interruption(int /*signal*/) { ++interruptions; }

// Installs a handler without SA_RESTART, so that a blocked call fails with
// EINTR instead of being restarted by the kernel.
class InterruptingSignal {
public:
    InterruptingSignal()
    {
        struct sigaction action {};
        action.sa_handler = count_interruption;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR1, &action, &previous_);
    }
    InterruptingSignal(const InterruptingSignal&) = delete;
    InterruptingSignal& operator=(const InterruptingSignal&) = delete;
    ~InterruptingSignal() { sigaction(SIGUSR1, &previous_, nullptr); }

private:
    struct sigaction previous_ {};
};

// Whether thread tid of this process sleeps in a call that a signal can
// interrupt: state S in /proc/self/task/TID/stat.
bool asleep(pid_t tid)
{
    char path[64];
    (void)std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
    const int file = open(path, O_RDONLY);
    if (file < 0) {
        return false;
    }
    char stat[512];
    const ssize_t count = read(file, stat, sizeof stat - 1);
    close(file);
    if (count <= 0) {
        return false;
    }
    stat[count] = '\0';
    const char* name_end = std::strrchr(stat, ')');  // the name in parentheses may hold anything
    return name_end != nullptr && name_end[1] == ' ' && name_end[2] == 'S';
}

// How long a test may wait for a call to block, be interrupted and return.
constexpr auto patience = std::chrono::seconds(5);

// From another thread, for a call that the constructing thread makes next:
// each time that thread is seen asleep, sends it SIGUSR1 and waits until
// the handler has run, so that no two signals merge; after `before_release`
// such interruptions (with signal false: once it has been seen asleep) runs
// release, which lets the call complete (data written, a pipe drained); and
// goes on interrupting it until returned() says that the call is over. After
// `patience` it gives up, releases if it has not, and stops: a call that
// never blocks, or blocks for ever, fails its test instead of hanging it.
class Interrupter {
public:
    Interrupter(bool signal, int before_release, std::function<void()> release)
        : target_(pthread_self()),
          target_id_(gettid()),
          thread_(
              [this, signal, before_release, release = std::move(release)] { run(signal, before_release, release); })
    {
    }
    Interrupter(const Interrupter&) = delete;
    Interrupter& operator=(const Interrupter&) = delete;
    ~Interrupter() { returned(); }

    // Said by the calling thread right after the call.
    void returned()
    {
        returned_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool gave_up() const { return gave_up_; }

private:
    void run(bool signal, int before_release, const std::function<void()>& release)
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        bool released = false;
        int interrupted = 0;
        bool seen_asleep = false;
        while (!returned_) {
            if (std::chrono::steady_clock::now() > deadline) {
                gave_up_ = true;
                break;
            }
            if (asleep(target_id_)) {
                seen_asleep = true;
                if (signal) {
                    const int before = interruptions;
                    pthread_kill(target_, SIGUSR1);
                    while (interruptions == before && !returned_ && std::chrono::steady_clock::now() < deadline) {
                        std::this_thread::yield();
                    }
                    ++interrupted;
                }
            }
            if (!released && seen_asleep && interrupted >= before_release) {
                release();
                released = true;
            }
            std::this_thread::yield();
        }
        if (gave_up_ && !released) {
            release();
        }
    }

    pthread_t target_;
    pid_t target_id_;
    std::atomic<bool> returned_{false};
    std::atomic<bool> gave_up_{false};
    std::thread thread_;  // last: it starts once the members above are set
};

// Never reached by the signals alone: lets a read go only after patience.
constexpr int never = std::numeric_limits<int>::max();

TEST(PlatformRead, RetriesAReadInterruptedByASignal)
{
    const InterruptingSignal signal;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    char buffer[64];

    // The set-up does interrupt: a bare read fails with EINTR. (Should it
    // not, a byte written after patience ends the read, and the test fails.)
    {
        interruptions = 0;
        Interrupter interrupter(true, never, [fd = fds[1]] { EXPECT_EQ(write(fd, "!", 1), 1); });
        errno = 0;
        const ssize_t bare = read(fds[0], buffer, sizeof buffer);
        const int bare_error = errno;
        interrupter.returned();
        ASSERT_EQ(bare, -1);
        ASSERT_EQ(bare_error, EINTR);
        ASSERT_GE(interruptions, 1);
    }

    interruptions = 0;
    Interrupter interrupter(true, 3, [fd = fds[1]] { EXPECT_EQ(write(fd, "42 7", 4), 4); });
    const std::ptrdiff_t count = platform::read_some(fds[0], buffer, sizeof buffer);
    interrupter.returned();
    EXPECT_FALSE(interrupter.gave_up()) << "the read was not seen waiting, or did not return";
    EXPECT_GE(interruptions, 1);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(std::string(buffer, 4), "42 7");
    close(fds[0]);
    close(fds[1]);
}

// A non-blocking descriptor with nothing to read yet is waited on, and a
// signal that interrupts the wait is no end of input either.
TEST(PlatformRead, WaitsOnANonBlockingDescriptor)
{
    const InterruptingSignal signal;
    for (const bool signals : {false, true}) {
        SCOPED_TRACE(signals ? "interrupted by signals" : "without signals");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
        interruptions = 0;
        char buffer[64];
        Interrupter interrupter(signals, signals ? 3 : 0, [fd = fds[1]] { EXPECT_EQ(write(fd, "42", 2), 2); });
        const std::ptrdiff_t count = platform::read_some(fds[0], buffer, sizeof buffer);
        interrupter.returned();
        close(fds[1]);
        EXPECT_FALSE(interrupter.gave_up()) << "the read was not seen waiting, or did not return";
        if (signals) {
            EXPECT_GE(interruptions, 1);
        }
        ASSERT_EQ(count, 2);
        EXPECT_EQ(std::string(buffer, 2), "42");
        EXPECT_EQ(platform::read_some(fds[0], buffer, sizeof buffer), 0);  // then its end, once written
        close(fds[0]);
    }
}

// What the lines written by write reach standard output as: standard output
// is a pipe for the while.
template <typename Write>
std::string written(Write write)
{
    int fds[2];
    if (pipe(fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    (void)std::fflush(stdout);  // the test framework's own output first; it checks its own
    const int saved = dup(STDOUT_FILENO);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    write();
    const bool flushed = common::flush_output();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text = read_rest(fds[0]);
    close(fds[0]);
    EXPECT_TRUE(flushed);
    return text;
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
        EXPECT_EQ(written([value = value] { common::write_value_line(value); }), text);
    }
}

// Lines are gathered and written together; more than the gathering buffer
// holds, or one text longer than it, still arrives whole and in order.
TEST(Output, WritesEveryLineInOrderWhateverTheirLength)
{
    const std::string long_text(1500, 'x');
    std::string expected;
    for (int i = 0; i < 60; ++i) {
        expected += "inseriu valor superior a 20\n" + std::to_string(i) + "\n";
    }
    expected += long_text + "n\xE3o\n";
    EXPECT_EQ(written([&long_text] {
                  for (int i = 0; i < 60; ++i) {
                      common::write_message_line("inseriu valor superior a 20");
                      common::write_value_line(i);
                  }
                  common::write_text(long_text.c_str());
                  common::write_text("n\xE3o");
                  common::write_message_line("");
              }),
              expected);
}

// The end step reports a read error first, then the first write that failed,
// with its own reason, whatever failed after it; the status is then 1.
TEST(Finish, ReportsTheReadErrorThenTheFirstFailedWrite)
{
    EXPECT_EXIT(
        {
            (void)setenv("LC_ALL", "C", 1);  // the C library's English reasons
            common::set_program_name("exercicio9");
            const int directory = open(".", O_RDONLY);
            const auto owner = reader_of(directory);
            std::int32_t v[5];
            common::read_five(owner->reader, v);
            close(STDOUT_FILENO);
            common::write_message_line("lost");
            (void)common::flush_output();  // EBADF
            if (open("/dev/full", O_WRONLY) != STDOUT_FILENO) {
                std::exit(2);
            }
            common::write_message_line("lost too");
            (void)common::flush_output();                 // ENOSPC, later
            std::exit(common::finish(owner->reader, 0));  // exit, so that coverage counts are kept
        },
        testing::ExitedWithCode(1),
        "^exercicio9: erro ao ler a entrada padrao: Is a directory\n"
        "exercicio9: erro ao escrever na saida padrao: Bad file descriptor\n$");
}

// A write that a signal interrupts before it has written anything goes on.
TEST(Output, GoesOnAfterAWriteInterruptedByASignal)
{
    const InterruptingSignal signal;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Full, so that the write waits; blocking, so that the signal interrupts it.
    ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
    std::string filler;
    const std::string chunk(4096, '#');
    while (write(fds[1], chunk.data(), chunk.size()) > 0) {
        filler += chunk;
    }
    ASSERT_EQ(fcntl(fds[1], F_SETFL, 0), 0);
    (void)std::fflush(stdout);  // the test framework's own output first; it checks its own
    const int saved = dup(STDOUT_FILENO);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);

    interruptions = 0;
    std::future<std::string> drained;
    {
        Interrupter interrupter(true, 3, [&drained, input = fds[0]] {
            drained = std::async(std::launch::async, [input] { return read_rest(input); });
        });
        common::write_message_line("inseriu valor superior a 20");
        const bool flushed = common::flush_output();
        interrupter.returned();
        dup2(saved, STDOUT_FILENO);  // the pipe's last writer gone: the reader sees its end
        close(saved);
        EXPECT_FALSE(interrupter.gave_up()) << "the write was not seen waiting, or did not return";
        EXPECT_TRUE(flushed);
    }
    ASSERT_TRUE(drained.valid()) << "the write returned before the pipe was drained";
    const std::string arrived = drained.get();
    close(fds[0]);
    EXPECT_GE(interruptions, 1);
    EXPECT_EQ(arrived, filler + "inseriu valor superior a 20\n");
}

// What a terminal whose locale uses UTF-8 gets of Latin-1 text: each byte
// from 0x80 up as two, however long the text; and the write's own reason
// when the terminal takes no writes.
TEST(Output, ConvertsLatin1ForAUtf8Terminal)
{
    int terminal = -1;
    int secondary = -1;
    ASSERT_EQ(openpty(&terminal, &secondary, nullptr, nullptr, nullptr), 0);
    EXPECT_EXIT(
        {
            (void)setenv("LC_ALL", "C.UTF-8", 1);
            dup2(secondary, STDOUT_FILENO);
            common::write_text(std::string(600, '\xE3').c_str());
            std::exit(common::flush_output() ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
    std::string shown;
    char chunk[4096];
    ssize_t count = 0;
    pollfd ready{terminal, POLLIN, 0};  // bounded: a short conversion must fail the test, not hang it
    while (shown.size() < 1200 && poll(&ready, 1, 5000) > 0 && (count = read(terminal, chunk, sizeof chunk)) > 0) {
        shown.append(chunk, static_cast<std::size_t>(count));
    }
    EXPECT_EQ(shown, repeat("\xC3\xA3", 600));
    // Opened for reading only: still a terminal, but every write fails.
    const int read_only = open(ttyname(secondary), O_RDONLY | O_NOCTTY);
    ASSERT_GE(read_only, 0);
    EXPECT_EXIT(
        {
            (void)setenv("LC_ALL", "C.UTF-8", 1);
            common::set_program_name("exercicio9");
            dup2(read_only, STDOUT_FILENO);
            common::write_text("n\xE3o");
            (void)common::flush_output();  // fails, converting, and keeps why
            const auto owner = reader_of(open("/dev/null", O_RDONLY));
            (void)setenv("LC_ALL", "C", 1);  // the reason in English
            std::exit(common::finish(owner->reader, 0));
        },
        testing::ExitedWithCode(1), "^exercicio9: erro ao escrever na saida padrao: Bad file descriptor\n$");
    close(read_only);
    close(secondary);
    close(terminal);
}

}  // namespace
