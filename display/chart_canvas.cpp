/*
 * Keeps one off-screen bitmap between redraws and copies just the chart's rows from it.
 * surface_for must run before show, with the same target; old pixels stay on the canvas, since it
 * is cleared only when made.
 */
#include "display/chart_canvas.h"

#include <allegro.h>

chart_band chart_band_of(const layout &lay)
{
    // Both edge rows count: top 100 and bottom 299 give 200 rows.
    return {lay.chart_top, lay.chart_bottom - lay.chart_top + 1};
}

chart_canvas::~chart_canvas()
{
    destroy_bitmap(bitmap_);
}

namespace {

bool alike(BITMAP *a, BITMAP *b)
{
    return a->w == b->w && a->h == b->h && bitmap_color_depth(a) == bitmap_color_depth(b);
}

} // namespace

BITMAP *chart_canvas::surface_for(BITMAP *target)
{
    if (bitmap_ && alike(bitmap_, target))
        return bitmap_;
    destroy_bitmap(bitmap_);
    bitmap_ = create_bitmap_ex(bitmap_color_depth(target), target->w, target->h);
    if (!bitmap_)
        return target;
    clear_to_color(bitmap_, 0);
    return bitmap_;
}

void chart_canvas::show(BITMAP *target, const layout &lay) const
{
    if (!bitmap_)
        return;
    const chart_band band = chart_band_of(lay);
    blit(bitmap_, target, 0, band.top, 0, band.top, lay.screen_w, band.height);
}
