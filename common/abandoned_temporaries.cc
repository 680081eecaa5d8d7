#include "abandoned_temporaries.hh"

#include "decimal_number.hh"
#include "descriptor.hh"
#include "folder_names.hh"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace daxi {
namespace {

bool all_digits(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The writer's pid when rest is "PID-TICK-ATTEMPT".
std::optional<pid_t> writer_of(std::string_view rest)
{
    const auto first = rest.find('-');
    const auto second = first == std::string_view::npos ? first : rest.find('-', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    const std::string_view pid = rest.substr(0, first);
    const auto number = decimal_number(pid, 999'999'999);
    if (!number || !all_digits(rest.substr(first + 1, second - first - 1)) || !all_digits(rest.substr(second + 1)))
        return std::nullopt;
    return static_cast<pid_t>(*number);
}

bool alive(pid_t pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// Unlinks path when it is still the plain file we hold the lock of.
void remove_if_unlocked(int directory_fd, const char* entry)
{
    Descriptor file(::openat(directory_fd, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
        return;
    struct stat opened{};
    if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
        return;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return;   // its writer is at work
    struct stat named{};
    if (::fstatat(directory_fd, entry, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != opened.st_dev
        || named.st_ino != opened.st_ino)
        return;
    ::unlinkat(directory_fd, entry, 0);
}

} // namespace

std::string temporary_stem(const std::string& directory, const std::string& name)
{
    return directory + "/." + name + ".";
}

std::string temporary_name(const std::string& stem, long long tick, int attempt)
{
    return stem + std::to_string(::getpid()) + "-" + std::to_string(tick) + "-" + std::to_string(attempt);
}

void remove_abandoned_temporaries(const std::string& directory, const std::string& name)
{
    Descriptor directory_fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto names = folder_names(directory_fd.get());
    if (!names)
        return;
    const std::string prefix = "." + name + ".";
    for (const std::string& entry_name : *names) {
        if (!entry_name.starts_with(prefix))
            continue;
        const auto writer = writer_of(std::string_view(entry_name).substr(prefix.size()));
        if (writer && !alive(*writer))
            remove_if_unlocked(directory_fd.get(), entry_name.c_str());
    }
}

} // namespace daxi
