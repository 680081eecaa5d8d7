/*
 * Derives the interpreter's path from the running program's location and offers it to child
 * processes through COMSPEC.
 */
#include "interpreter_path.hh"

#include "search_path.hh"

#include <cstdlib>
#include <filesystem>

namespace daxi {

std::string bundled_interpreter_path(const char* argv0)
{
    const std::string program = running_program_path(argv0);
    if (program.empty())
        return {};
    const std::filesystem::path dir = std::filesystem::path(program).parent_path();
    // A program at /opt/x/bin/prog gives /opt/x/libexec/daxi/command; whether that file exists is
    // not checked.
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
