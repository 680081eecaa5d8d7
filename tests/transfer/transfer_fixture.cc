// Test support for the transfer program.
#include "transfer_fixture.hh"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace daxi::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string write_random_file(const std::string& path, size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes)
        byte = char(generator() & 0xFF);
    write_file(path, bytes);
    return bytes;
}

void make_folder(const std::string& path) { fs::create_directories(path); }

bool is_xmodem_copy(const std::string& original, const std::string& received)
{
    if (received.size() % 128 != 0 || received.size() < original.size() || received.size() - original.size() >= 128)
        return false;
    if (received.compare(0, original.size(), original) != 0)
        return false;
    return std::all_of(received.begin() + long(original.size()), received.end(), [](char c) { return c == 0x1A; });
}

bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds bound)
{
    auto deadline = Clock::now() + scaled(bound);
    while (Clock::now() < deadline) {
        if (condition())
            return true;
        ::poll(nullptr, 0, 10);
    }
    return condition();
}

bool wait_for_file(const std::string& path, std::chrono::milliseconds bound)
{
    return wait_for([&] { return fs::exists(path); }, bound);
}

std::unique_ptr<PtySession> start_dsz(const DszRun& run)
{
    SessionOptions options;
    options.argv.push_back(run.wrapper.empty() ? bin_path(run.program) : run.wrapper);
    options.argv.insert(options.argv.end(), run.words.begin(), run.words.end());
    options.env = default_env();
    // No hold after the summary unless a test asks for one.
    options.env.emplace("DAXI_HOLD_SECONDS", "0");
    for (const auto& [name, value] : run.env)
        options.env[name] = value;
    options.cwd = run.cwd;
    options.columns = run.columns;
    options.rows = run.rows;
    return std::make_unique<PtySession>(options);
}

DszResult run_dsz(const DszRun& run, std::chrono::milliseconds bound)
{
    auto session = start_dsz(run);
    DszResult result;
    result.status = session->wait_exit(bound);
    session->wait_quiet(std::chrono::milliseconds(50), std::chrono::milliseconds(500));
    result.screen = session->screen_text();
    return result;
}

} // namespace daxi::test
