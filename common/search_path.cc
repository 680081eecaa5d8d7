#include "search_path.hh"

#include <climits>
#include <cstdint>
#include <cstdlib>

#include <unistd.h>
#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace daxi {
namespace {

std::string real_path(const char* path)
{
    char resolved[PATH_MAX];
    return realpath(path, resolved) ? std::string(resolved) : std::string();
}

std::string system_answer()
{
#if defined(__APPLE__)
    char raw[PATH_MAX];
    std::uint32_t size = sizeof raw;
    return _NSGetExecutablePath(raw, &size) == 0 ? real_path(raw) : std::string();
#else
    std::string self = real_path("/proc/self/exe");
    return self.empty() ? real_path("/proc/curproc/file") : self;
#endif
}

// A bare name, found along PATH as the shell found it; an empty entry is
// the current folder.
std::string found_along_path(std::string_view name)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return {};
    for (std::string_view dir : path_entries(path)) {
        const std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + std::string(name);
        if (access(candidate.c_str(), X_OK) == 0)
            return real_path(candidate.c_str());
    }
    return {};
}

} // namespace

std::vector<std::string_view> path_entries(std::string_view path)
{
    std::vector<std::string_view> entries;
    while (true) {
        const auto colon = path.find(':');
        entries.push_back(path.substr(0, colon));
        if (colon == std::string_view::npos)
            return entries;
        path.remove_prefix(colon + 1);
    }
}

std::string running_program_path(const char* argv0)
{
    std::string self = system_answer();
    if (!self.empty())
        return self;
    if (!argv0 || !*argv0)
        return {};
    const std::string_view name(argv0);
    if (name.find('/') != std::string_view::npos)
        return real_path(argv0);
    return found_along_path(name);
}

std::string folder_above(const std::string& path, int levels)
{
    std::string folder = path;
    for (int i = 0; i < levels; ++i) {
        const std::size_t slash = folder.rfind('/');
        if (slash == std::string::npos)
            return {};
        folder = folder.substr(0, slash == 0 ? 1 : slash);
    }
    return folder;
}

} // namespace daxi
