#include "builtins.hh"

#include "decimal_number.hh"
#include "display_text.hh"
#include "fd_io.hh"
#include "messages.hh"
#include "rename_file.hh"
#include "words.hh"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace daxi::interpreter {

namespace {

// The new name lands in the directory of the old one: rename never moves.
Outcome rename_command(const std::vector<std::string>& words)
{
    if (words.size() < 3) {
        say(Message::required_parameter_missing);
        return {status_failed};
    }
    if (words.size() > 3) {
        say(Message::too_many_parameters, words[3]);
        return {status_failed};
    }
    std::string from = words[1];
    while (from.size() > 1 && from.back() == '/')
        from.pop_back();
    const std::string& new_name = words[2];
    if (new_name.find('/') != std::string::npos) {
        say(Message::invalid_parameter, new_name);
        return {status_failed};
    }
    std::size_t slash = from.rfind('/');
    std::string to = slash == std::string::npos ? new_name : from.substr(0, slash + 1) + new_name;

    RenameOutcome outcome = rename_no_replace(from, to);
    switch (outcome.result) {
    case RenameResult::renamed:
        return {0};
    case RenameResult::source_missing:
        say(Message::file_not_found, words[1]);
        break;
    case RenameResult::target_exists:
        say(Message::duplicate_file);
        break;
    case RenameResult::failed:
        if (outcome.error == EACCES || outcome.error == EPERM || outcome.error == EROFS)
            say(Message::access_denied, words[1]);
        else
            say(Message::rename_failed, std::strerror(outcome.error));
        break;
    }
    return {status_failed};
}

// Without a directory it tells where it stands, as DOS's CD does.
Outcome cd_command(const std::vector<std::string>& words)
{
    if (words.size() > 2) {
        say(Message::too_many_parameters, words[2]);
        return {status_failed};
    }
    if (words.size() == 1) {
        char buffer[4096];
        if (::getcwd(buffer, sizeof buffer) == nullptr) {
            say(Message::invalid_directory);
            return {status_failed};
        }
        write_all(1, displayable_here(buffer) + std::string(line_end(1)));
        return {0};
    }
    if (::chdir(words[1].c_str()) != 0) {
        say(Message::invalid_directory, words[1]);
        return {status_failed};
    }
    return {0};
}

// EXIT alone ends with status 0; EXIT N with N.
Outcome exit_command(const std::vector<std::string>& words)
{
    if (words.size() == 1)
        return {0, true};
    if (words.size() > 2) {
        say(Message::too_many_parameters, words[2]);
        return {status_failed};
    }
    const std::string& text = words[1];
    const auto value = decimal_number(text, 255);
    if (!value) {
        say(Message::invalid_parameter, text);
        return {status_usage};
    }
    return {int(*value), true};
}

struct BuiltinEntry {
    std::string_view name;
    Builtin run;
};

constexpr BuiltinEntry builtins[] = {
    {"rename", rename_command},
    {"ren", rename_command},
    {"cd", cd_command},
    {"chdir", cd_command},
    {"exit", exit_command},
};

} // namespace

Builtin find_builtin(std::string_view name)
{
    for (const BuiltinEntry& entry : builtins)
        if (same_letters(entry.name, name))
            return entry.run;
    return nullptr;
}

} // namespace daxi::interpreter
