// The five live values beside the panel's labels, rewritten on every pass of the main loop.
#pragma once

#include <cstddef>

#include "display/layout.h"
#include "sample/flux_sample.h"

struct BITMAP;

struct status_values {
    flux_sample newest;
    bool log_on;
    int zoom;
    int interval_ms;
    bool reading_missing = false; // the converter gave nothing for the last tick: "---" for the flux
    bool log_failing = false;     // the open log cannot be written: "ERR"
};

constexpr std::size_t STATUS_TEXT_SIZE = 48;

struct status_field {
    int row;
    int layout::*column;
    void (*format)(const status_values &values, char (&text)[STATUS_TEXT_SIZE]);
};

// In drawing order: date and time, flux, log state, zoom, interval.
extern const status_field status_fields[5];

void draw_status_fields(BITMAP *target, const layout &lay, const status_values &values);
