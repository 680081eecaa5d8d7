#include "command_runner.hh"

#include "child_wait.hh"
#include "exit_status.hh"
#include "signal_actions.hh"
#include "spawn_attributes.hh"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace daxi {
namespace {

// The child gets what the program had: a signal the program ignored stays
// ignored, any other takes its default action.
sigset_t handed_on(const InterruptsIgnored& interrupts)
{
    sigset_t to_default;
    sigemptyset(&to_default);
    for (int signal : {SIGINT, SIGQUIT})
        if (!interrupts.was_ignored(signal))
            sigaddset(&to_default, signal);
    return to_default;
}

} // namespace

CommandRunner::CommandRunner(TerminalMode& mode) : m_mode(mode)
{
}

int CommandRunner::run(std::string_view line, const EnvironmentChanges& changes)
{
    if (line.size() > command_line_limit)
        return -1;
    const char* comspec = std::getenv("COMSPEC");
    if (!comspec || !*comspec)
        return -1;

    return spawn_and_wait({comspec, "-c", std::string(line)}, changes) >= 0 ? 0 : -1;
}

int CommandRunner::run_program(const std::vector<std::string>& argv)
{
    if (argv.empty() || argv.front().empty())
        return -1;
    return spawn_and_wait(argv);
}

int CommandRunner::spawn_and_wait(const std::vector<std::string>& words, const EnvironmentChanges& changes)
{
    std::vector<std::string> copies = words;
    std::vector<char*> argv;
    for (auto& word : copies)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const ChildEnvironment environment(environ, changes);
    InterruptsIgnored interrupts;
    SpawnAttributes attributes;
    if (attributes.default_signals(handed_on(interrupts)).unblock_all().error() != 0)
        return -1;

    // posix_spawn starts the child without copying this process and says
    // whether the exec failed, so a missing interpreter costs no message.
    m_mode.release_for_child();
    const bool cut_before_start = TerminalMode::input_cut();
    pid_t child = -1;
    const int error = posix_spawn(&child, argv[0], nullptr, attributes.get(), argv.data(), environment.get());
    int status = error == 0 ? exit_status_of(wait_for_child(child, cut_before_start)) : -1;
    m_mode.reclaim();
    return status;
}

} // namespace daxi
