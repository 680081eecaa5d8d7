// command: the small DOS-style command interpreter that runs every command
// line of the menu and the setup program ("command -c LINE"), and the
// interactive session of the menu's shell key ("command").
#include "arguments.hh"
#include "run_line.hh"

#include <string_view>
#include <vector>

int main(int argc, char** argv)
{
    using namespace daxi::interpreter;
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    Context context;
    return run_invocation(parse_arguments(arguments), Finish::replace, context).status;
}
