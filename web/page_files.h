// The page and its script and style sheet, built into the program from web/page/.
#pragma once

#include <cstddef>
#include <string_view>

struct page_file {
    std::string_view path; // as requested: "/", "/station.js", "/station.css"
    std::string_view content_type;
    std::string_view bytes;
};

// Null for a path that is not one of them.
const page_file *find_page_file(std::string_view path);
