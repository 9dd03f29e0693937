/*
 * Turns the current status values into text and draws each over its predecessor, with no erase in
 * between. draw_status_fields walks a table that pairs a position with a formatter, which fills a
 * buffer for drawing. Old text goes only where new characters land, so the formatters pad short
 * values.
 */
#include "display/status_fields.h"

#include <allegro.h>
#include <cstdio>

#include "sample/stamp_text.h"

namespace {

void format_newest_time(const status_values &values, char (&text)[STATUS_TEXT_SIZE])
{
    char stamp[STAMP_TEXT_SIZE];
    format_stamp(values.newest, stamp);
    std::snprintf(text, sizeof text, "%s", stamp);
}

void format_flux(const status_values &values, char (&text)[STATUS_TEXT_SIZE])
{
    // Three dashes cover the same cells as a padded flux such as " 42".
    if (values.reading_missing)
        std::snprintf(text, sizeof text, "---");
    else
        std::snprintf(text, sizeof text, "%3d", static_cast<int>(values.newest.flux));
}

// log_failing counts only while log_on is true; otherwise "OFF" wins.
void format_log_state(const status_values &values, char (&text)[STATUS_TEXT_SIZE])
{
    // "ON " keeps its blank so that it covers all of "OFF".
    const char *state = !values.log_on ? "OFF" : values.log_failing ? "ERR" : "ON ";
    std::snprintf(text, sizeof text, "%s", state);
}

void format_zoom(const status_values &values, char (&text)[STATUS_TEXT_SIZE])
{
    // Going from 10 to 9 writes four blanks and the 9, wiping the old 1.
    std::snprintf(text, sizeof text, "%5d", values.zoom);
}

void format_interval(const status_values &values, char (&text)[STATUS_TEXT_SIZE])
{
    std::snprintf(text, sizeof text, "%5d", values.interval_ms);
}

} // namespace

// Columns are member pointers, resolved against whichever layout is passed when drawing.
const status_field status_fields[5] = {
    {2, &layout::value_column, format_newest_time},
    {3, &layout::value_column, format_flux},
    {4, &layout::value_column, format_log_state},
    {5, &layout::right_value_column, format_zoom},
    {4, &layout::right_value_column, format_interval},
};

void draw_status_fields(BITMAP *target, const layout &lay, const status_values &values)
{
    for (const status_field &field : status_fields) {
        char text[STATUS_TEXT_SIZE];
        field.format(values, text);
        // The opaque black background is what blanks the previous characters.
        textout_ex(target, font, text, lay.*field.column, row_y(lay, field.row), lay.colour.red, lay.colour.black);
    }
}
