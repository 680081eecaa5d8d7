#include "run_line.hh"
#include "failure_text.hh"

#include "batch_file.hh"
#include "builtins.hh"
#include "exit_status.hh"
#include "fd_io.hh"
#include "signal_actions.hh"
#include "spawn_attributes.hh"
#include "messages.hh"
#include "program_lookup.hh"
#include "session.hh"
#include "words.hh"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace daxi::interpreter {

namespace {

// The pointers lead into path and words, so both must outlive the result. The path found stands in
// for the typed command word, and the closing null marks the end for exec.
std::vector<char*> argv_of(const std::string& path, const std::vector<std::string>& words)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (std::size_t i = 1; i < words.size(); ++i)
        argv.push_back(const_cast<char*>(words[i].c_str()));
    argv.push_back(nullptr);
    return argv;
}

int status_of(int raw)
{
    const int status = exit_status_of(raw);
    return status < 0 ? status_failed : status;
}

// A child stopped by Ctrl+Z would wait forever for a job control this
// interpreter does not have: it is sent on at once.
int wait_for(pid_t pid)
{
    for (;;) {
        int raw = 0;
        // WUNTRACED makes waitpid return for a stopped child too; without it the stop would go
        // unseen and the wait would hang.
        pid_t r = ::waitpid(pid, &raw, WUNTRACED);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return status_failed;
        }
        if (WIFSTOPPED(raw)) {
            ::kill(pid, SIGCONT);
            continue;
        }
        return status_of(raw);
    }
}

Outcome spawn_and_wait(const std::string& path, const std::vector<std::string>& words)
{
    std::vector<char*> argv = argv_of(path, words);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    SpawnAttributes attributes;
    int error = attributes.default_signals(defaults).error();

    // While a child runs, Ctrl+C and Ctrl+\ are its business, not ours.
    InterruptsIgnored ignored;
    pid_t pid = -1;
    if (error == 0)
        error = ::posix_spawn(&pid, path.c_str(), nullptr, attributes.get(), argv.data(), environ);
    if (error != 0) {
        say(Message::cannot_execute, failure_text(words[0], error));
        return {status_cannot_run};
    }
    return {wait_for(pid)};
}

Outcome replace_with(const std::string& path, const std::vector<std::string>& words)
{
    std::vector<char*> argv = argv_of(path, words);
    ::execv(path.c_str(), argv.data());
    say(Message::cannot_execute, failure_text(words[0]));
    return {status_cannot_run};
}

} // namespace

Outcome run_words(const std::vector<std::string>& words, Finish finish, Context& context)
{
    if (words.empty())
        return {0};
    // Only the lookup uses the name without its drive. The words stay as typed, so "C:REN" works
    // and messages show what the user wrote.
    std::string_view name = without_drive(words[0]);
    if (name.empty())
        return {0};  // "C:" alone: there is only the one drive
    if (Builtin builtin = find_builtin(name))
        return builtin(words);
    if (names_this_interpreter(name)) {
        // These views point into words, which stays alive until the nested call returns.
        std::vector<std::string_view> arguments(words.begin() + 1, words.end());
        return {run_invocation(parse_arguments(arguments), finish, context).status};
    }

    Lookup lookup = find_program(name);
    switch (lookup.status) {
    case LookupStatus::not_found:
        say(Message::bad_command, words[0]);
        return {status_not_found};
    case LookupStatus::not_executable:
        say(Message::access_denied, lookup.path);
        return {status_cannot_run};
    case LookupStatus::found:
        break;
    }
    // finish is not passed on: this process has to stay to run the remaining lines, so run_batch
    // waits for each program.
    if (lookup.kind == ProgramKind::batch)
        return {run_batch(lookup.path, context).status};
    if (finish == Finish::replace)
        return replace_with(lookup.path, words);
    return spawn_and_wait(lookup.path, words);
}

Outcome run_line(std::string_view line, Finish finish, Context& context)
{
    return run_words(split_words(line), finish, context);
}

Outcome run_invocation(const Invocation& invocation, Finish finish, Context& context)
{
    switch (invocation.kind) {
    case InvocationKind::one_line:
        return {run_line(invocation.line, finish, context).status};
    case InvocationKind::session:
        return run_session(context);
    case InvocationKind::invalid:
        break;
    }
    say(Message::invalid_switch, invocation.line);
    write_all(2, std::string("Usage: command [-c LINE]") + std::string(line_end(2)));
    return {status_usage};
}

} // namespace daxi::interpreter
