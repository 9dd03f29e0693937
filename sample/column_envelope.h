// Readings in time order reduced to the columns of a chart: each column that has any keeps its
// first reading's place and its lowest and highest, so that a burst of one reading still shows at
// its full height however many readings share its column.
#pragma once

#include <cstdint>
#include <vector>

struct column_envelope {
    int column;
    std::int64_t first_at;
    int lowest;
    int highest;
};

class envelope_reducer {
public:
    // columns equal slices of [from, to), places in any unit; a place outside the span falls in
    // the column at its nearer end.
    envelope_reducer(std::int64_t from, std::int64_t to, int columns);

    void add(std::int64_t at, int flux);
    const std::vector<column_envelope> &columns() const { return columns_; }

private:
    int column_of(std::int64_t at) const;

    std::int64_t from_;
    std::int64_t span_;
    int count_;
    std::vector<column_envelope> columns_;
};
