// Success needs lrzsz's own success and a file actually moved: a receiver
// that skipped everything, or a download that brought nothing, is a failure.
#include "transfer_summary.hh"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "progress_format.hh"
#include "text_fit.hh"
#include "utf8_locale.hh"
#include "zmodem_watch.hh"

namespace daxi::transfer {

namespace {

using Received = ReceivedFile;

// A file's name is told whole, however long the file system lets it be; a
// word longer than that (a path, or a name a sender made up) shows only its
// start and its end, rather than rows of the screen.
constexpr int longest_word_shown = 255;

// Files that are new in a folder, or whose size changed.
std::vector<Received> changes(const FolderSnapshot& before, const FolderSnapshot& after)
{
    std::vector<Received> changed;
    for (const auto& [name, size] : after) {
        auto old = before.find(name);
        if (old == before.end() || old->second != size)
            changed.push_back({name, size});
    }
    return changed;
}

// Each item after "; ", the first few only, then how many more of what.
std::string clauses(const std::vector<std::string>& items, const std::string& what_more)
{
    return items.empty() ? "" : "; " + first_few(items, "; ", what_more);
}

// Why it failed, from how the relay ended and what lrzsz said; empty when
// nothing went wrong on the line.
std::string failure_reason(const TransferFacts& f, bool any_skipped)
{
    if (f.refusal)
        return "the sender's name " + f.refusal->name + " was refused: " + f.refusal->why;
    switch (f.result.end) {
    case RelayEnd::idle:
        return "no answer from the other end for " + format_seconds(f.idle_seconds);
    case RelayEnd::interrupted:
        return "cancelled by " + f.result.detail + (f.had_line ? "; the line is restored" : "");
    case RelayEnd::hangup:
        return "the line hung up";
    case RelayEnd::failed:
        return f.result.detail;
    case RelayEnd::finished:
        break;
    }
    if (f.disk_full)
        return std::strerror(ENOSPC);
    // lrzsz's restricted mode ends it with status 127 and a line about a signal.
    if (f.lrzsz_status == 127 && !is_upload(f.request.command))
        return "lrzsz refused a name the sender gave" + (f.report.file.empty() ? "" : " (" + f.report.file + ")")
               + ": one that leads out of " + f.folder + ", or a hidden name that exists there";
    if (f.lrzsz_status == 0 || any_skipped)
        return {};
    if (!f.report.problem.empty())
        return f.report.problem;
    if (!f.report.last_line.empty())
        return f.report.last_line;
    // A quiet lrzsz says nothing when the protocol fails; 128 is its status then.
    if (f.lrzsz_status == 128)
        return f.lrzsz_name + " gave up (status 128): the other end cancelled, or the line kept failing";
    return f.lrzsz_name + " ended with status " + std::to_string(f.lrzsz_status);
}

} // namespace

std::vector<std::string> skipped_files(const TransferFacts& f)
{
    // Both ends may say they skipped the same file. A quiet lrzsz names
    // none, but the receiver's headers tell which of the files the sender
    // offered it skipped.
    std::vector<std::string> said = f.report.skipped;
    said.insert(said.end(), f.remote_skipped.begin(), f.remote_skipped.end());
    for (size_t i = 0; i < f.file_starts.size() && i < f.offered.size(); ++i)
        if (f.file_starts[i] == ZmodemWatch::skipped)
            said.push_back(f.offered[i]);
    std::vector<std::string> skipped;
    for (const auto& path : said)
        if (std::find(skipped.begin(), skipped.end(), base_name(path)) == skipped.end())
            skipped.push_back(base_name(path));
    return skipped;
}

std::vector<ReceivedFile> received_files(const TransferFacts& f)
{
    std::vector<Received> received = changes(f.before, f.after);
    for (auto& file : received) {
        // A file in a folder the sender named moves with that folder.
        size_t slash = file.name.find('/');
        auto taken = f.renamed.find(file.name.substr(0, slash));
        if (taken != f.renamed.end())
            file.name = taken->second + (slash == std::string::npos ? "" : file.name.substr(slash));
    }
    for (auto& file : received)
        if (auto defused = f.defused.find(file.name.substr(0, file.name.find('/'))); defused != f.defused.end())
            file.name = defused->second + file.name.substr(defused->first.size());
    return received;
}

namespace {

// Resumed files, paired with the names offered, or lrzsz gave, in order.
std::string resumed_clauses(const TransferFacts& f)
{
    std::vector<std::string> resumed_files;
    for (size_t i = 0; i < f.file_starts.size(); ++i) {
        if (f.file_starts[i] <= 0)
            continue;
        std::string name = i < f.offered.size()        ? f.offered[i]
                           : i < f.report.files.size() ? f.report.files[i]
                                                       : f.default_file;
        resumed_files.push_back(name + " resumed at byte " + std::to_string(f.file_starts[i])
                                + ", the earlier part not verified by lrzsz");
    }
    return clauses(resumed_files, " resumed");
}

// " by PROTOCOL in T, RATE" for bytes moved.
std::string how_and_rate(const TransferFacts& f, unsigned long long bytes)
{
    return " by " + std::string(protocol_name(protocol_of(f.request.command))) + " in " + format_seconds(f.seconds)
           + ", " + format_rate(f.seconds > 0 ? double(bytes) / f.seconds : 0);
}

Verdict upload_verdict(const TransferFacts& f, std::string reason, const std::vector<std::string>& skipped)
{
    const auto& paths = f.request.paths;
    if (reason.empty() && !skipped.empty() && skipped.size() >= paths.size())
        reason = "not sent: the other end already has " + joined_names(skipped) + " and skipped it";
    if (!reason.empty())
        return {"Transfer failed: " + reason, 1};
    std::string what = paths.size() == 1 ? base_name(paths.front()) : plural_files(paths.size());
    std::string summary = "Sent " + what + " (" + std::to_string(f.upload_total) + " bytes) to " + f.port_label
                          + how_and_rate(f, f.counts.to_line) + resumed_clauses(f);
    if (!skipped.empty())
        summary += "; skipped by the other end: " + joined_names(skipped);
    return {summary, 0};
}

// Where received files were put when not under their own names; a file
// that could not be moved in at all makes the transfer a failure.
std::string placement_clauses(const TransferFacts& f, std::string& reason)
{
    std::vector<std::string> renamed;
    for (const auto& [name, kept_as] : f.renamed)
        renamed.push_back("the name " + name + " was taken in " + f.folder + ", so it was kept as " + kept_as);
    std::string placement = clauses(renamed, " taken, kept under fresh names");
    std::vector<std::string> defused;
    for (const auto& [name, kept_as] : f.defused)
        defused.push_back(name + " is a name the programs read or run in " + f.folder + ", so it was kept as "
                          + kept_as);
    placement += clauses(defused, " such names kept under fresh names");
    if (!f.left_in.empty()) {
        placement += "; what could not be moved into " + f.folder + " is kept in " + f.left_in;
        if (reason.empty())
            reason = "a received file could not be moved into " + f.folder;
    }
    return placement;
}

// What the receiver skipped because the folder had it; empty when nothing.
std::string not_overwritten_clause(const TransferFacts& f, const std::vector<std::string>& skipped)
{
    bool receiver_skipped = std::count(f.file_starts.begin(), f.file_starts.end(), ZmodemWatch::skipped) > 0;
    if (skipped.empty() && receiver_skipped)  // a quiet lrzsz does not name it
        return "a file offered already exists in " + f.folder + "; not overwritten";
    if (skipped.empty())
        return {};
    return joined_names(skipped) + (skipped.size() == 1 ? " already exists in " : " already exist in ") + f.folder
           + "; not overwritten";
}

// What a failed download leaves. A refused name stops lrzsz at that file's
// header, which a sender sends only once the file before has ended: every
// file received by then is whole.
std::string kept_clauses(const TransferFacts& f, const std::vector<Received>& received)
{
    std::vector<std::string> kept;
    for (const auto& file : received)
        kept.push_back(join_path(f.folder, file.name) + " (" + std::to_string(file.size) + " bytes)");
    if (kept.empty())
        return {};
    if (f.refusal)
        return "; received whole before the refusal: " + first_few(kept, ", ");
    for (auto& file : kept)
        file = "partial file kept: " + file;
    return clauses(kept, " partial files kept in " + f.folder);
}

Verdict download_verdict(const TransferFacts& f, std::string reason, const std::vector<std::string>& skipped)
{
    std::vector<Received> received = received_files(f);
    const std::string placement = placement_clauses(f, reason);
    const std::string not_overwritten = not_overwritten_clause(f, skipped);
    if (reason.empty() && received.empty())
        reason = not_overwritten.empty() ? "nothing was received" : "nothing received: " + not_overwritten;
    if (!reason.empty())
        return {"Transfer failed: " + reason + kept_clauses(f, received) + placement, 1};
    std::uintmax_t bytes = 0;
    for (const auto& file : received)
        bytes += file.size;
    std::string what = received.size() == 1 ? received.front().name : plural_files(received.size());
    std::string summary = "Received " + what + " (" + std::to_string(bytes) + " bytes) into " + f.folder
                          + how_and_rate(f, f.counts.from_line) + resumed_clauses(f);
    if (protocol_of(f.request.command) == Protocol::xmodem)
        summary += "; XMODEM pads the end to a multiple of 128 bytes";
    if (!not_overwritten.empty())
        summary += "; " + not_overwritten;
    return {summary + placement, 0};
}

} // namespace

Verdict judge(const TransferFacts& f)
{
    std::vector<std::string> skipped = skipped_files(f);
    std::string reason = failure_reason(f, !skipped.empty());
    Verdict verdict = is_upload(f.request.command) ? upload_verdict(f, reason, skipped)
                                                   : download_verdict(f, reason, skipped);
    verdict.summary = fit_words(verdict.summary, longest_word_shown, locale_is_utf8());
    return verdict;
}

} // namespace daxi::transfer
