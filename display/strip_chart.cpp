#include "display/strip_chart.h"

#include <allegro.h>
#include <algorithm>
#include <cstdio>

#include "sample/stamp_text.h"

int plotx(flux_sample sample, int left, int right, float scale)
{
    const int x = static_cast<int>(left + sample.flux * static_cast<double>(scale));
    if (x < left)
        return left;
    if (x > right)
        return right;
    return x;
}

int ploty(flux_sample, int top, int bottom, int zoom, int slot)
{
    const int y = bottom - (NEWEST_SLOT - slot) * zoom;
    // Slots above the chart pile up on the row below its top edge.
    if (y < top)
        return top + 1;
    if (y > bottom)
        return bottom;
    return y;
}

bool slot_gets_label(const layout &lay, int zoom, int slot, int y)
{
    return slot % label_step(zoom) == 0 && y > lay.chart_top + lay.text_h && y < lay.chart_bottom - lay.text_h;
}

bool label_goes_right(const layout &lay, int x)
{
    return text_length(font, "XXXXXXXXXXX") + x + 1 < lay.chart_right;
}

int larger_zoom(int zoom)
{
    return zoom < MAX_VERTICAL_ZOOM ? zoom + 1 : zoom;
}

int smaller_zoom(int zoom)
{
    return zoom > MIN_VERTICAL_ZOOM ? zoom - 1 : zoom;
}

namespace {

void draw_grid(BITMAP *target, const layout &lay)
{
    for (int v = 0; v <= FLUX_SCALE_TOP; v += FLUX_SCALE_STEP) {
        const int x = scaled_flux_x(lay, v);
        line(target, x, lay.chart_top, x, lay.chart_bottom, lay.colour.grey);
    }
    for (int y = lay.chart_bottom; y > lay.chart_top; y -= 25)
        line(target, lay.chart_left, y, lay.chart_right, y, lay.colour.grey);
}

void draw_time_label(BITMAP *target, const layout &lay, const flux_sample &sample, int x, int y)
{
    char text[STAMP_TEXT_SIZE];
    format_time_of_day(sample, text);
    if (label_goes_right(lay, x)) {
        textout_ex(target, font, text, x + text_length(font, "X"), y - 4, lay.colour.red, -1);
        line(target, x + 2, y, x + 5, y, lay.colour.green);
    } else {
        textout_ex(target, font, text, x - text_length(font, "XXXXXXXXXXXX"), y - 4, lay.colour.red, -1);
        line(target, x - 2, y, x - 5, y, lay.colour.green);
    }
}

// Each slot is joined to the next older reading; the oldest reading has none, so it is drawn as a
// point (all that a lone reading shows). A full history ends, as it always has, with slot 1 as the
// far end of the last segment: slot 0 is never drawn.
void draw_trace(BITMAP *target, const layout &lay, int zoom, const flux_history &history, int readings)
{
    const int oldest = HISTORY_SLOTS - readings;
    for (int s = NEWEST_SLOT; s >= std::max(oldest, 2); --s) {
        const int older = std::max(s - 1, oldest);
        const int y1 = ploty(history[s], lay.chart_top, lay.chart_bottom, zoom, s);
        const int x1 = plotx(history[s], lay.chart_left, lay.chart_right, lay.x_scale);
        const int y2 = ploty(history[older], lay.chart_top, lay.chart_bottom, zoom, older);
        const int x2 = plotx(history[older], lay.chart_left, lay.chart_right, lay.x_scale);
        line(target, x1, y1, x2, y2, lay.colour.yellow);
        if (slot_gets_label(lay, zoom, s, y1))
            draw_time_label(target, lay, history[s], x1, y1);
    }
}

} // namespace

void draw_strip_chart(BITMAP *target, const layout &lay, int zoom, const flux_history &history, int readings)
{
    rectfill(target, lay.chart_left, lay.chart_top, lay.chart_right, lay.chart_bottom, lay.colour.black);
    // Labels near the right edge run into the panel's last column, which the chart's own
    // rectangle does not cover: give it back its grey, so only this redraw's labels show there.
    vline(target, lay.screen_w - 1, lay.chart_top, lay.chart_bottom, lay.colour.grey);
    draw_grid(target, lay);
    draw_trace(target, lay, zoom, history, readings);
}
