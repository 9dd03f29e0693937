// Text made safe where it is quoted: in JSON and in HTML.
#pragma once

#include <string>
#include <string_view>

// A JSON string literal, quotes included.
std::string json_string(std::string_view text);
// Text for HTML, with &, <, >, " and ' as entities.
std::string html_escape(std::string_view text);
