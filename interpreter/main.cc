// command: the small DOS-style command interpreter that runs every command
// line of the menu and the setup program ("command -c LINE"), and the
// interactive session of the menu's shell key ("command").
#include "arguments.hh"
#include "fd_io.hh"
#include "program_words.hh"
#include "run_line.hh"

#include <string_view>
#include <vector>

namespace {

constexpr daxi::ProgramAbout about{"command", "[-c LINE | /c LINE]",
    "With -c (or /c), runs LINE and exits with its status; alone, an interactive\n"
    "session that EXIT leaves. Built-ins: rename (ren), cd (chdir), exit.\n"
    "Nothing in a line is expanded: no quotes, redirection, pipes or wildcards."};

} // namespace

int main(int argc, char** argv)
{
    using namespace daxi::interpreter;
    // DOS asks for help with /?.
    if (argc == 2 && std::string_view(argv[1]) == "/?")
        return daxi::write_all(1, daxi::help_text(about)) ? 0 : 1;
    daxi::answer_help_or_version(argc, argv, about);
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    Context context;
    return run_invocation(parse_arguments(arguments), Finish::replace, context).status;
}
