// The one summary line at the end of a transfer, and its exit status: what
// was sent or received, where, bytes, time and rate, or why it failed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "command_line.hh"
#include "lrzsz_messages.hh"
#include "relay.hh"
#include "sender_names.hh"
#include "transfer_files.hh"

namespace daxi::transfer {

struct TransferFacts {
    TransferFacts(const Request& request_, const LrzszReport& report_, std::vector<std::string> remote_skipped_,
                  std::vector<long long> file_starts_)
        : request(request_), report(report_), remote_skipped(std::move(remote_skipped_)),
          file_starts(std::move(file_starts_))
    {
    }
    const Request& request;
    const LrzszReport& report;                // our lrzsz's messages
    std::vector<std::string> remote_skipped;  // files the loopback's receiver skipped
    std::vector<long long> file_starts;       // from the ZMODEM receiver's headers
    std::vector<std::string> offered;         // from the ZMODEM sender's, in the same order
    RelayResult result;
    int lrzsz_status = 0;
    std::string lrzsz_name;
    std::string default_file;
    std::string port_label;
    std::string folder;  // downloads
    FolderSnapshot before, after;               // downloads: what the receiving folder held
    std::map<std::string, std::string> renamed;  // received names that were taken, and what they became
    std::map<std::string, std::string> defused;  // received names the programs read or run, and what they became
    std::string left_in;                        // where what could not be moved was left
    bool disk_full = false;                     // downloads: lrzsz failed with no room left
    std::optional<Refusal> refusal;             // downloads: a sender's name refused before lrzsz saw it
    double seconds = 0;
    double idle_seconds = 0;
    bool had_line = false;
    RelayCounts counts;
    std::uintmax_t upload_total = 0;
};

struct Verdict {
    std::string summary;
    int status = 1;
};

Verdict judge(const TransferFacts& facts);

struct ReceivedFile {
    std::string name;  // from the folder, under the name it was kept as
    std::uintmax_t size;
};
// Downloads: the files new in the folder, or whose size changed.
std::vector<ReceivedFile> received_files(const TransferFacts& facts);
// The files either end skipped, by base name, each once.
std::vector<std::string> skipped_files(const TransferFacts& facts);

} // namespace daxi::transfer
