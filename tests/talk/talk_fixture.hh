// `dsz ... t` as a user meets it: the screen through libvterm, the far side
// a real shell behind a line (FarLine). dsz runs in `here`, where what it
// receives lands; the shell in `far_folder`.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "transfer_fixture.hh"

namespace daxi::test {

struct Talk {
    TempDir work;
    std::string far_folder = (make_folder(work / "far"), work / "far");
    std::string here = (make_folder(work / "here"), make_folder(work / "dl"), work / "here");
    FarLine far;
    std::unique_ptr<PtySession> session;

    // Started with options after t and env; throws unless the far shell's
    // prompt shows.
    explicit Talk(std::vector<std::string> options = {}, std::map<std::string, std::string> env = {});

    // Types a command line on the far shell and waits for text it prints.
    bool run_far(const std::string& command, const std::string& shows);
    int rows_with(const std::string& text) const;
};

} // namespace daxi::test
