#include "sample/worker.h"

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Every signal blocked on the calling thread while it lives, so that a thread started meanwhile
// inherits them blocked; the mask before is put back however the start ends.
class signals_blocked {
public:
    signals_blocked()
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before_);
    }
    ~signals_blocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    signals_blocked(const signals_blocked &) = delete;
    signals_blocked &operator=(const signals_blocked &) = delete;

private:
    sigset_t before_;
};

} // namespace

// Shared with the thread, which may outlive its worker once left behind.
struct worker::ending {
    std::mutex mutex;
    std::condition_variable returned;
    bool work_returned = false; // under mutex
    // The owner's alone.
    std::thread thread;
    bool returned_in_time = true;
};

worker::worker(std::function<void()> work) : ending_(std::make_shared<ending>())
{
    const signals_blocked blocked;
    ending_->thread = std::thread([shared = ending_, work = std::move(work)]() mutable {
        work();
        work = nullptr; // what the work holds is let go before its owner hears that it returned
        {
            const std::lock_guard<std::mutex> hold(shared->mutex);
            shared->work_returned = true;
        }
        shared->returned.notify_all();
    });
}

worker::~worker()
{
    if (ending_->thread.joinable())
        ending_->thread.join();
}

bool worker::finish_within(std::chrono::milliseconds limit)
{
    ending &e = *ending_;
    if (!e.thread.joinable())
        return e.returned_in_time;
    std::unique_lock<std::mutex> hold(e.mutex);
    e.returned_in_time = e.returned.wait_for(hold, limit, [&e] { return e.work_returned; });
    hold.unlock();
    if (e.returned_in_time)
        e.thread.join();
    else
        e.thread.detach();
    return e.returned_in_time;
}
