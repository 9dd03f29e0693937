// How long a board's newest reading counts: until it is overdue, three times the board's usual
// spacing between arrivals (the median over the last minute or so), never less than 0.25 s nor
// more than 5 s. A chunk read at once is one arrival, so a USB board's packets count as sent.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>

class reading_hold {
public:
    using steady = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds SHORTEST{250};
    static constexpr std::chrono::milliseconds LONGEST{5000};

    // Readings arrived now.
    void arrived(steady::time_point at);
    // A lost board: the time until its next arrival is no spacing of the board's.
    void restart() { has_previous_ = false; }
    // The longest until the spacing is known.
    steady::duration length() const { return length_; }

private:
    static constexpr std::size_t KEPT = 64;
    static constexpr std::chrono::seconds WINDOW{60};

    struct spacing {
        steady::duration length;
        steady::time_point ended;
    };

    void settle(steady::time_point now);

    std::array<spacing, KEPT> spacings_{};
    std::size_t kept_ = 0;
    std::size_t next_ = 0;
    bool has_previous_ = false;
    steady::time_point previous_{};
    steady::duration length_ = LONGEST;
};
