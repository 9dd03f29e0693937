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

void reading_account::publish(const chunk_readings &chunk, steady::time_point counts_until)
{
    reader_totals_.count += chunk.count;
    reader_totals_.sum += chunk.sum;
    if (chunk.count > 0)
        reader_totals_.newest = chunk.newest;
    reader_totals_.counts_until_ns = chunk.ends_unreadable ? NEVER : steady_ns(counts_until);
    store(reader_totals_);
}

void reading_account::lose()
{
    reader_totals_.counts_until_ns = NEVER;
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
    counts_until_ns_.store(published.counts_until_ns, std::memory_order_release);
    sequence_.store(writing + 1, std::memory_order_release);
}

bool reading_account::copy_published(totals &copy) const
{
    for (int attempt = 0; attempt < COPY_ATTEMPTS; ++attempt) {
        const std::uint64_t before = sequence_.load(std::memory_order_acquire);
        copy.count = count_.load(std::memory_order_acquire);
        copy.sum = sum_.load(std::memory_order_acquire);
        copy.newest = newest_.load(std::memory_order_acquire);
        copy.counts_until_ns = counts_until_ns_.load(std::memory_order_acquire);
        if (before % 2 == 0 && sequence_.load(std::memory_order_relaxed) == before)
            return true;
    }
    return false;
}

// A tick's count and sum stay far below 2^64 / 510: 64 s of the fastest line, each at most 65535.
int reading_account::scaled(std::uint64_t sum, std::uint64_t count) const
{
    const std::uint64_t whole = count * full_scale_;
    return static_cast<int>((sum * 2 * 255 + whole) / (2 * whole));
}

int reading_account::take_mean(std::uint64_t sum, std::uint64_t count)
{
    last_value_ = static_cast<int>((sum * 2 + count) / (2 * count));
    return scaled(sum, count);
}

board_value reading_account::last_board_value() const
{
    if (full_scale_ <= 255)
        return {};
    return {last_value_, static_cast<int>(full_scale_)};
}

int reading_account::take(steady::time_point now)
{
    totals current;
    if (!copy_published(current))
        current = seen_;
    const totals previous = std::exchange(seen_, current);
    if (current.counts_until_ns == NEVER || steady_ns(now) > current.counts_until_ns) {
        last_mean_ = NO_READING;
        return NO_READING;
    }
    if (!mean_)
        return take_mean(static_cast<std::uint64_t>(current.newest), 1);
    // Differences of running totals: right across a wrap of the 64-bit sum too. A tick without a
    // new reading repeats the last mean, and its value with it.
    const std::uint64_t count = current.count - previous.count;
    if (count > 0)
        last_mean_ = take_mean(current.sum - previous.sum, count);
    return last_mean_;
}
