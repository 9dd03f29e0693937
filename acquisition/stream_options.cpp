/*
 * Reads the comma-separated words of a stream setting into stream_options, and writes them back as
 * text. split_setting cuts the setting, and parse_stream_options applies the option words one by
 * one through take_word. settle runs last, because it judges combinations and needs the names of
 * all the words given.
 */
#include "acquisition/stream_options.h"

#include <set>

namespace {

// "max=1023" as its name and its value; a word without "=" has an empty value.
struct option_word {
    std::string name;
    std::string value;
    bool has_value;
};

option_word split_word(const std::string &word)
{
    const std::size_t equals = word.find('=');
    if (equals == std::string::npos)
        return {word, "", false};
    return {word.substr(0, equals), word.substr(equals + 1), true};
}

// A whole number from 1 to largest, or 0.
int whole_number(const std::string &text, int largest)
{
    // Five digits at most keep stoi within int. Since 0 stands for failure, "0", "", "-5" and
    // "12x" are all refused alike.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const int number = std::stoi(text);
    return number <= largest ? number : 0;
}

bool take_number(const std::string &word, const std::string &value, int largest, int &number, std::string &error)
{
    // number is written even on failure, when it becomes 0.
    number = whole_number(value, largest);
    if (number == 0)
        error = word + " is not a whole number from 1 to " + std::to_string(largest);
    return number != 0;
}

bool take_word(const std::string &word, stream_options &options, std::string &error)
{
    const option_word option = split_word(word);
    // has_value tells "max" from "max=": the first is an unknown option, while the second gets the
    // message about whole numbers. "text=" is unknown too.
    if (option.name == "text" && !option.has_value)
        options.kind = stream_kind::text;
    else if (option.name == "raw" && !option.has_value)
        options.kind = stream_kind::raw;
    else if (option.name == "mean" && !option.has_value)
        options.mean = true;
    else if (option.name == "max" && option.has_value)
        return take_number(word, option.value, LARGEST_FULL_SCALE, options.full_scale, error);
    else if (option.name == "field" && option.has_value)
        return take_number(word, option.value, MOST_FIELDS, options.field, error);
    else {
        error = "option '" + word + "' is not known (options: " + STREAM_OPTIONS + ")";
        return false;
    }
    return true;
}

// Works on the set of names, so the order of the words does not matter: "raw,max=1023" and
// "max=1023,raw" are refused alike.
bool settle(const std::set<std::string> &given, stream_options &options, std::string &error)
{
    const bool text = given.count("text") > 0;
    const bool raw = given.count("raw") > 0;
    const bool for_lines = given.count("max") > 0 || given.count("field") > 0;
    if (text && raw) {
        error = "text and raw exclude each other: choose one";
        return false;
    }
    if (raw && for_lines) {
        error = std::string(given.count("max") ? "max" : "field") +
                "= reads text lines, and raw reads bytes: drop one of them";
        return false;
    }
    // max and field make sense only for lines, so either one selects text without the word being
    // given.
    if (for_lines)
        options.kind = stream_kind::text;
    return true;
}

} // namespace

std::vector<std::string> split_setting(const std::string &argument)
{
    std::vector<std::string> parts;
    std::size_t begin = 0;
    // Empty parts are kept: "DEV,,raw" gives "DEV", "" and "raw". The last part is added after the
    // loop, so the result is never empty, and the callers' parts[0] and begin() + 1 rely on that.
    for (std::size_t end; (end = argument.find(',', begin)) != std::string::npos; begin = end + 1)
        parts.push_back(argument.substr(begin, end - begin));
    parts.push_back(argument.substr(begin));
    return parts;
}

bool parse_stream_options(const std::vector<std::string> &words, stream_options &options, std::string &error)
{
    std::set<std::string> given;
    for (const std::string &word : words) {
        // Words are applied as they are read, so after a failure options may hold the earlier
        // ones; callers should use it only when true is returned.
        if (!take_word(word, options, error))
            return false;
        // The name alone is the key, so "max=255,max=1023" is a repeat although the values differ.
        if (!given.insert(split_word(word).name).second) {
            error = "option '" + split_word(word).name + "' is given twice";
            return false;
        }
    }
    return settle(given, options, error);
}

std::string text_options_with_full_scale(const stream_options &options, int full_scale)
{
    // The leading comma lets the text follow a device or address directly. The full scale comes
    // from the argument, not from options: mean, field 2 and 1023 give
    // ",text,mean,field=2,max=1023".
    std::string words = ",text";
    if (options.mean)
        words += ",mean";
    // A field of 0 means that none was chosen, as parsing accepts only 1 and up.
    if (options.field > 0)
        words += ",field=" + std::to_string(options.field);
    return words + ",max=" + std::to_string(full_scale);
}
