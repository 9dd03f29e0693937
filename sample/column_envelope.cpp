/*
 * Folds readings into column minima and maxima in one pass, comparing each only with the last
 * column, so a reading out of time order would open a duplicate column.
 */
#include "sample/column_envelope.h"

#include <algorithm>

envelope_reducer::envelope_reducer(std::int64_t from, std::int64_t to, int columns)
    : from_(from), span_(std::max<std::int64_t>(to - from, 1)), count_(columns)
{
}

int envelope_reducer::column_of(std::int64_t at) const
{
    // With 10 columns over 0 to 1000, place 250 gives 2, and place 1000 gives 10, clamped to 9.
    const std::int64_t column = (at - from_) * count_ / span_;
    return static_cast<int>(std::clamp<std::int64_t>(column, 0, count_ - 1));
}

void envelope_reducer::add(std::int64_t at, int flux)
{
    const int column = column_of(at);
    if (columns_.empty() || columns_.back().column != column)
        columns_.push_back({column, at, flux, flux});
    columns_.back().lowest = std::min(columns_.back().lowest, flux);
    columns_.back().highest = std::max(columns_.back().highest, flux);
}
