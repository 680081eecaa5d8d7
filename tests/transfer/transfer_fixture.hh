// What the transfer tests share: random files, dsz run in a pseudo-terminal,
// and the far sides (child_process.hh, far_line.hh).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hh"
#include "far_line.hh"
#include "pty_session.hh"
#include "temp_dir.hh"
#include "test_files.hh"

namespace daxi::test {

// Writes size random bytes (fixed by seed) to path and returns them.
std::string write_random_file(const std::string& path, size_t size, unsigned seed);
void make_folder(const std::string& path);

// XMODEM pads a file with 0x1A to a multiple of 128 bytes.
bool is_xmodem_copy(const std::string& original, const std::string& received);

// Waits, at most bound (scaled), for a condition to hold; whether it does.
bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds bound);
// Waits, at most bound (scaled), for a file to exist.
bool wait_for_file(const std::string& path, std::chrono::milliseconds bound);

struct DszRun {
    DszRun(std::vector<std::string> words_, std::map<std::string, std::string> env_ = {}, std::string cwd_ = {})
        : words(std::move(words_)), env(std::move(env_)), cwd(std::move(cwd_))
    {
    }
    std::vector<std::string> words;              // after the program name
    std::map<std::string, std::string> env;      // added to the clean environment, which holds DAXI_HOLD_SECONDS=0
    std::string cwd;
    std::string program = "dsz";
    std::string wrapper;                         // a program that runs dsz, words and all
    int columns = 400;   // wide enough that no line wraps, whatever TMPDIR is
    int rows = 25;
};

std::unique_ptr<PtySession> start_dsz(const DszRun& run);

// A finished run: exit status (nullopt: still running at the bound) and screen.
struct DszResult {
    std::optional<int> status;
    std::string screen;
};
DszResult run_dsz(const DszRun& run, std::chrono::milliseconds bound = std::chrono::seconds(60));

} // namespace daxi::test
