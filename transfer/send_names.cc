// Expanding send names. A name that exists as typed is taken as it is, so a
// file whose name holds a '*' can still be sent; only what names nothing is
// tried as a pattern.
#include "send_names.hh"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <set>

#include <fcntl.h>
#include <glob.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "decimal_number.hh"
#include "descriptor.hh"
#include "failure_text.hh"
#include "folder_names.hh"
#include "transfer_files.hh"

namespace daxi::transfer {

namespace {

// A list larger than this is not a list of names.
constexpr off_t largest_list = 1 << 20;
constexpr std::string_view separators = " \t\r\n";

std::vector<std::string> split_names(std::string_view text)
{
    std::vector<std::string> names;
    while (!text.empty()) {
        size_t start = text.find_first_not_of(separators);
        if (start == std::string_view::npos)
            break;
        size_t end = text.find_first_of(separators, start);
        names.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    }
    return names;
}

bool is_pattern(const std::string& name) { return name.find_first_of("*?[") != std::string::npos; }

// Why a file found by a folder or a pattern is left out; nullopt to send it.
std::optional<std::string> leave_out_reason(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::string(std::strerror(errno));
    if (S_ISDIR(info.st_mode))
        return std::string("a folder (the files of folders inside are not sent)");
    if (!S_ISREG(info.st_mode))
        return std::string("not a regular file");
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return std::string(std::strerror(errno));
    // What the kernel makes up as it is read: its size says nothing of
    // what it holds, and what it holds (an environment, say) is not a file.
    struct statfs system {};
    if (::fstatfs(fd.get(), &system) == 0 && (system.f_type == PROC_SUPER_MAGIC || system.f_type == SYSFS_MAGIC))
        return std::string("a file of /proc or /sys, made up by the system as it is read");
    return std::nullopt;
}

class Expansion {
public:
    explicit Expansion(SendList& list) : m_list(list) {}
    bool name(const std::string& word, bool from_list);
    bool list_file(const std::string& path);
    std::string problem;

private:
    bool folder(const std::string& path);
    bool pattern(const std::string& word);
    bool found(const std::string& path);
    void add(const std::string& path);
    SendList& m_list;
    std::set<std::string> m_seen;
};

void Expansion::add(const std::string& path)
{
    if (m_seen.insert(path).second)
        m_list.paths.push_back(path);
}

// True when path is a file to send (perhaps named already).
bool Expansion::found(const std::string& path)
{
    if (auto why = leave_out_reason(path)) {
        m_list.notes.push_back("skipped " + path + ": " + *why);
        return false;
    }
    add(path);
    return true;
}

bool Expansion::name(const std::string& word, bool from_list)
{
    if (!from_list && word.size() > 2 && word.compare(0, 2, "@/") == 0)
        return list_file(word.substr(1));
    struct stat info {};
    if (::stat(word.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return folder(word);
    if (::lstat(word.c_str(), &info) != 0 && is_pattern(word))
        return pattern(word);
    if (auto why = upload_problem(word)) {
        problem = *why;
        return false;
    }
    add(word);
    return true;
}

bool Expansion::folder(const std::string& path)
{
    auto listed = folder_names(path);
    if (!listed) {
        problem = failure_text("cannot send the files of " + path);
        return false;
    }
    std::vector<std::string> names;
    for (std::string& name : *listed)
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    std::sort(names.begin(), names.end());
    size_t files = 0;
    for (const auto& name : names) {
        // A link in a folder may lead anywhere (to /proc/self/environ, say);
        // only a link named by itself is followed, as the user typed it.
        std::string entry = join_path(path, name);
        struct stat info {};
        if (::lstat(entry.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            m_list.notes.push_back("skipped " + entry + ": a symbolic link (a folder's links are not followed)");
            continue;
        }
        files += found(entry);
    }
    if (files == 0) {
        problem = "nothing to send in " + path + ": it holds no regular file";
        return false;
    }
    return true;
}

bool Expansion::pattern(const std::string& word)
{
    // No escapes: a backslash is a character of a name here, as under DOS.
    glob_t matches {};
    int result = ::glob(word.c_str(), GLOB_NOESCAPE, nullptr, &matches);
    std::unique_ptr<glob_t, void (*)(glob_t*)> owner(&matches, ::globfree);
    if (result == GLOB_NOMATCH) {
        problem = "cannot send " + word + ": no file matches it";
        return false;
    }
    if (result != 0) {
        problem = "cannot send " + word + ": " + (result == GLOB_NOSPACE ? "out of memory" : "a folder cannot be read");
        return false;
    }
    size_t files = 0;
    for (size_t i = 0; i < matches.gl_pathc; ++i)
        files += found(matches.gl_pathv[i]);
    if (files == 0) {
        problem = "cannot send " + word + ": it matches no regular file";
        return false;
    }
    return true;
}

bool Expansion::list_file(const std::string& path)
{
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0) {
        problem = failure_text("cannot read the list @" + path);
        return false;
    }
    if (!S_ISREG(info.st_mode) || info.st_size > largest_list) {
        problem = "cannot read the list @" + path + ": not a file of names";
        return false;
    }
    std::string text(size_t(info.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            problem = failure_text("cannot read the list @" + path);
            return false;
        }
        if (n == 0)
            break;
        got += size_t(n);
    }
    text.resize(got);
    auto names = split_names(text);
    if (names.empty()) {
        problem = "the list @" + path + " names no file";
        return false;
    }
    for (const auto& name : names)
        if (!this->name(name, true))
            return false;
    return true;
}

} // namespace

std::optional<SendList> expand_send_names(const Request& request, const line::EnvironmentLookup& env,
                                          std::string& problem)
{
    std::string word(command_word(request.command));
    std::vector<std::string> names = request.paths;
    if (names.empty())
        names = split_names(env("DSZFILES").value_or(""));
    if (names.empty()) {
        problem = word + " needs the files to send (or $DSZFILES naming them)";
        return std::nullopt;
    }
    SendList list;
    Expansion expansion(list);
    for (const auto& name : names) {
        if (!expansion.name(name, false)) {
            problem = expansion.problem;
            return std::nullopt;
        }
    }
    if (request.command == Command::sx && list.paths.size() > 1) {
        problem = "sx sends one file, and " + list.paths.front() + " is one of " + std::to_string(list.paths.size())
                  + " named: send them with sb or sz";
        return std::nullopt;
    }
    return list;
}

std::optional<std::uintmax_t> byte_limit(const line::EnvironmentLookup& env, std::string& problem)
{
    auto text = env("MAXBYTES");
    if (!text || text->empty())
        return std::nullopt;
    const auto value = decimal_number(*text, std::numeric_limits<std::uintmax_t>::max());
    if (!value)
        problem = "MAXBYTES=" + *text + ": expected a number of bytes, for example 1000000";
    return value;
}

bool keep_within(SendList& list, std::uintmax_t limit, std::string& problem)
{
    std::vector<std::string> kept;
    std::uintmax_t total = 0;
    for (const auto& path : list.paths) {
        std::uintmax_t size = file_size(path).value_or(0);
        if (size <= limit - total) {
            total += size;
            kept.push_back(path);
        } else {
            list.notes.push_back("not sent: " + path + " (" + std::to_string(size) + " bytes) would pass MAXBYTES="
                                 + std::to_string(limit));
        }
    }
    if (kept.empty()) {
        problem = "nothing sent: " + list.paths.front() + " alone passes MAXBYTES=" + std::to_string(limit);
        return false;
    }
    list.paths = std::move(kept);
    return true;
}

} // namespace daxi::transfer
