#include "display/picture_writer.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "sample/worker.h"

namespace {

struct picture_writer {
    std::mutex lock;
    std::condition_variable work;
    std::condition_variable idle;
    std::deque<picture_order> waiting;
    bool writing = false;
    bool ending = false;
    std::vector<picture> written; // freed by the next caller, on its own thread
    std::unique_ptr<worker> thread; // the callers' (the main thread's), from the first picture on
};

void save_and_report(picture_order &order)
{
    errno = 0;
    const bool saved = save_picture_whole(order.path.c_str(), order.copy, order.format);
    const int error = errno;
    if (order.report)
        order.report(saved, error);
}

// Until the end is asked for and nothing waits.
void write_each(picture_writer &writer)
{
    std::unique_lock<std::mutex> held(writer.lock);
    for (;;) {
        writer.work.wait(held, [&] { return !writer.waiting.empty() || writer.ending; });
        if (writer.waiting.empty())
            return;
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

struct picture_troubles_noted {
    std::mutex lock;
    std::map<std::string, std::string> by_kind;
};

// Never freed, as the writer: a report may still be on its way when the program ends.
picture_troubles_noted &the_troubles()
{
    static picture_troubles_noted *const troubles = new picture_troubles_noted;
    return *troubles;
}

// Never freed: the thread may still be stuck in a write when the program ends, and destroying a
// condition variable that a thread waits on can hang the exit.
picture_writer &the_writer()
{
    static picture_writer *const writer = new picture_writer;
    return *writer;
}

picture_writer &started_writer()
{
    picture_writer &writer = the_writer();
    if (!writer.thread)
        writer.thread = std::make_unique<worker>([&writer] { write_each(writer); });
    return writer;
}

// Freed on the caller's thread, after the lock is let go.
void free_written(picture_writer &writer)
{
    std::vector<picture> spent;
    const std::lock_guard<std::mutex> held(writer.lock);
    spent.swap(writer.written);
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
    picture_writer &writer = started_writer();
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

bool finish_pictures(std::chrono::milliseconds longest)
{
    picture_writer &writer = the_writer();
    if (!writer.thread)
        return true;
    {
        const std::lock_guard<std::mutex> held(writer.lock);
        writer.ending = true;
    }
    writer.work.notify_one();
    const bool finished = writer.thread->finish_within(longest);
    free_written(writer);
    return finished;
}

void note_picture_trouble(const std::string &kind, const std::string &trouble)
{
    picture_troubles_noted &troubles = the_troubles();
    const std::lock_guard<std::mutex> held(troubles.lock);
    if (trouble.empty())
        troubles.by_kind.erase(kind);
    else
        troubles.by_kind[kind] = trouble;
}

std::string picture_troubles()
{
    picture_troubles_noted &troubles = the_troubles();
    const std::lock_guard<std::mutex> held(troubles.lock);
    std::string text;
    for (const auto &[kind, trouble] : troubles.by_kind)
        text += (text.empty() ? "" : "; ") + trouble;
    return text;
}
