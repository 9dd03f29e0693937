# Writes a C++ source holding the page's files as byte arrays, so that the program serves them
# without any file of its own to install. Called with PAGE_DIR (web/page) and OUTPUT.
# Each file, the path it is served at and its type; all are UTF-8 text.
set(page_files
    "index.html|/|text/html"
    "station.js|/station.js|text/javascript"
    "station.css|/station.css|text/css"
)
set(source "// Made by web/embed_page.cmake from web/page/; do not edit.\n#include \"web/page_files.h\"\n\nnamespace {\n")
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
    string(APPEND source "const char file_${index}[] = {${bytes}};\n")
    string(APPEND table "    {\"${url}\", \"${type}; charset=utf-8\", {file_${index}, ${size}}},\n")
    math(EXPR index "${index} + 1")
endforeach()
string(APPEND source "const page_file files[] = {\n${table}};\n} // namespace\n\n")
string(APPEND source "const page_file *find_page_file(std::string_view path)\n{\n")
string(APPEND source "    for (const page_file &file : files) {\n        if (file.path == path)\n            return &file;\n    }\n    return nullptr;\n}\n")
file(WRITE "${OUTPUT}" "${source}")
