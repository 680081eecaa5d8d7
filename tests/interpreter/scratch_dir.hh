// A fresh directory per test, removed afterwards, and the small files the
// interpreter tests put in it.
#pragma once

#include "pty_session.hh"
#include "temp_dir.hh"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace daxi::test {

class ScratchDir : public TempDir {
public:
    // Writes relative (creating its folders) and sets its mode.
    std::filesystem::path write(const std::string& relative, const std::string& content,
                                std::filesystem::perms mode = std::filesystem::perms(0644)) const;
    // A shell script that prints its tag and then its arguments, one per line
    // in brackets, so a test sees exactly which program ran with which words.
    std::filesystem::path program(const std::string& relative, const std::string& tag) const;
    std::optional<std::string> read(const std::string& relative) const;
    bool exists(const std::string& relative) const;
};

struct Finished {
    std::optional<int> status;
    std::string screen;
};

// Runs the built interpreter with these arguments in dir through a pty and
// waits for it to end.
Finished run_interpreter(const std::string& dir, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& env = default_env(),
                         const std::string& interpreter = libexec_path("command"));

SessionOptions interpreter_options(const std::string& dir, const std::vector<std::string>& arguments,
                                   const std::string& interpreter = libexec_path("command"));

} // namespace daxi::test
