#include "interpreter_path.hh"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <unistd.h>

namespace daxi {
namespace {

namespace fs = std::filesystem;

std::string real_path(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// A bare name was found along PATH, as the shell found it.
std::string search_path(std::string_view name)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return {};
    std::string_view rest(path);
    while (true) {
        const auto colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + std::string(name);
        if (access(candidate.c_str(), X_OK) == 0)
            return real_path(candidate);
        if (colon == std::string_view::npos)
            return {};
        rest.remove_prefix(colon + 1);
    }
}

std::string running_program(const char* argv0)
{
    // Linux names it exactly; elsewhere argv[0] is what there is.
    std::string self = real_path("/proc/self/exe");
    if (!self.empty())
        return self;
    if (!argv0 || !*argv0)
        return {};
    const std::string_view name(argv0);
    if (name.find('/') != std::string_view::npos)
        return real_path(argv0);
    return search_path(name);
}

} // namespace

std::string bundled_interpreter_path(const char* argv0)
{
    const std::string program = running_program(argv0);
    if (program.empty())
        return {};
    const fs::path dir = fs::path(program).parent_path();
    return (dir.parent_path() / "libexec" / "daxi" / "command").string();
}

void export_default_interpreter(const char* argv0)
{
    if (std::getenv("COMSPEC"))
        return;
    const std::string path = bundled_interpreter_path(argv0);
    if (!path.empty())
        setenv("COMSPEC", path.c_str(), 0);
}

} // namespace daxi
