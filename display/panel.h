// What stays on the screen for the whole run: the caution screen, the static panel and the logos.
#pragma once

#include <string>

#include "display/layout.h"

struct BITMAP;

constexpr int CAUTION_PAUSE_MS = 10000;
constexpr const char PANEL_TITLE[] = "10-12GHz solar radio telescope V1.4";
constexpr const char MAKERS_NOTICE[] = "vantor station software, free to use";
constexpr const char FIRST_LOGO[] = "logo_2005.bmp";
constexpr const char SECOND_LOGO[] = "logo_ryx.bmp";

// The five lines, then the pause (pause_ms 0 draws only).
void show_caution_screen(BITMAP *target, const layout &lay, int pause_ms = CAUTION_PAUSE_MS);
// The caution screen's lines as text, one a line, for a station without a screen.
std::string caution_text();
void draw_static_panel(BITMAP *target, const layout &lay);
// Draws the two logo files of the current directory in the top right-hand corner; a file
// that is missing or not a sound picture is skipped.
void draw_logos(BITMAP *target, const layout &lay);
