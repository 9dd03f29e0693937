/*
 * Turns dates and instants into day numbers and back. day_number does the arithmetic from a
 * calendar date, and date_text goes the other way through gmtime_r, where a day always has 86400
 * seconds. The local functions first split the instant in the machine's zone, and parse_date goes
 * both ways to tell real dates from impossible ones.
 */
#include "logs/calendar.h"

#include <cctype>

int day_number(int year, int month, int day)
{
    // The proleptic Gregorian calendar in eras of 400 years, which repeat exactly.
    year -= month <= 2;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int year_of_era = year - era * 400;
    // Months count from March, so the leap day ends the year and shifts no month: 1 March gives 0,
    // 1 April (153 + 2) / 5 = 31.
    const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

int day_of(const flux_sample &sample)
{
    return day_number(sample.date.year, sample.date.month, sample.date.day);
}

std::tm calendar_of_day(int day)
{
    const std::time_t midnight = static_cast<std::time_t>(day) * 86400;
    std::tm calendar{};
    gmtime_r(&midnight, &calendar);
    return calendar;
}

std::string date_text(int day)
{
    const std::tm calendar = calendar_of_day(day);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d", &calendar);
    return text;
}

int local_day_of_time(std::time_t when)
{
    std::tm local;
    localtime_r(&when, &local);
    return day_number(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::time_t local_midnight(std::time_t when, int days_after)
{
    std::tm local;
    localtime_r(&when, &local);
    local.tm_mday += days_after;
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    // mktime carries a day past the month's end into the next month; -1 has it work out summer
    // time for the new day, which may differ from the instant's.
    local.tm_isdst = -1;
    return mktime(&local);
}

bool parse_date(const std::string &text, int &day)
{
    // Digits where the digits go: text from a request or a command line reaches here unchecked.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash_here = i == 4 || i == 7;
        if (dash_here ? text[i] != '-' : !std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    if (text.size() != 10)
        return false;
    day = day_number(std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)), std::stoi(text.substr(8, 2)));
    return date_text(day) == text; // a day that does not exist comes back as another
}

int local_today()
{
    return local_day_of_time(std::time(nullptr));
}
