// dsz and gsz: one program, two names; gsz shows a full-screen panel.
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "command_line.hh"
#include "fd_io.hh"
#include "hold_prompt.hh"
#include "menu_variables.hh"
#include "port_name.hh"
#include "transfer_about.hh"
#include "transfer_files.hh"
#include "transfer_job.hh"

namespace {

// With a standard descriptor closed, the next open would take its number and
// the display would be written to, say, the serial line.
void fill_closed_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1)
            continue;
        int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    fill_closed_standard_descriptors();
    const std::string name = argc > 0 ? daxi::transfer::base_name(argv[0]) : "dsz";
    const std::string program = name == "gsz" ? "gsz" : "dsz";
    const daxi::ProgramAbout about = daxi::transfer::transfer_about(program);
    daxi::answer_help_or_version(argc, argv, about);
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Started by hand with nothing to do: nothing to hold on the screen.
    if (words.empty()) {
        daxi::write_all(2, daxi::help_text(about));
        return 1;
    }
    const auto outcome = daxi::transfer::run_transfer(program, words);
    // Whatever the last line says, a success, a failure or a mistake in the
    // command line, the menu would paint over it at once; started elsewhere
    // there is nothing to return to. Told to stop, the program ends now: the
    // one stopping it waits. Talking leaves nothing to hold.
    const bool menu_repaints = !daxi::line::process_environment(daxi::returns_to_menu_variable).value_or("").empty();
    if (menu_repaints && !outcome.stopped && daxi::transfer::holds_summary(words))
        daxi::transfer::hold_for_key(0, 1,
                                     daxi::transfer::hold_seconds(daxi::line::process_environment("DAXI_HOLD_SECONDS")));
    return outcome.status;
}
