// The archive's files: each station's log files under DIR/<indicator>/, every message's bytes
// written at the offset it names, so that a message delivered twice or out of order lands once, in
// its place, and the files are byte for byte the station's.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "sample/descriptor.h"

class archive {
public:
    // directory: an open descriptor of DIR, kept.
    explicit archive(descriptor directory, std::string path);

    // The bytes in place; "" or why not (the names were checked before). Written, not yet durable.
    std::string place(const std::string &indicator, const std::string &file, std::uint64_t offset,
                      std::string_view bytes);
    // Everything placed since the last call reaches the disk, the new files' and folders' names
    // too: "" or why not. Only then may the messages be acknowledged.
    std::string make_durable();

private:
    int station_directory(const std::string &indicator, std::string &reason);
    int file(const std::string &indicator, const std::string &name, std::string &reason);

    descriptor root_;
    const std::string path_;
    std::map<std::string, descriptor> stations_;
    std::map<std::pair<std::string, std::string>, descriptor> files_;
    std::set<int> touched_;       // files written since the last make_durable
    std::set<int> grown_folders_; // folders with a new entry since then
};
