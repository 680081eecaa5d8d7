// Questions an SSH line asks the user while it opens: a yes or no about a
// host key, a password or the answers of keyboard-interactive logins. They go
// to the controlling terminal, as ssh asks them, and only when the program
// runs on one (its standard input a terminal): a batch run is never asked.
#pragma once

#include <optional>
#include <string>

#include "descriptor.hh"

namespace daxi::line {

class TerminalPrompt {
public:
    TerminalPrompt();
    // Whether there is a terminal to ask on.
    bool available() const { return m_tty.valid(); }
    // Shows question and reads one line; echo off for a secret (the answer is
    // then wiped by the caller). nullopt when nothing can be asked or the
    // input ends.
    std::optional<std::string> ask(const std::string& question, bool echo);
    // yes or no, asked again on anything else; false when nothing can be asked.
    bool ask_yes(const std::string& question);
    // A line for the user before a question.
    void tell(const std::string& text);

private:
    Descriptor m_tty;
};

// Overwrites a secret before its memory is given back.
void wipe(std::string& secret);

} // namespace daxi::line
