#include "badinput_support.hh"
#include "menu_screen.hh"

#include <unistd.h>

namespace daxi::test {

std::vector<std::string> without_root(std::vector<std::string> argv)
{
    if (::geteuid() != 0)
        return argv;
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return argv;
}

std::vector<std::string> shell_around(const std::string& line, const std::string& program)
{
    return {"/bin/sh", "-c", line, program};
}

SessionOptions options_in(const WorkDir& dir, std::vector<std::string> argv,
                          std::map<std::string, std::string> env, int columns, int rows)
{
    SessionOptions options;
    options.argv = std::move(argv);
    options.env = std::move(env);
    options.cwd = dir.path().string();
    options.columns = columns;
    options.rows = rows;
    return options;
}

bool waits_at_menu(PtySession& session)
{
    const auto parked = [&] { return session.cursor() == menu_key_cursor; };
    return session.wait_until([&] { return parked() && settled_in_key_read(session) && parked(); });
}

} // namespace daxi::test
