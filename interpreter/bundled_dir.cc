#include "bundled_dir.hh"

#include <climits>
#include <cstdint>
#include <cstdlib>

#include <unistd.h>
#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace daxi::interpreter {

namespace {

std::string own_path()
{
#if defined(__APPLE__)
    char raw[PATH_MAX];
    std::uint32_t size = sizeof raw;
    if (_NSGetExecutablePath(raw, &size) != 0)
        return {};
    char resolved[PATH_MAX];
    return ::realpath(raw, resolved) ? std::string(resolved) : std::string();
#else
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        n = ::readlink("/proc/curproc/file", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, std::size_t(n));
#endif
}

std::string parent_of(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return path.substr(0, slash == 0 ? 1 : slash);
}

} // namespace

std::string bundled_bin_dir()
{
    std::string self = own_path();
    if (self.empty())
        return {};
    std::string prefix = parent_of(parent_of(parent_of(self)));
    if (prefix.empty())
        return {};
    return prefix == "/" ? "/bin" : prefix + "/bin";
}

} // namespace daxi::interpreter
