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
#include <vector>

#include "sample/descriptor.h"

// The station's description in its folder, beside its logs (vantor-station(5)'s format); never a
// log's name.
constexpr char DESCRIPTION_FILE[] = "station.toml";
// A name a station's log may have in the archive: a safe file name, not the description's.
bool archived_log_name(const std::string &name);

// How much of one of a station's files the archive holds: whole from its start up to an offset
// (on the disk once make_durable has said so), and bytes received up to another. A gap between
// them is a message that never came.
struct archived_file {
    std::string file;
    std::uint64_t whole = 0;
    std::uint64_t received = 0;
};

// The files of a station told about, the most recently placed last.
constexpr std::size_t ARCHIVED_FILES_TOLD = 8;

// The archive taken for one session at the broker: a lock held while the descriptor is open, on a
// hidden file in DIR for the client id, holding the pid that took it. Collectors of other brokers,
// each with a session of its own, may share an archive; two of one session would take it from each
// other. Closed, with the refusal naming the collector that holds it, when it is taken already.
descriptor lock_archive(int directory, const std::string &path, const std::string &client_id, std::string &refusal);

class archive {
public:
    // directory: an open descriptor of DIR, kept.
    explicit archive(descriptor directory, std::string path);
    // What is placed and not yet written is written (not flushed): nothing of it was acknowledged.
    ~archive();
    archive(const archive &) = delete;
    archive &operator=(const archive &) = delete;

    // The bytes in place, and the file read back for how far it is whole; "" or why not (the names
    // were checked before). Held with the file's other bytes of this batch that run on from them, to
    // be written in one call; written by make_durable at the latest.
    std::string place(const std::string &indicator, const std::string &file, std::uint64_t offset,
                      std::string_view bytes);
    // The station's description, its text checked before: written whole in its folder (replacing
    // one that differs), flushed to the disk; "" or why not.
    std::string keep_description(const std::string &indicator, const std::string &text);
    // Everything placed since the last call is written and reaches the disk, one flush a file
    // touched, the new files' and folders' names too: "" or why not. Only then may the messages be
    // acknowledged.
    std::string make_durable();
    // How many bytes of the station's file the archive holds (its length, gaps included); 0 for
    // one it has none of.
    std::uint64_t held(const std::string &indicator, const std::string &file);
    // A message for the file up to end that was not placed (it would have left too large a hole):
    // told as received, so that the station sends again what the archive lacks before it.
    void note_refused(const std::string &indicator, const std::string &file, std::uint64_t end);

    // The station's files placed lately, the latest last (ARCHIVED_FILES_TOLD at most). A gap is
    // read again from the disk first: another collector sharing the archive may have filled it.
    const std::vector<archived_file> &archived_files(const std::string &indicator);
    // The stations whose files changed since the last call.
    std::set<std::string> take_changed();

private:
    // A file kept open between messages, and its bytes placed but not yet written: one run, from
    // run_start on.
    struct open_log {
        descriptor fd;
        std::string shown;      // DIR/<indicator>/<name>, for what is said
        std::uint64_t size = 0; // its length once the run is written
        std::uint64_t run_start = 0;
        std::string run;
    };

    std::string write_run(open_log &log);
    bool listed(const std::string &indicator, const std::string &name) const;
    std::vector<archived_file> files_on_disk(const std::string &indicator);
    archived_file take_from_list(const std::string &indicator, const std::string &name, int fd);
    void put_back(const std::string &indicator, archived_file file);
    void note_placed(const std::string &indicator, const std::string &name, int fd, std::uint64_t offset,
                     std::uint64_t length);
    int station_directory(const std::string &indicator, std::string &reason);
    open_log *file(const std::string &indicator, const std::string &name, std::string &reason);
    std::string set_aside(const std::string &indicator, const std::string &name);

    descriptor root_;
    const std::string path_;
    std::map<std::string, descriptor> stations_;
    const std::size_t most_open_files_;
    std::map<std::pair<std::string, std::string>, open_log> files_;
    std::set<open_log *> touched_; // files placed in since the last make_durable
    std::set<int> grown_folders_; // folders with a new entry since then
    std::map<std::string, std::vector<archived_file>> archived_;
    std::set<std::string> changed_;
};
