// The station's long-lived threads, all started and ended one way.
//
// Each runs with every signal blocked, so the stop and command signals always reach the main
// thread, where the endings take them, and never cut a worker's write or wait short. Its end is
// bounded: the owner tells its work to stop (a flag, a wake-up, a closed queue) and gives it so
// long to return; a thread stuck in a system call (a stuck disk, a name look-up) is left behind to
// end with the process, so whatever its work touches must stay alive until then.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

class worker {
public:
    // Starts work on a thread of its own, with every signal blocked in it; the calling thread's
    // signal mask is as it was.
    explicit worker(std::function<void()> work);
    // Finishes without a limit unless finished already.
    ~worker();
    worker(const worker &) = delete;
    worker &operator=(const worker &) = delete;

    // After the caller has told the work to stop: true when it returned within limit (the thread
    // is joined); false when it did not, and the thread is left behind, detached. Once finished,
    // it returns what it returned then.
    bool finish_within(std::chrono::milliseconds limit);

private:
    struct ending;
    std::shared_ptr<ending> ending_;
};
