// A run is a success when every file offered ended whole (or was skipped by
// a rule the user chose) and at least one moved; a receiver that skipped
// everything, or a download that brought nothing, is a failure.
#include "transfer_report.hh"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "progress_format.hh"
#include "text_fit.hh"
#include "transfer_files.hh"
#include "utf8_locale.hh"

namespace daxi::transfer {

namespace {

using End = FileRecord::End;

// A file's name is told whole, however long the file system lets it be; a
// word longer than that (a path, or a name a sender made up) shows only its
// start and its end, rather than rows of the screen.
constexpr int longest_word_shown = 255;
using protocol::Outcome;

std::string clauses(const std::vector<std::string>& items, const std::string& what_more)
{
    return items.empty() ? "" : "; " + first_few(items, "; ", what_more);
}

bool upload(const RunFacts& f) { return is_upload(f.request.command); }

std::uint64_t moved_bytes(const RunFacts& f)
{
    std::uint64_t bytes = 0;
    for (const auto& file : f.files)
        bytes += file.bytes - std::min(file.bytes, file.resumed_at);
    return bytes;
}

std::string how_and_rate(const RunFacts& f)
{
    double rate = f.seconds > 0 ? double(moved_bytes(f)) / f.seconds : 0;
    return " by " + std::string(protocol_word(f.used)) + " in " + format_seconds(f.seconds) + ", " + format_rate(rate);
}

// The line ended after the last file did: the far side is done, whatever
// of the session's closing words were lost with it.
bool ended_after_the_files(const RunFacts& f)
{
    return !f.files.empty() && std::all_of(f.files.begin(), f.files.end(), [](const FileRecord& file) {
        return file.end == End::complete || file.end == End::skipped;
    });
}

std::string failure_reason(const RunFacts& f)
{
    if (f.refusal)
        return "the sender's name " + f.refusal->name + " was refused: " + f.refusal->why;
    if (!f.drive.cancelled_by.empty())
        return "cancelled by " + f.drive.cancelled_by + (f.had_line ? "; the line is restored" : "");
    if (f.drive.hangup && ended_after_the_files(f) && f.outcome.kind == Outcome::Kind::running)
        return {};
    if (f.drive.hangup)
        return f.loopback ? "the other end ended before the transfer did" : "the line hung up";
    if (!f.drive.failure.empty())
        return f.drive.failure;
    if (f.disk_full)
        return std::strerror(ENOSPC);
    switch (f.outcome.kind) {
    case Outcome::Kind::cancelled_by_far:
        return "the other end cancelled" + (f.outcome.reason.empty() ? "" : " (" + f.outcome.reason + ")");
    case Outcome::Kind::cancelled_here:
        return "cancelled";
    case Outcome::Kind::failed:
        if (f.idle_seconds)
            return "no answer from the other end for " + format_seconds(*f.idle_seconds);
        return f.outcome.reason.empty() ? "the transfer failed" : f.outcome.reason;
    case Outcome::Kind::running:
        return "the transfer did not end";
    case Outcome::Kind::complete:
        break;
    }
    return {};
}

std::string name_of(const RunFacts& f, const FileRecord& file)
{
    return upload(f) ? base_name(file.name) : file.kept_as.empty() ? file.name : file.kept_as;
}

std::string resumed_clauses(const RunFacts& f)
{
    std::vector<std::string> resumed;
    for (const auto& file : f.files)
        if (file.resumed_at > 0 && file.end == End::complete)
            resumed.push_back(name_of(f, file) + " resumed at byte " + std::to_string(file.resumed_at)
                              + (file.verified ? ", the part here checked against the sender's" : ""));
    return clauses(resumed, " resumed");
}

// Skipped files, those a name already here kept out told together.
std::string skipped_clauses(const RunFacts& f)
{
    const std::string exists = "already exists in " + f.folder + "; not overwritten";
    std::vector<std::string> existing, others;
    for (const auto& file : f.files) {
        if (file.end != End::skipped)
            continue;
        if (!upload(f) && file.why == exists)
            existing.push_back(file.name);
        else if (upload(f))
            others.push_back(base_name(file.name) + (file.why.empty() ? "" : " (" + file.why + ")"));
        else
            others.push_back(file.name + " skipped: " + (file.why.empty() ? "by the other end" : file.why));
    }
    std::string said;
    if (!existing.empty())
        said += "; " + joined_names(existing) + (existing.size() == 1 ? " already exists in " : " already exist in ")
                + f.folder + "; not overwritten";
    if (upload(f) && !others.empty())
        said += "; skipped by the other end: " + first_few(others, ", ");
    else
        said += clauses(others, " skipped");
    return said;
}

std::string name_clauses(const RunFacts& f)
{
    std::vector<std::string> notes;
    for (const auto& file : f.files)
        if (!file.name_note.empty() && !file.kept_as.empty())
            notes.push_back(file.name_note);
    return clauses(notes, " kept under fresh names");
}

std::string failed_clauses(const RunFacts& f)
{
    std::vector<std::string> failed;
    for (const auto& file : f.files)
        if (file.end == End::failed && !file.why.empty() && !(f.refusal && file.name == f.refusal->name)
            && file.why != f.outcome.reason)
            failed.push_back(name_of(f, file) + ": " + file.why);
    return clauses(failed, " failed");
}

Verdict upload_verdict(const RunFacts& f, std::string reason)
{
    size_t complete = 0, skipped = 0;
    std::uint64_t bytes = 0;
    const FileRecord* last = nullptr;
    for (const auto& file : f.files) {
        complete += file.end == End::complete;
        skipped += file.end == End::skipped;
        if (file.end == End::complete)
            bytes += file.bytes;
        last = &file;
    }
    bool any_failed = std::any_of(f.files.begin(), f.files.end(), [](const auto& file) {
        return file.end == End::failed || file.end == End::running;
    });
    if (reason.empty() && complete == 0 && skipped > 0) {
        std::vector<std::string> names;
        for (const auto& file : f.files)
            if (file.end == End::skipped)
                names.push_back(file.name);
        reason = "not sent: the other end already has " + joined_names(names) + " and skipped it";
    }
    if (reason.empty() && (any_failed || !f.not_offered.empty()))
        reason = "not every file was sent";
    if (!reason.empty()) {
        std::string went;
        if (last && last->end != End::complete && last->end != End::skipped)
            went = "; " + std::to_string(last->bytes) + " bytes of " + base_name(last->name) + " were taken";
        if (complete > 0)
            went += "; sent whole: " + plural_files(complete) + " (" + std::to_string(bytes) + " bytes)";
        return {"Transfer failed: " + reason + went + failed_clauses(f), 1};
    }
    std::string what = plural_files(complete);
    if (complete == 1)
        for (const auto& file : f.files)
            if (file.end == End::complete)
                what = base_name(file.name);
    std::string summary = "Sent " + what + " (" + std::to_string(bytes) + " bytes) to " + f.port_label + how_and_rate(f);
    return {summary + skipped_clauses(f), 0};
}

Verdict download_verdict(const RunFacts& f, std::string reason)
{
    std::vector<const FileRecord*> whole, partial;
    std::uint64_t bytes = 0;
    for (const auto& file : f.files) {
        if (file.kept_as.empty())
            continue;
        if (file.end == End::complete) {
            whole.push_back(&file);
            bytes += file.bytes;
        } else if (file.bytes > 0 || file.end == End::running) {
            partial.push_back(&file);
        }
    }
    if (reason.empty() && std::any_of(f.files.begin(), f.files.end(), [](const auto& file) {
            return file.end == End::failed || file.end == End::running;
        }))
        reason = "not every file arrived whole";
    bool said_skips = false;
    if (reason.empty() && whole.empty()) {
        std::string skipped = skipped_clauses(f);
        reason = skipped.empty() ? "nothing was received" : "nothing received: " + skipped.substr(2);
        said_skips = true;
    }
    auto kept_text = [&](const FileRecord* file) {
        return join_path(f.folder, file->kept_as) + " (" + std::to_string(file->bytes) + " bytes)";
    };
    if (!reason.empty()) {
        std::string kept;
        std::vector<std::string> parts;
        for (const auto* file : partial)
            parts.push_back("partial file kept: " + kept_text(file));
        kept += clauses(parts, " partial files kept in " + f.folder);
        std::vector<std::string> complete;
        for (const auto* file : whole)
            complete.push_back(kept_text(file));
        if (!complete.empty())
            kept += (f.refusal ? "; received whole before the refusal: " : "; received whole: ") + first_few(complete, ", ");
        return {"Transfer failed: " + reason + kept + failed_clauses(f) + (said_skips ? "" : skipped_clauses(f))
                    + name_clauses(f),
                1};
    }
    std::string what = whole.size() == 1 ? whole.front()->kept_as : plural_files(whole.size());
    std::string summary = "Received " + what + " (" + std::to_string(bytes) + " bytes) into " + f.folder
                          + how_and_rate(f) + resumed_clauses(f);
    bool padded = f.used == protocol::Protocol::xmodem;
    if (padded)
        summary += "; XMODEM pads the end to a multiple of 128 bytes";
    return {summary + skipped_clauses(f) + name_clauses(f), 0};
}

} // namespace

std::string_view protocol_word(protocol::Protocol protocol)
{
    switch (protocol) {
    case protocol::Protocol::xmodem:
        return "XMODEM";
    case protocol::Protocol::ymodem:
        return "YMODEM";
    case protocol::Protocol::ymodem_g:
        return "YMODEM-g";
    case protocol::Protocol::zmodem:
        break;
    }
    return "ZMODEM";
}

Verdict judge_run(const RunFacts& f)
{
    std::string reason = failure_reason(f);
    Verdict verdict = upload(f) ? upload_verdict(f, reason) : download_verdict(f, reason);
    verdict.summary = fit_words(verdict.summary, longest_word_shown, locale_is_utf8());
    return verdict;
}

std::vector<LogEntry> run_log_entries(const RunFacts& f, bool succeeded, unsigned long bps)
{
    char done = f.used == protocol::Protocol::zmodem ? 'Z' : upload(f) ? 'S' : 'R';
    char failed = f.drive.hangup && !f.loopback ? 'L' : 'E';
    std::vector<LogEntry> entries;
    unsigned long cps = log_cps(moved_bytes(f), f.seconds);
    auto add = [&](char code, std::uint64_t bytes, const std::string& name) {
        LogEntry entry;
        entry.code = code;
        entry.bytes = bytes;
        entry.bps = bps;
        entry.cps = cps;
        entry.errors = f.counters.retries();
        entry.flow_stops = f.counters.flow_stops;
        entry.block = f.counters.block_size;
        entry.name = name;
        entry.serial = f.counters.far_serial ? long(*f.counters.far_serial) : -1;
        entries.push_back(entry);
    };
    for (const auto& file : f.files) {
        std::string name = upload(f) ? file.name : join_path(f.folder, file.kept_as.empty() ? file.name : file.kept_as);
        char code = file.end == End::complete ? done : file.end == End::skipped ? 'E' : failed;
        add(code, file.bytes, name);
    }
    for (const auto& path : f.not_offered)
        add(failed, 0, path);
    if (entries.empty() && !succeeded)
        add(failed, 0, upload(f) && !f.request.paths.empty() ? f.request.paths.front() : f.folder);
    return entries;
}

} // namespace daxi::transfer
