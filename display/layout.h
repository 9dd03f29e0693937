// Geometry and colours of the whole screen, computed once after the mode is set.
#pragma once

struct palette_colours {
    int white;
    int red;
    int grey;
    int black;
    int yellow;
    int green;
};

struct layout {
    int screen_w;
    int screen_h;
    int text_h;
    palette_colours colour;
    int chart_left;
    int chart_top;
    int chart_right;
    int chart_bottom;
    float x_scale; // chart pixels per flux unit
    int value_column;
    int right_label_column;
    int right_value_column;
};

// The flux scale: grid lines and their labels at 0, 25, ..., 250.
constexpr int FLUX_SCALE_STEP = 25;
constexpr int FLUX_SCALE_TOP = 250;

// For a screen of this size, in the current palette (the mode must be set).
layout init_layout(int screen_w, int screen_h);

// Panel row n lies at y = n × text height.
inline int row_y(const layout &lay, int row)
{
    return row * lay.text_h;
}

// v × x_scale in double precision, truncated toward zero: the grid and scale-label positions.
int scaled_flux_x(const layout &lay, int v);
