// The strip chart: time runs upward (newest sample on the bottom row), flux across.
#pragma once

#include "display/layout.h"
#include "sample/flux_sample.h"

struct BITMAP;

constexpr int MIN_VERTICAL_ZOOM = 1;
constexpr int MAX_VERTICAL_ZOOM = 10;
constexpr int FIRST_VERTICAL_ZOOM = 2;

int plotx(flux_sample sample, int left, int right, float scale);
int ploty(flux_sample sample, int top, int bottom, int zoom, int slot);

// Slots from one time label to the next.
inline int label_step(int zoom)
{
    return 20 / zoom;
}

// Whether slot s, drawn at y, carries a time label.
bool slot_gets_label(const layout &lay, int zoom, int slot, int y);
// Whether the label of a point at x goes on its right (else on its left).
bool label_goes_right(const layout &lay, int x);

// Keypad plus and minus.
int larger_zoom(int zoom);
int smaller_zoom(int zoom);

// readings: how many of the newest slots hold readings (0 to 501). The trace and its labels start at
// the oldest of them; slots without a reading are left to the background and the grid.
void draw_strip_chart(BITMAP *target, const layout &lay, int zoom, const flux_history &history, int readings);
