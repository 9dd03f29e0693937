#include "acquisition/reading_account.h"

#include <utility>

namespace {

// The reader holds the sequence odd for four stores; a tick that keeps meeting it there takes the
// previous copy instead, and the chunk counts at the next tick.
constexpr int COPY_ATTEMPTS = 16;

std::int64_t steady_ns(std::chrono::steady_clock::time_point when)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
}

} // namespace

void reading_account::publish(const chunk_readings &chunk, steady::time_point arrived)
{
    reader_totals_.count += chunk.count;
    reader_totals_.sum += chunk.sum;
    reader_totals_.newest = chunk.newest;
    reader_totals_.newest_at_ns = steady_ns(arrived);
    store(reader_totals_);
}

void reading_account::lose()
{
    reader_totals_.newest_at_ns = NEVER;
    store(reader_totals_);
}

// Release stores for the fields too, not a fence: a tick that sees any new field then sees the odd
// sequence as well, and ThreadSanitizer follows it.
void reading_account::store(const totals &published)
{
    const std::uint64_t writing = sequence_.load(std::memory_order_relaxed) + 1;
    sequence_.store(writing, std::memory_order_relaxed);
    count_.store(published.count, std::memory_order_release);
    sum_.store(published.sum, std::memory_order_release);
    newest_.store(published.newest, std::memory_order_release);
    newest_at_ns_.store(published.newest_at_ns, std::memory_order_release);
    sequence_.store(writing + 1, std::memory_order_release);
}

bool reading_account::copy_published(totals &copy) const
{
    for (int attempt = 0; attempt < COPY_ATTEMPTS; ++attempt) {
        const std::uint64_t before = sequence_.load(std::memory_order_acquire);
        copy.count = count_.load(std::memory_order_acquire);
        copy.sum = sum_.load(std::memory_order_acquire);
        copy.newest = newest_.load(std::memory_order_acquire);
        copy.newest_at_ns = newest_at_ns_.load(std::memory_order_acquire);
        if (before % 2 == 0 && sequence_.load(std::memory_order_relaxed) == before)
            return true;
    }
    return false;
}

int reading_account::take(steady::time_point now)
{
    totals current;
    if (!copy_published(current))
        current = seen_;
    const totals previous = std::exchange(seen_, current);
    if (current.newest_at_ns == NEVER || steady_ns(now) - current.newest_at_ns > hold_ns_) {
        last_mean_ = NO_READING;
        return NO_READING;
    }
    if (!mean_)
        return current.newest;
    // Differences of running totals: right across a wrap of the 64-bit sum too.
    const std::uint64_t count = current.count - previous.count;
    if (count > 0)
        last_mean_ = static_cast<int>((current.sum - previous.sum + count / 2) / count);
    return last_mean_;
}
