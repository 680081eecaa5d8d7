// What a run comes to: the one summary line and the exit status, and the
// log's lines, from what the engine counted and what the hosts saw of
// each file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command_line.hh"
#include "engine.hh"
#include "engine_driver.hh"
#include "file_record.hh"
#include "sender_names.hh"
#include "transfer_log.hh"

namespace daxi::transfer {

struct RunFacts {
    RunFacts(const Request& request_, const std::vector<FileRecord>& files_) : request(request_), files(files_) {}
    const Request& request;
    const std::vector<FileRecord>& files;    // every file offered, in order
    std::vector<std::string> not_offered;    // uploads: files the run ended before
    protocol::Protocol used = protocol::Protocol::zmodem;
    protocol::Outcome outcome;
    protocol::Counters counters;
    DriveResult drive;
    std::optional<Refusal> refusal;
    bool disk_full = false;
    bool loopback = false;
    bool had_line = false;
    std::string port_label;
    std::string folder;                      // downloads
    double seconds = 0;
    std::optional<double> idle_seconds;      // it failed for want of progress over this long
};

struct Verdict {
    std::string summary;
    int status = 1;
};

std::string_view protocol_word(protocol::Protocol protocol);  // "ZMODEM", "YMODEM-g"
Verdict judge_run(const RunFacts& facts);
std::vector<LogEntry> run_log_entries(const RunFacts& facts, bool succeeded, unsigned long bps);

} // namespace daxi::transfer
