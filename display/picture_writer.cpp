#include "display/picture_writer.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct picture_writer {
    std::mutex lock;
    std::condition_variable work;
    std::condition_variable idle;
    std::deque<picture_order> waiting;
    bool writing = false;
    std::vector<picture> written; // freed by the next caller, on its own thread
};

void save_and_report(picture_order &order)
{
    errno = 0;
    const bool saved = save_picture_whole(order.path.c_str(), order.copy, order.format);
    const int error = errno;
    if (order.report)
        order.report(saved, error);
}

void write_each(picture_writer &writer)
{
    std::unique_lock<std::mutex> held(writer.lock);
    for (;;) {
        writer.work.wait(held, [&] { return !writer.waiting.empty(); });
        picture_order order = std::move(writer.waiting.front());
        writer.waiting.pop_front();
        writer.writing = true;
        held.unlock();
        save_and_report(order);
        held.lock();
        writer.written.push_back(std::move(order.copy));
        writer.writing = false;
        writer.idle.notify_all();
    }
}

// The signals stay with the main thread, where the endings take them, and never cut a write short.
void start_writing(picture_writer &writer)
{
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    std::thread(write_each, std::ref(writer)).detach();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Never freed: the thread may still be stuck in a write when the program ends, and destroying a
// condition variable that a thread waits on can hang the exit.
picture_writer &the_writer()
{
    static picture_writer *const writer = [] {
        auto *made = new picture_writer;
        start_writing(*made);
        return made;
    }();
    return *writer;
}

// The caller holds the writer's lock; what is returned is freed after it lets go.
std::vector<picture> queue_latest(picture_writer &writer, picture_order &order)
{
    std::vector<picture> spent = std::exchange(writer.written, {});
    const auto same_file = std::find_if(writer.waiting.begin(), writer.waiting.end(),
                                        [&](const picture_order &waiting) { return waiting.path == order.path; });
    if (same_file == writer.waiting.end()) {
        writer.waiting.push_back(std::move(order));
        return spent;
    }
    spent.push_back(std::move(same_file->copy));
    *same_file = std::move(order);
    return spent;
}

} // namespace

void write_picture_later(picture_order order)
{
    picture_writer &writer = the_writer();
    std::vector<picture> spent;
    {
        const std::lock_guard<std::mutex> held(writer.lock);
        spent = queue_latest(writer, order);
    }
    writer.work.notify_one();
}

bool wait_for_pictures(std::chrono::milliseconds longest)
{
    picture_writer &writer = the_writer();
    std::vector<picture> spent;
    std::unique_lock<std::mutex> held(writer.lock);
    const bool idle =
        writer.idle.wait_for(held, longest, [&] { return writer.waiting.empty() && !writer.writing; });
    spent = std::exchange(writer.written, {});
    held.unlock();
    return idle;
}
