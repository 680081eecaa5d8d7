// The self-pipe that turns signals into bytes for the relay: a failed set-up
// leaves the signal actions the program was started with.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "signal_pipe.hh"

namespace daxi {
namespace {

void custom_handler(int) {}

// Runs body in a child, so that the limits and actions it sets do not reach
// the test program; true when it exited 0.
template <class Body>
bool in_child(Body body)
{
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool action_is(int sig, void (*handler)(int))
{
    struct sigaction now {};
    ::sigaction(sig, nullptr, &now);
    return now.sa_handler == handler;
}

TEST(SignalPipe, CatchesWhileItLivesAndPutsBackAfter)
{
    EXPECT_TRUE(in_child([] {
        ::signal(SIGPIPE, SIG_IGN);
        ::signal(SIGINT, custom_handler);
        {
            SignalPipe signals;
            if (!signals.valid() || !signals.problem().empty() || action_is(SIGINT, custom_handler))
                return 1;
            ::raise(SIGINT);
            ::raise(SIGCHLD);
            std::vector<int> got = signals.take();
            if (got != std::vector<int>{SIGINT, SIGCHLD})
                return 2;
        }
        return action_is(SIGPIPE, SIG_IGN) && action_is(SIGINT, custom_handler) ? 0 : 3;
    }));
}

// One made while another lives (a transfer under `t`) takes the signals
// until it goes; then the first takes them again.
TEST(SignalPipe, ANestedOneHandsBackToTheOuter)
{
    EXPECT_TRUE(in_child([] {
        SignalPipe outer;
        {
            SignalPipe inner;
            ::raise(SIGTERM);
            if (inner.take() != std::vector<int>{SIGTERM} || !outer.take().empty())
                return 1;
        }
        ::raise(SIGTERM);
        return outer.take() == std::vector<int>{SIGTERM} ? 0 : 2;
    }));
}

TEST(SignalPipe, FailedSetUpSaysWhyAndChangesNothing)
{
    EXPECT_TRUE(in_child([] {
        ::signal(SIGPIPE, SIG_IGN);
        ::signal(SIGINT, custom_handler);
        // No descriptor left for the pipe.
        int lowest_free = ::dup(0);
        ::close(lowest_free);
        rlimit limit {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = rlim_t(lowest_free);
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 10;
        {
            SignalPipe signals;
            if (signals.valid() || signals.problem().find("cannot make a pipe for signals") == std::string::npos)
                return 1;
            if (!action_is(SIGINT, custom_handler))
                return 2;
        }
        // Ignored as the program was started, not reset to the default.
        return action_is(SIGPIPE, SIG_IGN) && action_is(SIGINT, custom_handler) ? 0 : 3;
    }));
}

} // namespace
} // namespace daxi
