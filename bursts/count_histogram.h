// Counts of whole numbers from 0 to a top, and their quantiles, for running medians that cost
// little per reading however long their window.
#pragma once

#include <vector>

class count_histogram {
public:
    explicit count_histogram(int top);

    // value in 0..top
    void add(int value);
    void remove(int value);
    void clear();
    int total() const { return total_; }

    // The value below which share (0..1) of the counts lie, each count spread evenly over [v, v+1)
    // so that a level drifting by less than a unit still moves it. Needs a count. It walks from
    // the previous answer, which a slowly moving window keeps close.
    double quantile(double share);

private:
    std::vector<int> counts_;
    int total_ = 0;
    int cursor_ = 0;
    int below_cursor_ = 0; // the counts of values under cursor_
};
