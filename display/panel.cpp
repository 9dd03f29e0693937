/*
 * Draws the parts of the screen that do not change with the readings, mostly from tables of texts
 * and positions. draw_static_panel clears the whole target first, so draw_logos has to come after
 * it or its pictures are wiped out.
 */
#include "display/panel.h"

#include <allegro.h>
#include <cstdio>

#include "display/logo_file.h"

namespace {

struct caution_line {
    const char *text;
    int rows_from_middle;
    // A pointer to member, since the colour numbers exist only once a layout has been computed;
    // the table just says which one to use.
    int palette_colours::*colour;
};

const caution_line caution_lines[] = {
    {"CAUTION", -3, &palette_colours::red},
    {"Parallel port must be set to EPP in BIOS.", -1, &palette_colours::white},
    {"Software must run before plugging A/D converter.", 2, &palette_colours::white},
    {"Call software with /nowarning in command line", 4, &palette_colours::red},
    {"to make this message disapear.", 5, &palette_colours::red},
};

struct panel_label {
    int row;
    bool right;
    const char *text;
};

const panel_label panel_labels[] = {
    {2, false, "time........."},    {3, false, "solar flux..."},    {4, false, "log file [F1]"},
    {5, false, "HardCopy [F2]"},    {3, true, "markers     [F3]"}, {4, true, "Int.(ms) [F4/F5]"},
    {5, true, "vrt zoom    [+-]"},
};

// Draws one logo with its right edge at right_edge - 1; returns its width, 0 when skipped.
int draw_logo(BITMAP *target, const char *name, int right_edge)
{
    if (!logo_file_is_sound(name))
        return 0;
    BITMAP *logo = load_bitmap(name, nullptr);
    if (!logo)
        return 0;
    // Read before the bitmap is destroyed; the caller needs it to place the next logo.
    const int width = logo->w;
    blit(logo, target, 0, 0, right_edge - width, 1, width, logo->h);
    destroy_bitmap(logo);
    return width;
}

} // namespace

void show_caution_screen(BITMAP *target, const layout &lay, int pause_ms)
{
    clear_to_color(target, lay.colour.black);
    const int middle = lay.screen_h / 2;
    for (const caution_line &line : caution_lines) {
        // On a screen 768 high with 8-pixel text, CAUTION at row −3 lies at y 384 − 24 = 360.
        textout_centre_ex(target, font, line.text, lay.screen_w / 2, middle + line.rows_from_middle * lay.text_h,
                          lay.colour.*line.colour, -1);
    }
    if (pause_ms > 0)
        rest(pause_ms);
}

std::string caution_text()
{
    std::string text;
    for (const caution_line &line : caution_lines)
        text += std::string(line.text) + "\n";
    return text;
}

void draw_static_panel(BITMAP *target, const layout &lay)
{
    clear_to_color(target, lay.colour.grey);
    textout_ex(target, font, PANEL_TITLE, 0, row_y(lay, 0), lay.colour.white, -1);
    textout_ex(target, font, MAKERS_NOTICE, 0, row_y(lay, 1), lay.colour.white, -1);
    for (const panel_label &label : panel_labels) {
        const int x = label.right ? lay.right_label_column : 0;
        textout_ex(target, font, label.text, x, row_y(lay, label.row), lay.colour.white, -1);
    }
    for (int v = 0; v <= FLUX_SCALE_TOP; v += FLUX_SCALE_STEP) {
        char text[8];
        std::snprintf(text, sizeof text, "%d", v);
        // Each number stands just right of its grid line, in the text row above the chart.
        textout_ex(target, font, text, scaled_flux_x(lay, v) + 2, lay.chart_top - lay.text_h, lay.colour.black, -1);
    }
}

void draw_logos(BITMAP *target, const layout &lay)
{
    const int first_width = draw_logo(target, FIRST_LOGO, lay.screen_w - 1);
    // With a 1024-pixel screen and a first logo 100 wide, that logo covers columns 923 to 1022 and
    // the second ends at 921, leaving one column between them. Without the first, the second ends
    // at 1021.
    const int free_edge = first_width ? lay.screen_w - first_width : lay.screen_w;
    draw_logo(target, SECOND_LOGO, free_edge - 2);
}
