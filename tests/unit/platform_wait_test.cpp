// platform::read_some waiting on a non-blocking descriptor, when a signal
// interrupts the wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "platform.h"

namespace {

std::atomic<int> interruptions{0};
void count_interruption(int /*signal*/) { ++interruptions; }

// A SIGUSR1 handler for the test's lifetime: a wait in poll or select that it
// interrupts fails with EINTR, whatever SA_RESTART says.
class CountingHandler {
public:
    CountingHandler()
    {
        struct sigaction action {};
        action.sa_handler = count_interruption;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &previous_);
    }
    CountingHandler(const CountingHandler&) = delete;
    CountingHandler& operator=(const CountingHandler&) = delete;
    ~CountingHandler() { sigaction(SIGUSR1, &previous_, nullptr); }

private:
    struct sigaction previous_ {};
};

TEST(PlatformWait, ASignalWhileWaitingOnANonBlockingDescriptorIsNoEndOfInput)
{
    const CountingHandler handler;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
    interruptions = 0;
    const pthread_t waiting = pthread_self();
    std::thread writer([waiting, output = fds[1]] {
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            pthread_kill(waiting, SIGUSR1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        (void)write(output, "42", 2);
    });
    char buffer[64];
    const std::ptrdiff_t count = platform::read_some(fds[0], buffer, sizeof buffer);
    writer.join();
    EXPECT_EQ(interruptions, 3);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(std::string(buffer, 2), "42");
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
