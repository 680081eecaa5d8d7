#include "program_words.hh"

#include <cstdlib>
#include <string_view>

#include "fd_io.hh"

#ifndef DAXI_VERSION
#error "DAXI_VERSION names the project's version"
#endif

namespace daxi {

std::string version_text(std::string_view name)
{
    return std::string(name) + " " + DAXI_VERSION + "\n";
}

std::string help_text(const ProgramAbout& about)
{
    std::string text = "Usage: ";
    text.append(about.name);
    if (!about.usage.empty()) {
        text.push_back(' ');
        text.append(about.usage);
    }
    text.push_back('\n');
    text.append(about.summary);
    if (text.back() != '\n')
        text.push_back('\n');
    return text;
}

void answer_help_or_version(int argc, char** argv, const ProgramAbout& about)
{
    if (argc != 2 || argv[1] == nullptr)
        return;
    const std::string_view word = argv[1];
    if (word != "--help" && word != "--version")
        return;
    const bool written = write_all(1, word == "--help" ? help_text(about) : version_text(about.name));
    std::exit(written ? 0 : 1);
}

} // namespace daxi
