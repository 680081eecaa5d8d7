// Parser for the transfer command line: a table of commands and a table of
// options; every word must be known.
#include "command_line.hh"

#include <array>
#include <limits>

#include "decimal_number.hh"
#include "port_name.hh"

namespace daxi::transfer {

namespace {

struct CommandRow {
    std::string_view word;
    Command command;
    Protocol protocol;
    bool upload;
    int min_paths;
    int max_paths;  // -1: any number
    std::string_view paths_wanted;
};

constexpr std::array command_table{
    CommandRow{"sx", Command::sx, Protocol::xmodem, true, 0, 1, "one file to send"},
    CommandRow{"sb", Command::sb, Protocol::ymodem, true, 0, -1, "the files to send"},
    CommandRow{"sz", Command::sz, Protocol::zmodem, true, 0, -1, "the files to send"},
    CommandRow{"rx", Command::rx, Protocol::xmodem, false, 1, 1, "the folder (or new file) to receive into"},
    CommandRow{"rb", Command::rb, Protocol::ymodem, false, 0, 1, "the folder to receive into"},
    CommandRow{"rz", Command::rz, Protocol::zmodem, false, 0, 1, "the folder to receive into"},
    // Talks; downloads go where rz puts them.
    CommandRow{"t", Command::t, Protocol::zmodem, false, 0, 0, "nothing after its options but o"},
};

enum OptionEffect : unsigned {
    streaming = 1, resume = 2, verify = 4, speedup_m = 8, one_k = 16, talk_once = 32, local_echo = 64,
    echo_newline = 128
};

struct OptionRow {
    std::string_view word;
    std::string_view commands;  // the command words that take it, blank-separated
    unsigned effects;
};

constexpr std::array option_table{
    OptionRow{"-g", "sb rb", streaming},
    OptionRow{"-k", "sx sb", one_k},
    OptionRow{"-r", "sz rz", resume},
    OptionRow{"-rr", "sz rz", resume | verify},
    OptionRow{"-rrm", "sz rz", resume | verify | speedup_m},
    OptionRow{"-T", "t", talk_once},
    OptionRow{"-h", "t", local_echo},
    OptionRow{"-H", "t", local_echo | echo_newline},
    // DSZ's 8-bit graphics display: what t always does, so nothing to set.
    OptionRow{"-8g", "t", 0},
};

const CommandRow& row_of(Command command)
{
    for (const auto& row : command_table)
        if (row.command == command)
            return row;
    return command_table.front();
}

bool takes(const OptionRow& option, std::string_view command)
{
    std::string_view list = option.commands;
    while (!list.empty()) {
        size_t blank = list.find(' ');
        if (list.substr(0, blank) == command)
            return true;
        if (blank == std::string_view::npos)
            break;
        list.remove_prefix(blank + 1);
    }
    return false;
}

std::string options_of(std::string_view command)
{
    std::string list;
    for (const auto& option : option_table) {
        if (!takes(option, command))
            continue;
        if (!list.empty())
            list += ", ";
        list += option.word;
    }
    return list.empty() ? "none" : list;
}

std::string command_words()
{
    std::string list;
    for (const auto& row : command_table) {
        if (!list.empty())
            list += " ";
        list += row.word;
    }
    return list;
}

std::optional<unsigned long> parse_number(std::string_view text)
{
    return decimal_number(text, std::numeric_limits<unsigned long>::max());
}

// what: how the speed was given, for the message ("speed", "DAXI_SPEED").
std::optional<ParseError> read_speed(std::string_view what, const std::string& text, Request& request)
{
    auto number = parse_number(text);
    if (!number || *number == 0)
        return ParseError{std::string(what) + " " + text + ": not a number of bits per second, for example 115200"};
    request.speed = number;
    return std::nullopt;
}

} // namespace

std::string_view command_word(Command command) { return row_of(command).word; }
Protocol protocol_of(Command command) { return row_of(command).protocol; }
bool is_upload(Command command) { return row_of(command).upload; }

std::string_view protocol_name(Protocol protocol)
{
    switch (protocol) {
    case Protocol::xmodem: return "XMODEM";
    case Protocol::ymodem: return "YMODEM";
    case Protocol::zmodem: return "ZMODEM";
    }
    return "?";
}

std::variant<Request, ParseError> parse_command_line(const std::vector<std::string>& words,
                                                     std::string default_port,
                                                     const std::optional<std::string>& default_speed)
{
    Request request;
    request.port = std::move(default_port);
    // A speed the line names wins over it.
    if (default_speed && !default_speed->empty())
        if (auto error = read_speed(speed_variable, *default_speed, request))
            return *error;
    size_t i = 0;
    const CommandRow* command = nullptr;

    // Line settings, then the command word.
    while (i < words.size() && !command) {
        const std::string& word = words[i++];
        auto value = [&]() -> std::optional<std::string> {
            if (i >= words.size())
                return std::nullopt;
            return words[i++];
        };
        if (word == "port") {
            auto port = value();
            if (!port)
                return ParseError{"\"port\" needs a value: a number (1 for COM1), a device path, loop or tcp:HOST:PORT"};
            request.port = *port;
        } else if (word == "speed") {
            auto speed = value();
            if (!speed)
                return ParseError{"\"speed\" needs a value, for example speed 115200"};
            if (auto error = read_speed("speed", *speed, request))
                return *error;
        } else if (word == "handshake") {
            auto mode = value();
            if (!mode)
                return ParseError{"\"handshake\" needs a value: on, cts, both or off"};
            if (*mode == "on" || *mode == "cts")
                request.handshake = Handshake::rts_cts;
            else if (*mode == "both")
                request.handshake = Handshake::rts_cts_and_xon;
            else if (*mode == "off")
                request.handshake = Handshake::off;
            else
                return ParseError{"handshake " + *mode + ": expected on, cts, both or off"};
        } else if (word == "d") {
            request.ignore_carrier = true;
        } else if (word == "restrict") {
            request.restrict = true;
        } else {
            for (const auto& row : command_table)
                if (row.word == word)
                    command = &row;
            if (!command)
                return ParseError{"unknown word \"" + word + "\": expected port, speed, handshake, d, restrict or a command ("
                                  + command_words() + ")"};
        }
    }
    if (!command)
        return ParseError{"no command given: expected one of " + command_words()};
    request.command = command->command;

    // Options of the command, then its paths.
    while (i < words.size() && words[i].size() > 1 && words[i][0] == '-') {
        const std::string& word = words[i++];
        const OptionRow* option = nullptr;
        for (const auto& row : option_table)
            if (row.word == word)
                option = &row;
        if (!option || !takes(*option, command->word))
            return ParseError{std::string(command->word) + " does not take the option " + word
                              + " (it takes: " + options_of(command->word) + ")"};
        request.streaming |= (option->effects & streaming) != 0;
        request.resume |= (option->effects & resume) != 0;
        request.verify |= (option->effects & verify) != 0;
        request.speedup_m |= (option->effects & speedup_m) != 0;
        request.one_k |= (option->effects & one_k) != 0;
        request.talk_once |= (option->effects & talk_once) != 0;
        request.local_echo |= (option->effects & local_echo) != 0;
        request.echo_newline |= (option->effects & echo_newline) != 0;
    }
    // "o" after t: DTR drops when it ends.
    if (command->command == Command::t && i < words.size() && words[i] == "o") {
        request.drop_dtr = true;
        ++i;
    }
    request.paths.assign(words.begin() + long(i), words.end());
    int count = int(request.paths.size());
    if (count < command->min_paths)
        return ParseError{std::string(command->word) + " needs " + std::string(command->paths_wanted)};
    if (command->max_paths >= 0 && count > command->max_paths) {
        const std::string& extra = request.paths[size_t(command->max_paths)];
        const int more = count - command->max_paths - 1;
        return ParseError{std::string(command->word) + " takes " + std::string(command->paths_wanted) + "; \""
                          + extra + (more == 0 ? "\" is one word too many"
                                               : "\" and " + std::to_string(more) + " more are too many")};
    }
    return request;
}

std::variant<Request, ParseError> parse_with_defaults(const std::vector<std::string>& words)
{
    return parse_command_line(words, line::process_environment("DSZPORT").value_or("1"),
                              line::process_environment(speed_variable));
}

bool holds_summary(const std::vector<std::string>& words)
{
    auto parsed = parse_command_line(words);
    auto* request = std::get_if<Request>(&parsed);
    return !request || request->command != Command::t;
}

} // namespace daxi::transfer
