// A chart redraw reaches the screen in one copy. Drawn straight onto an X11 screen, each of its
// few hundred lines and texts is an image request and a colour conversion of its own.
#pragma once

#include "display/layout.h"

struct BITMAP;

// The screen's rows that a chart redraw paints whole, over every column: the chart's rectangle,
// the flux-0 grid line left of it and the last column, which its labels reach.
struct chart_band {
    int top;
    int height;
};
chart_band chart_band_of(const layout &lay);

// A memory bitmap like the target (its size and depth), so that the chart is drawn with the
// target's coordinates and clipped at its edges as on the target itself.
class chart_canvas {
public:
    chart_canvas() = default;
    ~chart_canvas();
    chart_canvas(const chart_canvas &) = delete;
    chart_canvas &operator=(const chart_canvas &) = delete;

    // Where to draw a redraw meant for the target: the canvas, made anew when the target's size or
    // depth changed; the target itself when no canvas can be made.
    BITMAP *surface_for(BITMAP *target);
    // The band of the redraw just drawn, copied to the target in one blit; nothing when the redraw
    // went to the target itself.
    void show(BITMAP *target, const layout &lay) const;

private:
    BITMAP *bitmap_ = nullptr;
};
