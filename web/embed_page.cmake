# Writes a C++ header holding the page's files as byte arrays, so that the program serves them
# without any file of its own to install. Called with PAGE_DIR (web/page) and OUTPUT; the server
# alone includes it. Each file, the path it is served at and its type; all are UTF-8 text.
set(page_files
    "index.html|/|text/html"
    "station.js|/station.js|text/javascript"
    "station.css|/station.css|text/css"
)
set(source "// Made by web/embed_page.cmake from web/page/; do not edit.\n#pragma once\n\n#include <string_view>\n\n")
string(APPEND source "struct page_file {\n    std::string_view path; // as requested: \"/\", \"/station.js\", \"/station.css\"\n")
string(APPEND source "    std::string_view content_type;\n    std::string_view bytes;\n};\n\n")
set(table "")
set(index 0)
foreach(entry IN LISTS page_files)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 name)
    list(GET fields 1 url)
    list(GET fields 2 type)
    file(READ "${PAGE_DIR}/${name}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    string(APPEND source "constexpr char PAGE_FILE_${index}[] = {${bytes}};\n")
    string(APPEND table "    {\"${url}\", \"${type}; charset=utf-8\", {PAGE_FILE_${index}, ${size}}},\n")
    math(EXPR index "${index} + 1")
endforeach()
string(APPEND source "\nconstexpr page_file PAGE_FILES[] = {\n${table}};\n")
file(WRITE "${OUTPUT}" "${source}")
