#include "bundled_dir.hh"

#include "search_path.hh"

namespace daxi::interpreter {

std::string bundled_bin_dir()
{
    // P/libexec/daxi/command: three steps up is P.
    const std::string prefix = folder_above(running_program_path(), 3);
    if (prefix.empty())
        return {};
    return prefix == "/" ? "/bin" : prefix + "/bin";
}

} // namespace daxi::interpreter
