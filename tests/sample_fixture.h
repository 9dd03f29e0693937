// The one way tests build a sample: every field given, in the order a log line prints them.
#pragma once

#include "acquisition/flux_sample.h"

flux_sample make_sample(int year, int month, int day, int hour, int minute, int second, int hundredths, int flux);
