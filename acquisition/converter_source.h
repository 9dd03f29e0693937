// One kind of converter hardware (or a stand-in for it) behind one small interface.
#pragma once

#include <memory>
#include <string>

#include "sample/board_lines.h"

// What read() gives when the converter has no reading to offer: the tick then takes no sample.
constexpr int NO_READING = -1;

// A board's own value behind a reading, when its range is above 255: the reading is its scaled byte.
struct board_value {
    int value = 0;      // 0 to full_scale
    int full_scale = 0; // 0: the reading is all there is
};

class converter_source {
public:
    virtual ~converter_source() = default;
    // One reading, 0 to 255, or NO_READING. Called from the sampling tick: must never wait and
    // never allocate.
    virtual int read() = 0;
    // The board's own value behind the last reading read() gave. The tick's, as read().
    virtual board_value last_board_value() const { return {}; }
    // The board's range when it is above 255 (its values are then logged whole), else 0. Known
    // from the setting once the source is open.
    virtual int board_range() const { return 0; }
    // Why the source gives no readings, when it knows more than that none came ("" when not):
    // for the web view's thread, never called on the tick.
    virtual std::string pause_reason() const { return ""; }
    // How its lines are read and those ignored, for the web view's thread as pause_reason.
    virtual board_lines lines() const { return {}; }
};

// A source, or why it could not be opened (without the "vantor:" prefix) and what to do about it.
struct source_opening {
    std::unique_ptr<converter_source> source;
    std::string error;
    std::string way_out; // empty when there is nothing better to do than the simulator
};
