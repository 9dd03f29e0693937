#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "sample/worker.h"

namespace {

using namespace std::chrono_literals;

// Whatever its caller blocks, a worker takes no signal, and its start leaves the caller's mask alone.
TEST(Worker, RunsWithEverySignalBlockedAndLeavesTheCallersMaskAsItWas)
{
    for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM}) {
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, number);
        sigset_t before;
        pthread_sigmask(SIG_UNBLOCK, &one, &before);
        sigset_t in_work;
        {
            worker w([&in_work] { pthread_sigmask(SIG_BLOCK, nullptr, &in_work); });
        }
        sigset_t after;
        pthread_sigmask(SIG_SETMASK, &before, &after);
        EXPECT_EQ(sigismember(&in_work, number), 1) << "signal " << number << " reaches the worker";
        EXPECT_EQ(sigismember(&after, number), 0) << "signal " << number << " stayed blocked in the caller";
    }
}

// Work that runs until told to stop, holding a share of what it works on.
struct stoppable_work {
    std::atomic<bool> stop{false};
    std::shared_ptr<int> held = std::make_shared<int>(0);

    std::function<void()> work()
    {
        return [this, share = held] {
            while (!stop.load())
                std::this_thread::yield();
        };
    }
    // True once the work's share has been let go, waiting at most a generous while.
    bool share_let_go() const
    {
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        while (held.use_count() > 1 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::yield();
        return held.use_count() == 1;
    }
};

TEST(Worker, FinishesWorkThatReturnsAndLeavesBehindWorkThatDoesNot)
{
    struct {
        const char *what;
        bool told_to_stop;
        bool finished;
    } const cases[] = {
        {"told to stop", true, true},
        {"never told", false, false},
    };
    for (const auto &c : cases) {
        stoppable_work running;
        worker w(running.work());
        running.stop = c.told_to_stop;
        EXPECT_EQ(w.finish_within(c.told_to_stop ? 60s : 20ms), c.finished) << c.what;
        EXPECT_EQ(w.finish_within(60s), c.finished) << c.what << ": a second finish says the first's outcome";
        if (c.finished) {
            EXPECT_EQ(running.held.use_count(), 1) << "joined with its work still holding what it works on";
        }
        running.stop = true; // the work left behind ends on its own
        EXPECT_TRUE(running.share_let_go()) << c.what;
    }
}

TEST(Worker, ItsEndWaitsForTheWork)
{
    std::atomic<bool> go{false};
    std::atomic<bool> done{false};
    {
        worker w([&] {
            while (!go.load())
                std::this_thread::yield();
            done = true;
        });
        go = true;
    }
    EXPECT_TRUE(done.load()) << "the worker ended before its work";
}

} // namespace
