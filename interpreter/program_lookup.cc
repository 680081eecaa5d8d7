#include "program_lookup.hh"

#include "bundled_dir.hh"
#include "folder_names.hh"
#include "search_path.hh"
#include "words.hh"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace daxi::interpreter {

namespace {

// In the order DOS tries them.
constexpr std::string_view run_extensions[] = {".com", ".exe", ".bat"};
constexpr std::size_t batch_rank = 2;

// The rank of name's run extension, or nullopt.
std::optional<std::size_t> extension_rank(std::string_view name)
{
    for (std::size_t rank = 0; rank < std::size(run_extensions); ++rank) {
        std::string_view extension = run_extensions[rank];
        if (name.size() > extension.size()
            && same_letters(name.substr(name.size() - extension.size()), extension))
            return rank;
    }
    return std::nullopt;
}

enum class FileState { missing, runnable, not_runnable };

FileState file_state(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return FileState::missing;
    return ::access(path.c_str(), X_OK) == 0 ? FileState::runnable : FileState::not_runnable;
}

Lookup found(std::string path, bool batch)
{
    return {LookupStatus::found, batch ? ProgramKind::batch : ProgramKind::executable, std::move(path)};
}

struct Candidate {
    std::size_t rank;
    std::string name;
};

// The entries of the current directory that the word names, best first.
std::vector<Candidate> current_dir_candidates(std::string_view name)
{
    std::vector<Candidate> candidates;
    const auto names = folder_names(".");
    if (!names)
        return candidates;
    std::optional<std::size_t> typed_rank = extension_rank(name);
    for (const std::string& entry : *names) {
        std::string_view entry_name = entry;
        if (typed_rank) {
            if (same_letters(entry_name, name))
                candidates.push_back({*typed_rank, std::string(entry_name)});
            continue;
        }
        if (entry_name.size() <= name.size() || !same_letters(entry_name.substr(0, name.size()), name))
            continue;
        std::optional<std::size_t> rank = extension_rank(entry_name);
        if (rank && entry_name.size() == name.size() + run_extensions[*rank].size())
            candidates.push_back({*rank, std::string(entry_name)});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.name < b.name;
    });
    return candidates;
}

Lookup find_in_current_dir(std::string_view name, Lookup& refused)
{
    for (const Candidate& candidate : current_dir_candidates(name)) {
        std::string path = "./" + candidate.name;
        switch (file_state(path)) {
        case FileState::runnable:
            return found(path, candidate.rank == batch_rank);
        case FileState::not_runnable:
            if (refused.status == LookupStatus::not_found)
                refused = {LookupStatus::not_executable, ProgramKind::executable, candidate.name};
            break;
        case FileState::missing:
            break;
        }
    }
    return {};
}

// The bundled programs answer to their name in any letter case ("DSZ").
Lookup find_in_bundled_dir(std::string_view name)
{
    std::string dir = bundled_bin_dir();
    if (dir.empty())
        return {};
    std::string exact = dir + "/" + std::string(name);
    if (file_state(exact) == FileState::runnable)
        return found(exact, false);
    const auto names = folder_names(dir);
    if (!names)
        return {};
    std::vector<std::string> matches;
    for (const std::string& entry : *names)
        if (same_letters(entry, name))
            matches.push_back(entry);
    std::sort(matches.begin(), matches.end());
    for (const std::string& match : matches) {
        std::string path = dir + "/" + match;
        if (file_state(path) == FileState::runnable)
            return found(path, false);
    }
    return {};
}

// Empty PATH entries are skipped: the current directory has had its turn.
Lookup find_on_path(std::string_view name, Lookup& refused)
{
    const char* path_variable = std::getenv("PATH");
    for (std::string_view dir : path_entries(path_variable ? path_variable : "/usr/bin:/bin")) {
        if (dir.empty())
            continue;
        std::string candidate = std::string(dir) + "/" + std::string(name);
        switch (file_state(candidate)) {
        case FileState::runnable:
            return found(candidate, false);
        case FileState::not_runnable:
            if (refused.status == LookupStatus::not_found)
                refused = {LookupStatus::not_executable, ProgramKind::executable, candidate};
            break;
        case FileState::missing:
            break;
        }
    }
    return {};
}

} // namespace

std::string_view without_drive(std::string_view word)
{
    if (word.size() >= 2 && word[1] == ':'
        && ((word[0] >= 'A' && word[0] <= 'Z') || (word[0] >= 'a' && word[0] <= 'z')))
        return word.substr(2);
    return word;
}

bool names_this_interpreter(std::string_view name)
{
    return same_letters(name, "command") || same_letters(name, "command.com")
        || same_letters(name, "command.exe");
}

Lookup find_program(std::string_view name)
{
    if (name.find('/') != std::string_view::npos) {
        std::string path(name);
        bool batch = extension_rank(name) == batch_rank;
        switch (file_state(path)) {
        case FileState::runnable:
            return found(path, batch);
        case FileState::not_runnable:
            return {LookupStatus::not_executable, ProgramKind::executable, path};
        case FileState::missing:
            return {};
        }
    }
    Lookup refused;
    if (Lookup here = find_in_current_dir(name, refused); here.status == LookupStatus::found)
        return here;
    if (Lookup bundled = find_in_bundled_dir(name); bundled.status == LookupStatus::found)
        return bundled;
    if (Lookup on_path = find_on_path(name, refused); on_path.status == LookupStatus::found)
        return on_path;
    return refused;
}

} // namespace daxi::interpreter
