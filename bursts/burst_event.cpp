/*
 * Gives each burst enum value its fixed word as a string literal, so callers get a pointer that
 * stays valid for the whole run and must not be freed; none gives an empty string.
 */
#include "bursts/burst_event.h"

const char *kind_name(burst_kind kind)
{
    return kind == burst_kind::complex ? "complex" : "simple";
}

const char *cut_name(burst_cut cut)
{
    // No default, so a compiler that checks enum switches can point out a value added without a
    // word.
    switch (cut) {
    case burst_cut::end_of_record:
        return "end of record";
    case burst_cut::gap:
        return "gap";
    case burst_cut::too_long:
        return "too long";
    case burst_cut::low_sun:
        return "low sun";
    case burst_cut::none:
        break;
    }
    return "";
}

const char *class_name(event_class what)
{
    return what == event_class::instrument ? "instrument" : "burst";
}

const char *reason_name(event_reason reason)
{
    switch (reason) {
    case event_reason::calibration:
        return "calibration";
    case event_reason::level_step:
        return "level step";
    case event_reason::sunset:
        return "sunset";
    case event_reason::low_sun:
        return "low sun";
    case event_reason::gap:
        return "gap";
    case event_reason::end_of_record:
        return "end of record";
    case event_reason::too_long:
        return "too long";
    case event_reason::none:
        break;
    }
    return "";
}

const char *phase_name(burst_phase phase)
{
    switch (phase) {
    case burst_phase::begin:
        return "begin";
    case burst_phase::peak:
        return "peak";
    case burst_phase::end:
        // Shares the final return, so a value outside the enum also reads as end.
        break;
    }
    return "end";
}
