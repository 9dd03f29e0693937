/*
 * Derives the chart's edges, text columns and colours from the screen size, the font and the
 * current colour format, for the drawing code to share.
 */
#include "display/layout.h"

#include <allegro.h>

layout init_layout(int screen_w, int screen_h)
{
    layout lay{};
    lay.screen_w = screen_w;
    lay.screen_h = screen_h;
    lay.text_h = text_height(font);
    lay.colour.white = makecol(255, 255, 255);
    lay.colour.red = makecol(255, 0, 0);
    lay.colour.grey = makecol(128, 128, 128);
    lay.colour.black = makecol(0, 0, 0);
    lay.colour.yellow = makecol(255, 255, 0);
    lay.colour.green = makecol(0, 255, 0);
    lay.chart_left = 1;
    lay.chart_top = 7 * lay.text_h;
    lay.chart_right = lay.screen_w - 2;
    lay.chart_bottom = lay.screen_h - 2;
    // At a width of 640 the chart runs from 1 to 638, so 636 pixels carry 255 flux units, about
    // 2.49 each.
    lay.x_scale = static_cast<float>((lay.chart_right - lay.chart_left - 1) / 255.0);
    lay.value_column = text_length(font, "XXXXXXXXXXXXX");
    lay.right_label_column = lay.value_column + text_length(font, "XXXX");
    lay.right_value_column = text_length(font, "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX");
    return lay;
}

int scaled_flux_x(const layout &lay, int v)
{
    return static_cast<int>(v * static_cast<double>(lay.x_scale));
}
